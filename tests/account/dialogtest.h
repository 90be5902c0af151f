#pragma once

// What the account dialog tests share: the two dialogs told apart as a table
// column, opening one through its label and acting on it while it is modal,
// and readable forms of boxes and requests.

#include "account/logindialog.h"
#include "account/registrationdialog.h"
#include "channel/servicechannel.h"
#include "widgets/controls.h"
#include "session/session.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>
#include <optional>

namespace quorrin {

// Which of the two account dialogs a case is about.
enum class AccountForm { Login, Registration };

// What tells the two dialogs apart where a case is otherwise the same.
struct FormFacts {
    const char* objectName;
    const char* rowPrefix;  // the start of each table row's name
    QString actionCaption;  // Button1's caption while idle
    QByteArray action;      // the request's action
    QByteArray okReply;     // a reply that succeeds
    QString successText;    // the box a success shows
};

inline const FormFacts& facts(AccountForm form)
{
    static const FormFacts login{"frmlogin", "login",      QStringLiteral(" 登 录 "),
                                 "login",    "35|acct^C7", QStringLiteral("登录成功！")};
    static const FormFacts registration{
        "frmreg", "registration", QStringLiteral(" 注 册 "), "reg", "0", QStringLiteral("注册成功！")};
    return form == AccountForm::Login ? login : registration;
}

// "login: what" or "registration: what", for a row of a table over both.
inline QByteArray rowName(AccountForm form, const char* what)
{
    return QByteArray(facts(form).rowPrefix) + ": " + what;
}

inline constexpr AccountForm kBothForms[] = {AccountForm::Login, AccountForm::Registration};

// A login or registration dialog's controls as the tests drive them, named by
// what they are for; each is found by its object name (the layout's name),
// given beside it.
struct DialogControls {
    DialogControls(QDialog* d, AccountForm f)
        : form(f),
          dialog(d),
          introNote(control<QLabel>(d, "Label5")),
          userNameCaption(control<QLabel>(d, "Label1")),
          passwordCaption(control<QLabel>(d, "Label2")),
          userNameEdit(control<QLineEdit>(d, "txtusername")),
          passwordEdit(control<QLineEdit>(d, "txtpassword")),
          submitButton(control<QPushButton>(d, "Button1")),
          closeButton(control<QPushButton>(d, "Button2"))
    {
        // Label3 is the login's second note and the registration's caption of
        // the password asked for again.
        if (form == AccountForm::Registration) {
            confirmationCaption = control<QLabel>(d, "Label3");
            confirmationEdit = control<QLineEdit>(d, "txtpassword1");
        } else {
            secondNote = control<QLabel>(d, "Label3");
        }
    }

    // Types the name and the password in, and the password again where the
    // dialog asks for it (or `confirmation`, when given).
    void fill(const QString& name, const QString& password,
              const std::optional<QString>& confirmation = std::nullopt) const
    {
        userNameEdit->setText(name);
        passwordEdit->setText(password);
        if (confirmationEdit)
            confirmationEdit->setText(confirmation.value_or(password));
    }

    // The edits in keyboard order.
    QList<QLineEdit*> edits() const
    {
        QList<QLineEdit*> all{userNameEdit, passwordEdit};
        if (confirmationEdit)
            all.append(confirmationEdit);
        return all;
    }

