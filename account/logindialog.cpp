#include "account/logindialog.h"

#include "widgets/messageboxes.h"
#include "widgets/servicemessages.h"
#include "protocol/replies.h"
#include "session/session.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace quorrin {
namespace {
const QString kLoginCaption = QStringLiteral(" 登 录 ");
}  // namespace

LoginDialog::LoginDialog(Session& session, ServiceChannel& channel, QWidget* owner)
    : AccountDialog(session, channel, owner, "frmlogin", QStringLiteral("用户登录"), QSize(304, 168))
{
    using namespace account;

    QLabel* userNameCaption = dialogLabel(this, "Label1", 26, 57, 48, QStringLiteral("用户名："));
    QLabel* passwordCaption = dialogLabel(this, "Label2", 27, 101, 48, QStringLiteral("密    码："));
    userNameEdit_ = dialogEdit(this, "txtusername", 84, 54, 30);
    passwordEdit_ = dialogEdit(this, "txtpassword", 84, 96, 30);
    makePasswordEdit(passwordEdit_);
    dialogLabel(this, "Label5", 13, 11, 252, QStringLiteral("登录后您可以在不同的电脑上获取您的返款信息"), true);
    loginButton_ = dialogButton(this, "Button1", 54, 130, kLoginCaption);
    QPushButton* closeButton = dialogButton(this, "Button2", 177, 130, QStringLiteral(" 关 闭 "));
    dialogLabel(this, "Label3", 14, 31, 276, QStringLiteral("只需在新电脑上登录一次，系统会自动记录您的购买"), true);

    finishForm({{userNameEdit_, userNameCaption}, {passwordEdit_, passwordCaption}}, loginButton_, closeButton,
               [this] { logInClicked(); });
}

void LoginDialog::logInClicked()
{
    // The texts count as they stand: blanks are a filled-in field.
    const QString name = userNameEdit_->text();
    const QString password = passwordEdit_->text();
    if (name.isEmpty() || password.isEmpty()) {
        messageBoxes().show(this, QStringLiteral("请填写用户名和密码！"), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    // The user name, too, passes through the code page before its encoding.
    if (!sendableInCodePage(this, QStringLiteral("用户名"), name) ||
        !sendableInCodePage(this, QStringLiteral("密码"), password))
        return;

    runStep(loginButton_, kLoginCaption, [&] { return logIn(name, password); });
}

bool LoginDialog::logIn(const QString& name, const QString& password)
{
    const QPointer<LoginDialog> self(this);
    const std::optional<QString> reply = accountRequest(Action::Login, name, password);
    if (!self || !reply)
        return false;
    const std::optional<protocol::Login> login = protocol::parseLogin(*reply);
    if (!login) {
        messageBoxes().show(nullptr, QStringLiteral("用户名或密码错误！"), texts::kPromptCaption, BoxIcon::Warning);
        return false;
    }
    messageBoxes().show(nullptr, QStringLiteral("登录成功！"), texts::kPromptCaption, BoxIcon::Information);
    if (!self)
        return false;

    session_.offerAlipayAccount(login->alipayAccount);
    // Purchases are credited to the client code. An empty one would be
    // replaced by a new random code at the next start and the link to them
    // lost, so it never replaces the current one.
    if (!login->clientCode.isEmpty())
        session_.takeAccountCode(login->clientCode);
    // The name as the edit reads now that the reply has come, which may be
    // other than what was sent if it was edited during the wait.
    session_.signIn(userNameEdit_->text(), login->points);
    return true;
}

}  // namespace quorrin
