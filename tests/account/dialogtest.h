#pragma once

// What the account dialog tests share: opening a dialog through its label and
// acting on it while it is modal, and readable forms of boxes and requests.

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
#include <type_traits>

namespace quorrin {

// A login or registration dialog's controls as the tests drive them, named by
// what they are for; each is found by its object name (the layout's name),
// given beside it.
template <typename Dialog>
struct DialogControls {
    static constexpr bool kRegistration = std::is_same_v<Dialog, RegistrationDialog>;

    explicit DialogControls(Dialog* d)
        : dialog(d),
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
        if constexpr (kRegistration) {
            confirmationCaption = control<QLabel>(d, "Label3");
            confirmationEdit = control<QLineEdit>(d, "txtpassword1");
        } else {
            secondNote = control<QLabel>(d, "Label3");
        }
    }

    Dialog* dialog;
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

using LoginControls = DialogControls<LoginDialog>;
using RegistrationControls = DialogControls<RegistrationDialog>;

// The dialog that is modal now, with its controls; a test failure when the
// modal window is another.
template <typename Dialog>
DialogControls<Dialog> modalDialog()
{
    auto* dialog = qobject_cast<Dialog*>(QApplication::activeModalWidget());
    if (!dialog)
        qFatal("the modal window is not the expected dialog");
    return DialogControls<Dialog>(dialog);
}

// Opens a dialog with a click on `link` (the main window's login or
// registration label), runs `act` on it once it is up, and closes it if `act`
// left it open, so the modal wait always ends.
template <typename Dialog>
void withDialog(ClickLabel* link, std::function<void(DialogControls<Dialog>&)> act)
{
    whenModal([act](QWidget* modal) {
        if (auto* dialog = qobject_cast<Dialog*>(modal)) {
            DialogControls<Dialog> controls(dialog);
            act(controls);
        } else {
            QTest::qFail("the modal window is not the expected dialog", __FILE__, __LINE__);
        }
        if (modal->isVisible())
            modal->close();
    });
    clickLink(link);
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
// Rows of a user name and a password, one or both with characters the code
// page lacks, and the warning each gives: the user name is checked first.
inline void codePageRefusalRows()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("message");
    const QString password =
        QStringLiteral("密码中有无法发送的字符：“😀”（U+1F600）、“ệ”（U+1EC7），请改用其它字符后再试。");
    const QString name = QStringLiteral("用户名中有无法发送的字符：“😀”（U+1F600），请改用其它字符后再试。");
    QTest::newRow("password") << QStringLiteral("tom") << QStringLiteral("pw😀ệ") << password;
    QTest::newRow("user name") << QStringLiteral("bob😀") << QStringLiteral("pw") << name;
    QTest::newRow("both") << QStringLiteral("bob😀") << QStringLiteral("pw😀ệ") << name;
    QTest::newRow("user name of Chinese") << QStringLiteral("张三") << QStringLiteral("pw😀ệ") << password;
}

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

    // The main window as the dialog left it untouched.
    void verifyWindowUnchanged()
    {
        QCOMPARE(session().clientCode(), kCode);
        QCOMPARE(ui().alipayEdit->text(), kAccount);
        QVERIFY(!signedIn(ui()));
    }

    // Presses `key` on the dialog's control named `focus` once `fill` has
    // filled the dialog in; true when the dialog is still open after it.
    template <typename Dialog>
    bool pressKey(ClickLabel* open, const std::function<void(DialogControls<Dialog>&)>& fill, const QString& focus,
                  int key)
    {
        bool stillOpen = false;
        withDialog<Dialog>(open, [&](DialogControls<Dialog>& d) {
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
