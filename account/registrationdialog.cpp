#include "account/registrationdialog.h"

#include "widgets/messageboxes.h"
#include "widgets/servicemessages.h"
#include "protocol/replies.h"
#include "protocol/textrules.h"
#include "session/session.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

namespace quorrin {
namespace {
const QString kRegisterCaption = QStringLiteral(" 注 册 ");
}  // namespace

RegistrationDialog::RegistrationDialog(Session& session, ServiceChannel& channel, QWidget* owner)
    : AccountDialog(session, channel, owner, "frmreg", QStringLiteral("用户注册"), QSize(303, 175))
{
    using namespace account;

    QLabel* userNameCaption = dialogLabel(this, "Label1", 19, 40, 54, QStringLiteral("用 户 名："));
    QLabel* passwordCaption = dialogLabel(this, "Label2", 16, 74, 60, QStringLiteral("密        码："));
    QLabel* confirmationCaption = dialogLabel(this, "Label3", 16, 108, 60, QStringLiteral("确认密码："));
    confirmationEdit_ = dialogEdit(this, "txtpassword1", 80, 101, 0);
    makePasswordEdit(confirmationEdit_);
    passwordEdit_ = dialogEdit(this, "txtpassword", 80, 70, 30);
    makePasswordEdit(passwordEdit_);
    userNameEdit_ = dialogEdit(this, "txtusername", 80, 36, 30);
    dialogLabel(this, "Label5", 13, 11, 276, QStringLiteral("注册后您可以在不同的电脑上登录获取您的返款信息"), true);
    registerButton_ = dialogButton(this, "Button1", 50, 138, kRegisterCaption);
    QPushButton* closeButton = dialogButton(this, "Button2", 173, 138, QStringLiteral(" 关 闭 "));

    finishForm(
        {{userNameEdit_, userNameCaption}, {passwordEdit_, passwordCaption}, {confirmationEdit_, confirmationCaption}},
        registerButton_, closeButton, [this] { registerClicked(); });
}

void RegistrationDialog::registerClicked()
{
    // The checks look at the trimmed texts; the request carries them as typed.
    const QString name = userNameEdit_->text();
    const QString password = passwordEdit_->text();
    if (protocol::trimmed(name).isEmpty() || protocol::trimmed(password).isEmpty()) {
        messageBoxes().show(this, QStringLiteral("请填写用户名和密码！"), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    if (protocol::trimmed(password) != protocol::trimmed(confirmationEdit_->text())) {
        messageBoxes().show(this, QStringLiteral("两次填写密码不一致！"), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    // The user name, too, passes through the code page before its encoding.
    if (!sendableInCodePage(this, QStringLiteral("用户名"), name) ||
        !sendableInCodePage(this, QStringLiteral("密码"), password))
        return;

    // By now the input has passed the checks; a refusal above leaves the button enabled and sends
    // nothing.
    runStep(registerButton_, kRegisterCaption, [&] { return registerAccount(name, password); });
}

bool RegistrationDialog::registerAccount(const QString& name, const QString& password)
{
    const QPointer<RegistrationDialog> self(this);
    const std::optional<QString> reply = accountRequest(Action::Registration, name, password);
    if (!self || !reply)
        return false;
    if (!protocol::accountCreated(*reply)) {
        messageBoxes().show(nullptr, QStringLiteral("用户名已存在，请换用其它用户名！"), texts::kPromptCaption,
                            BoxIcon::Warning);
        return false;
    }
    messageBoxes().show(nullptr, QStringLiteral("注册成功！"), texts::kPromptCaption, BoxIcon::Information);
    if (!self)
        return false;
    // The name as the edit reads now that the reply has come.
    session_.signIn(userNameEdit_->text(), QStringLiteral("10"));
    session_.noteRegistration();
    return true;
}

}  // namespace quorrin
