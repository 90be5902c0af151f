#pragma once

#include "app/mainwindow.h"
#include "pages/lookuppage.h"
#include "pages/purchasespage.h"
#include "pages/searchpage.h"
#include "pages/withdrawalspage.h"
#include "widgets/controls.h"
#include "session/session.h"
#include "tests/support/memorysettingsstore.h"
#include "tests/support/fakeservice.h"
#include "tests/support/recorders.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QApplication>
#include <QDebug>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QWidget>

#include <functional>
#include <memory>

namespace quorrin {

// The main window's controls as the tests drive them: each found by its
// object name, which is the layout's name of the control.
struct MainWindowControls {
    explicit MainWindowControls(MainWindow& window);

    MainWindow& window;
    // The window itself.
    QLabel* Image1 = nullptr;
    QTabWidget* PageControl1 = nullptr;
    ClickLabel* lblweb = nullptr;
    ClickLabel* lblly = nullptr;
    QLabel* lbluserinfo = nullptr;
    QLabel* lbljf = nullptr;
    ClickLabel* lbljfhl = nullptr;
    ClickLabel* lbllogin = nullptr;
    ClickLabel* lblexit = nullptr;
    ClickLabel* lblreg = nullptr;
    // Page 1: item rebate lookup.
    LookupPage* TabSheet1 = nullptr;
    QGroupBox* GroupBox2 = nullptr;
    QLabel* Label1 = nullptr;
    ClickEdit* bburl = nullptr;
    QPushButton* Button1 = nullptr;
    QGroupBox* GroupBox1 = nullptr;
    QLabel* Label3 = nullptr;
    QLabel* Label4 = nullptr;
    QLabel* Label5 = nullptr;
    QLabel* Label6 = nullptr;
    QLabel* lblname = nullptr;
    QLabel* lblprice = nullptr;
    QLabel* lblf = nullptr;
    QLabel* lbls = nullptr;
    QPushButton* Button3 = nullptr;
    // Page 2: purchased rebate items.
    PurchasesPage* TabSheet2 = nullptr;
    QLabel* Label11 = nullptr;
    QTreeWidget* ListView1 = nullptr;
    QLabel* Panel1 = nullptr;
    QLabel* lblpageinfo = nullptr;
    QPushButton* btnprev = nullptr;
    QPushButton* btnnext = nullptr;
    QPushButton* btnrefresh = nullptr;
    QPushButton* btnexport = nullptr;
    // Page 3: withdrawals to Alipay.
    WithdrawalsPage* TabSheet3 = nullptr;
    QGroupBox* GroupBox4 = nullptr;
    QTreeWidget* ListView2 = nullptr;
    QLabel* Panel2 = nullptr;
    QPushButton* btnrefresh2 = nullptr;
    QPushButton* btnexport2 = nullptr;
    QGroupBox* GroupBox3 = nullptr;
    QLabel* Label2 = nullptr;
    ClickEdit* Edit2 = nullptr;
    QPushButton* Button2 = nullptr;
    QPushButton* Button4 = nullptr;
    // Page 4: rebate search.
    SearchPage* TabSheet4 = nullptr;
    QLabel* Label12 = nullptr;
    QLabel* Label14 = nullptr;
    QLabel* Label13 = nullptr;
    ClickEdit* bbsearch = nullptr;
    QPushButton* Button5 = nullptr;
    QPushButton* Button6 = nullptr;

    Session& session() const { return window.session(); }
};

// A main window on the offscreen platform, wired to a fake service (through
// QUORRIN_SERVICE_ROOT), an in-memory settings registry, and recorders for
// message boxes, the browser and the save dialog; `ui` holds its controls.
struct WindowFixture {
    MemoryRegistry registry;
    FakeService service;
    BoxRecorder boxes;
    BrowserRecorder browser;
    SaveDialogRecorder saves;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<MainWindowControls> ui;

    WindowFixture()
    {
        qputenv("QUORRIN_SERVICE_ROOT", service.root().toLatin1());
        window = std::make_unique<MainWindow>(registry.factory());
        ui = std::make_unique<MainWindowControls>(*window);
    }
    ~WindowFixture() { window.reset(); }
    WindowFixture(const WindowFixture&) = delete;
    WindowFixture& operator=(const WindowFixture&) = delete;
};

// The child of `parent` named `name`, of type W; a test failure when there is
// none.
template <typename W>
W* control(const QObject* parent, const char* name)
{
    W* found = parent->findChild<W*>(QLatin1String(name));
    if (!found)
        qFatal("no control %s of the expected type", name);
    return found;
}

// Clicks a link label as a user does (it reacts to the button's release).
void clickLink(ClickLabel* link);

// Opens `list`'s context menu as a right click in the middle of it does, and
// chooses the entry `text` with the keyboard. False when no menu came up or
// it had no such entry (it is then closed). Returns once the menu has closed
// and what the entry does has run.
bool chooseFromContextMenu(QAbstractScrollArea* list, const QString& text, int timeoutMs = 10000);

// Runs `act` on the next modal widget (a dialog shown with exec()) once it is
// up; checks with a bound of `timeoutMs`, driven by the event loop.
inline void whenModal(std::function<void(QWidget*)> act, int timeoutMs = 10000)
{
    auto* timer = new QTimer;
    auto left = std::make_shared<int>(timeoutMs / 10);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act, left] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            act(modal);
        } else if (--*left <= 0) {
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// No two visible controls of a page share the name a screen reader tells
// them by; a clash is named in the test's output.
inline bool namesOnThePageAreUnique(QWidget* page)
{
    QStringList seen;
    for (QWidget* control : page->findChildren<QWidget*>()) {
        if (!control->isVisibleTo(page))
            continue;
        const QString name = QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        if (name.isEmpty())
            continue;
        if (seen.contains(name)) {
            qWarning() << "two controls named" << name;
            return false;
        }
        seen.append(name);
    }
    return true;
}

// No top-level window may be left over after a GUI test.
inline bool noWindowsLeft()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible())
            return false;
    return true;
}

}  // namespace quorrin
