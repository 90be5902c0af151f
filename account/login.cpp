#include "account/login.h"

#include "app/Unit1.h"
#include "app/widgets.h"
#include "platform/errorreport.h"
#include "platform/messageboxes.h"
#include "service/address.h"
#include "service/servicechannel.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

QPointer<Tfrmlogin> frmlogin;

namespace {

// A piece of a text by 1-based start and count: a start below 1 counts as 1,
// a start past the end or a negative count gives the empty text, a count past
// the end is cut at the end.
QString copyText(const QString& text, qsizetype start, qsizetype count)
{
    if (start < 1)
        start = 1;
    if (start > text.size() || count < 0)
        return {};
    return text.mid(start - 1, count);
}

const QString kLoginCaption = QStringLiteral(" 登 录 ");

}  // namespace

Tfrmlogin::Tfrmlogin(QWidget* owner) : AccountDialog(owner)
{
    using namespace account;
    setObjectName(QStringLiteral("frmlogin"));
    setWindowTitle(QStringLiteral("用户登录"));
    setFixedSize(304, 168);
    setFont(windowFont());
    setAutoFillBackground(true);
    setPalette(QPalette(palette().color(QPalette::Button)));  // button face

    Label1 = dialogLabel(this, "Label1", 26, 57, 48, QStringLiteral("用户名："));
    Label2 = dialogLabel(this, "Label2", 27, 101, 48, QStringLiteral("密    码："));
    txtusername = dialogEdit(this, "txtusername", 84, 54, 30);
    txtpassword = dialogEdit(this, "txtpassword", 84, 96, 30);
    makePasswordEdit(txtpassword);
    Label5 =
        dialogLabel(this, "Label5", 13, 11, 252, QStringLiteral("登录后您可以在不同的电脑上获取您的返款信息"), true);
    Button1 = dialogButton(this, "Button1", 54, 130, kLoginCaption);
    Button2 = dialogButton(this, "Button2", 177, 130, QStringLiteral(" 关 闭 "));
    Label3 = dialogLabel(this, "Label3", 14, 31, 276, QStringLiteral("只需在新电脑上登录一次，系统会自动记录您的购买"),
                         true);

    nameByLabel(txtusername, Label1);
    nameByLabel(txtpassword, Label2);
    setTabOrder(txtusername, txtpassword);
    setTabOrder(txtpassword, Button1);
    setTabOrder(Button1, Button2);
    txtusername->setFocus();

    connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    centreOnScreen(this);
}

void Tfrmlogin::Button1Click()
{
    // The texts count as they stand: blanks are a filled-in field.
    const QString name = txtusername->text();
    const QString password = txtpassword->text();
    if (name.isEmpty() || password.isEmpty()) {
        messageBoxes().show(this, QStringLiteral("请填写用户名和密码！"), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    if (!sendableInCodePage(this, QStringLiteral("密码"), password))
        return;
    if (!Form1)
        return;

    runStep(Button1, kLoginCaption, [&] { return logIn(name, password); });
}

bool Tfrmlogin::logIn(const QString& name, const QString& password)
{
    const QPointer<Tfrmlogin> self(this);
    const std::optional<QString> reply = accountRequest(QStringLiteral("login"), name, password);
    if (!self || !reply)
        return false;
    if (!reply->contains(u'|')) {
        messageBoxes().show(nullptr, QStringLiteral("用户名或密码错误！"), texts::kPromptCaption, BoxIcon::Warning);
        return false;
    }
    messageBoxes().show(nullptr, QStringLiteral("登录成功！"), texts::kPromptCaption, BoxIcon::Information);
    if (!self || !Form1)
        return false;

    const QString& text = *reply;
    const qsizetype bar = text.indexOf(u'|') + 1;    // 1-based
    const qsizetype caret = text.indexOf(u'^') + 1;  // 0 when there is none
    const QString account = copyText(text, bar + 1, caret - bar - 1);
    const QString points = copyText(text, 1, bar - 1);
    // The count runs from the bar, not the caret, as the reply has always
    // been read; past the end it is cut there.
    const QString code = copyText(text, caret + 1, text.size() - bar);

    Form1->Edit2->setText(account);
    // The name as the edit reads now that the reply has come, which may be
    // other than what was sent if it was edited during the wait.
    setCaption(Form1->lbluserinfo, QStringLiteral("用户名：") + txtusername->text());
    setCaption(Form1->lbljf, QStringLiteral("积分：") + points);
    // Purchases are credited to the client code. An empty one would be
    // replaced by a new random code at the next start and the link to them
    // lost, so it never replaces the current one.
    if (!code.isEmpty())
        Form1->rndcode = code;
    Form1->showSignedIn();
    return true;
}

void Tfrmlogin::Button2Click()
{
    close();
}