    AccountForm form;
    QDialog* dialog;
    QLabel* introNote;                      // Label5
    QLabel* secondNote = nullptr;           // Label3, login only
    QLabel* userNameCaption;                // Label1
    QLabel* passwordCaption;                // Label2
    QLabel* confirmationCaption = nullptr;  // Label3, registration only
    QLineEdit* userNameEdit;                // txtusername
    QLineEdit* passwordEdit;                // txtpassword
    QLineEdit* confirmationEdit = nullptr;  // txtpassword1, registration only
    QPushButton* submitButton;              // Button1: log in, or register
    QPushButton* closeButton;               // Button2
};

// The dialog of the form, when `widget` is one.
inline QDialog* accountDialog(QWidget* widget, AccountForm form)
{
    if (form == AccountForm::Login)
        return qobject_cast<LoginDialog*>(widget);
    return qobject_cast<RegistrationDialog*>(widget);
}

// The dialog that is modal now, with its controls; a test failure when the
// modal window is another.
inline DialogControls modalDialog(AccountForm form)
{
    QDialog* dialog = accountDialog(QApplication::activeModalWidget(), form);
    if (!dialog)
        qFatal("the modal window is not the expected dialog");
    return DialogControls(dialog, form);
}

// "owner | text | caption | icon" for each box shown; the application box has
// no owner.
inline QStringList described(const QList<ShownBox>& boxes)
{
    QStringList lines;
    for (const ShownBox& box : boxes) {
        const char* icon = box.icon == BoxIcon::Warning       ? "warning"
                           : box.icon == BoxIcon::Information ? "information"
                                                              : "stop";
        lines << QStringLiteral("%1 | %2 | %3 | %4").arg(box.owner, box.text, box.caption, QLatin1String(icon));
    }
    return lines;
}

inline QString box(const QString& owner, const QString& text, const char* icon)
{
    return QStringLiteral("%1 | %2 | 提示信息 | %3").arg(owner, text, QLatin1String(icon));
}

// What the account labels show: true when signed in.
inline bool signedIn(const MainWindowControls& ui)
{
    const bool in = !ui.userLabel->isHidden() && !ui.pointsLabel->isHidden() && !ui.giftsLink->isHidden() &&
                    !ui.logoutLink->isHidden() && ui.loginLink->isHidden() && ui.registrationLink->isHidden();
    const bool out = ui.userLabel->isHidden() && ui.pointsLabel->isHidden() && ui.giftsLink->isHidden() &&
                     ui.logoutLink->isHidden() && !ui.loginLink->isHidden() && !ui.registrationLink->isHidden();
    if (in == out)
        QTest::qFail("the account labels are in neither display state", __FILE__, __LINE__);
    return in;
}

// The controls that Tab reaches from `first`, in order, until it comes back.
inline QStringList tabChain(QWidget* first)
{
    QStringList names{first->objectName()};
    for (QWidget* w = first->nextInFocusChain(); w && w != first; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus)
            names << w->objectName();
    }
    return names;
}

// The client code and Alipay account the main window holds before each test.
inline const QString kCode = QStringLiteral("123456789012");
inline const QString kAccount = QStringLiteral("old@alipay");

// The dialog tests' fixture: a new main window for each test function (see
// WindowFixture) holding kCode and kAccount, and no window left open after
// it.
class DialogTest : public QObject {
    Q_OBJECT

protected:
    std::unique_ptr<WindowFixture> fx;

    MainWindow& window() { return *fx->window; }
    MainWindowControls& ui() { return *fx->ui; }
    Session& session() { return fx->window->session(); }

    // The main window's label that opens the dialog.
    ClickLabel* link(AccountForm form) { return form == AccountForm::Login ? ui().loginLink : ui().registrationLink; }

    // Opens the dialog with a click on its label, runs `act` on it once it
    // is up, and closes it if `act` left it open, so the modal wait always
    // ends.
    void withDialog(AccountForm form, const std::function<void(DialogControls&)>& act)
    {
        whenModal([act, form](QWidget* modal) {
            if (QDialog* dialog = accountDialog(modal, form)) {
                DialogControls controls(dialog, form);
                act(controls);
            } else {
                QTest::qFail("the modal window is not the expected dialog", __FILE__, __LINE__);
            }
            if (modal->isVisible())
                modal->close();
        });
        clickLink(link(form));
    }

    // The main window as the dialog left it untouched.
    void verifyWindowUnchanged()
    {
        QCOMPARE(session().clientCode(), kCode);
        QCOMPARE(ui().alipayEdit->text(), kAccount);
        QVERIFY(!signedIn(ui()));
    }

    // Presses `key` on the dialog's control named `focus` once `fill` has
    // filled the dialog in; true when the dialog is still open after it.
    bool pressKey(AccountForm form, const std::function<void(DialogControls&)>& fill, const QString& focus, int key)
    {
        bool stillOpen = false;
        withDialog(form, [&](DialogControls& d) {
            fill(d);
            auto* target = control<QWidget>(d.dialog, qPrintable(focus));
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key));
            stillOpen = d.dialog->isVisible();
        });
        return stillOpen;
    }

private slots:
    void init()
    {
        fx = std::make_unique<WindowFixture>();
        session().setClientCode(kCode);
        ui().alipayEdit->setText(kAccount);
        session().setAlipayAccount(kAccount);
    }
    void cleanup()
    {
        fx.reset();
        QVERIFY(noWindowsLeft());
    }
};

}  // namespace quorrin

Q_DECLARE_METATYPE(quorrin::AccountForm)
