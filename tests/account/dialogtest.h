#pragma once

// What the account dialog tests share: opening a dialog through its label and
// acting on it while it is modal, and readable forms of boxes and requests.

#include "app/Unit1.h"
#include "app/widgets.h"
#include "service/servicechannel.h"
#include "tests/support/window.h"

#include <QDialog>
#include <QLabel>
#include <QStringList>
#include <QTest>

#include <functional>
#include <memory>

// Opens a dialog with `open` (the main window's label handler), runs `act` on
// it once it is up, and closes it if `act` left it open, so the modal wait
// always ends.
template <typename Dialog>
void withDialog(TForm1& window, void (TForm1::*open)(), std::function<void(Dialog*)> act)
{
    whenModal([act](QWidget* modal) {
        if (auto* dialog = qobject_cast<Dialog*>(modal))
            act(dialog);
        else
            QTest::qFail("the modal window is not the expected dialog", __FILE__, __LINE__);
        if (modal->isVisible())
            modal->close();
    });
    (window.*open)();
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
inline bool signedIn(const TForm1& window)
{
    const bool in = !window.lbluserinfo->isHidden() && !window.lbljf->isHidden() && !window.lbljfhl->isHidden() &&
                    !window.lblexit->isHidden() && window.lbllogin->isHidden() && window.lblreg->isHidden();
    const bool out = window.lbluserinfo->isHidden() && window.lbljf->isHidden() && window.lbljfhl->isHidden() &&
                     window.lblexit->isHidden() && !window.lbllogin->isHidden() && !window.lblreg->isHidden();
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

    TForm1& window() { return *fx->window; }

    // The main window as the dialog left it untouched.
    void verifyWindowUnchanged()
    {
        QCOMPARE(window().rndcode, kCode);
        QCOMPARE(window().Edit2->text(), kAccount);
        QVERIFY(!signedIn(window()));
    }

    // Presses `key` on the dialog's control named `focus` once `fill` has
    // filled the dialog in; true when the dialog is still open after it.
    template <typename Dialog>
    bool pressKey(void (TForm1::*open)(), const std::function<void(Dialog*)>& fill, const QString& focus, int key)
    {
        bool stillOpen = false;
        withDialog<Dialog>(window(), open, [&](Dialog* d) {
            fill(d);
            auto* target = d->template findChild<QWidget*>(focus);
            target->setFocus();
            QTest::keyClick(target, Qt::Key(key));
            stillOpen = d->isVisible();
        });
        return stillOpen;
    }

private slots:
    void init()
    {
        fx = std::make_unique<WindowFixture>();
        window().rndcode = kCode;
        window().Edit2->setText(kAccount);
        window().alipayacct = kAccount;
    }
    void cleanup()
    {
        fx.reset();
        QVERIFY(noWindowsLeft());
    }
};
