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

namespace quorrin {

// A login or registration dialog's controls as the tests drive them: each
// found by its object name, which is the layout's name of the control.
template <typename Dialog>
struct DialogControls {
    explicit DialogControls(Dialog* d)
        : dialog(d),
          Label1(control<QLabel>(d, "Label1")),
          Label2(control<QLabel>(d, "Label2")),
          Label3(control<QLabel>(d, "Label3")),
          Label5(control<QLabel>(d, "Label5")),
          txtusername(control<QLineEdit>(d, "txtusername")),
          txtpassword(control<QLineEdit>(d, "txtpassword")),
          // Only the registration asks for the password twice.
          txtpassword1(d->template findChild<QLineEdit*>(QStringLiteral("txtpassword1"))),
          Button1(control<QPushButton>(d, "Button1")),
          Button2(control<QPushButton>(d, "Button2"))
    {}

    Dialog* dialog;
    QLabel* Label1;
    QLabel* Label2;
    QLabel* Label3;
    QLabel* Label5;
    QLineEdit* txtusername;
    QLineEdit* txtpassword;
    QLineEdit* txtpassword1;  // none in the login dialog
    QPushButton* Button1;
    QPushButton* Button2;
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
    const bool in = !ui.lbluserinfo->isHidden() && !ui.lbljf->isHidden() && !ui.lbljfhl->isHidden() &&
                    !ui.lblexit->isHidden() && ui.lbllogin->isHidden() && ui.lblreg->isHidden();
    const bool out = ui.lbluserinfo->isHidden() && ui.lbljf->isHidden() && ui.lbljfhl->isHidden() &&
                     ui.lblexit->isHidden() && !ui.lbllogin->isHidden() && !ui.lblreg->isHidden();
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

    // The main window as the dialog left it untouched.
    void verifyWindowUnchanged()
    {
        QCOMPARE(session().clientCode(), kCode);
        QCOMPARE(ui().Edit2->text(), kAccount);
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
        ui().Edit2->setText(kAccount);
        session().setAlipayAccount(kAccount);
    }
    void cleanup()
    {
        fx.reset();
        QVERIFY(noWindowsLeft());
    }
};

}  // namespace quorrin
