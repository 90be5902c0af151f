/*
 * Lets the user create an account: Button1Click checks the typed texts, and registerAccount sends
 * the request, reports the outcome and writes the new user into the main window. The request runs
 * as a step of the base class's runStep, so the button is disabled meanwhile and a true result
 * closes the dialog. The dialog and the main window can both go during a wait, so they are tested
 * again before their members are used.
 */
#include "account/reg.h"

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

QPointer<Tfrmreg> frmreg;

namespace {

// Removes the characters up to the blank (code 32 or less) from both ends; a
// full-width blank stays.
QString trimmed(const QString& text)
{
    // "\tab " has begin 1 and end 3, so mid(1, 2) gives "ab". With nothing but blanks, begin runs
    // up to end, the second loop does not start and the result is empty.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

// Used for the button's first text and again by runStep, which puts it back when a registration
// fails.
const QString kRegisterCaption = QStringLiteral(" 注 册 ");

}  // namespace

Tfrmreg::Tfrmreg(QWidget* owner) : AccountDialog(owner)
{
    using namespace account;
    setObjectName(QStringLiteral("frmreg"));
    setWindowTitle(QStringLiteral("用户注册"));
    setFixedSize(303, 175);
    setFont(windowFont());
    setAutoFillBackground(true);
    setPalette(QPalette(palette().color(QPalette::Button)));  // button face

    Label1 = dialogLabel(this, "Label1", 19, 40, 54, QStringLiteral("用 户 名："));
    Label2 = dialogLabel(this, "Label2", 16, 74, 60, QStringLiteral("密        码："));
    Label3 = dialogLabel(this, "Label3", 16, 108, 60, QStringLiteral("确认密码："));
    // A maximum of 0 leaves the edit at Qt's own limit, while the password edit stops at 30
    // characters.
    txtpassword1 = dialogEdit(this, "txtpassword1", 80, 101, 0);
    makePasswordEdit(txtpassword1);
    txtpassword = dialogEdit(this, "txtpassword", 80, 70, 30);
    makePasswordEdit(txtpassword);
    txtusername = dialogEdit(this, "txtusername", 80, 36, 30);
    Label5 = dialogLabel(this, "Label5", 13, 11, 276, QStringLiteral("注册后您可以在不同的电脑上登录获取您的返款信息"),
                         true);
    Button1 = dialogButton(this, "Button1", 50, 138, kRegisterCaption);
    Button2 = dialogButton(this, "Button2", 173, 138, QStringLiteral(" 关 闭 "));

    // The captions are padded with blanks to line up; a screen reader gets "用户名：" for "用 户 名：".
    nameByLabel(txtusername, Label1);
    nameByLabel(txtpassword, Label2);
    nameByLabel(txtpassword1, Label3);
    setTabOrder(txtusername, txtpassword);
    setTabOrder(txtpassword, txtpassword1);
    setTabOrder(txtpassword1, Button1);
    setTabOrder(Button1, Button2);
    txtusername->setFocus();

    connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    centreOnScreen(this);
}

void Tfrmreg::Button1Click()
{
    // The checks look at the trimmed texts; the request carries them as typed.
    const QString name = txtusername->text();
    const QString password = txtpassword->text();
    if (trimmed(name).isEmpty() || trimmed(password).isEmpty()) {
        messageBoxes().show(this, QStringLiteral("请填写用户名和密码！"), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    // "abc" and "abc " count as equal here, and the first edit's text is the one sent.
    if (trimmed(password) != trimmed(txtpassword1->text())) {
        messageBoxes().show(this, QStringLiteral("两次填写密码不一致！"), texts::kPromptCaption, BoxIcon::Warning);
        return;
    }
    if (!sendableInCodePage(this, QStringLiteral("密码"), password))
        return;
    if (!Form1)
        return;

    // The lambda refers to this method's locals, which works because runStep calls it before
    // returning.
    runStep(Button1, kRegisterCaption, [&] { return registerAccount(name, password); });
}

bool Tfrmreg::registerAccount(const QString& name, const QString& password)
{
    const QPointer<Tfrmreg> self(this);
    const std::optional<QString> reply = accountRequest(QStringLiteral("reg"), name, password);
    if (!self || !reply)
        return false;
    // Exactly "0" means created; any other reply, an empty one included, gives the message below.
    if (*reply != QStringLiteral("0")) {
        messageBoxes().show(nullptr, QStringLiteral("用户名已存在，请换用其它用户名！"), texts::kPromptCaption,
                            BoxIcon::Warning);
        return false;
    }
    messageBoxes().show(nullptr, QStringLiteral("注册成功！"), texts::kPromptCaption, BoxIcon::Information);
    if (!self || !Form1)
        return false;
    // The name as the edit reads now that the reply has come, which may be
    // other than what was sent if it was edited during the wait.
    setCaption(Form1->lbluserinfo, QStringLiteral("用户名：") + txtusername->text());
    // The success reply is just "0" and carries no points, so the 10 is fixed text.
    setCaption(Form1->lbljf, QStringLiteral("积分：10"));
    Form1->showSignedIn();
    return true;
}

void Tfrmreg::Button2Click()
{
    // QDialog turns a close into reject(), which the base class holds back while a request is
    // running.
    close();
}
