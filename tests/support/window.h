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

// The main window's controls as the tests drive them, named by what they are
// for; each is found by its object name (the layout's name, which screen
// readers and docs/controls.md use too), given beside it.
struct MainWindowControls {
    explicit MainWindowControls(MainWindow& window);

    MainWindow& window;
    // The window itself.
    QLabel* banner = nullptr;                // Image1
    QTabWidget* tabs = nullptr;              // PageControl1
    ClickLabel* homeLink = nullptr;          // lblweb
    ClickLabel* feedbackLink = nullptr;      // lblly
    QLabel* userLabel = nullptr;             // lbluserinfo
    QLabel* pointsLabel = nullptr;           // lbljf
    ClickLabel* giftsLink = nullptr;         // lbljfhl
    ClickLabel* loginLink = nullptr;         // lbllogin
    ClickLabel* logoutLink = nullptr;        // lblexit
    ClickLabel* registrationLink = nullptr;  // lblreg
    ClickLabel* journalLink = nullptr;       // lbljournal
    // Page 1: item rebate lookup.
    LookupPage* lookupPage = nullptr;       // TabSheet1
    QGroupBox* addressGroup = nullptr;      // GroupBox2
    QLabel* addressCaption = nullptr;       // Label1
    ClickEdit* addressEdit = nullptr;       // bburl
    QPushButton* lookupButton = nullptr;    // Button1
    QGroupBox* detailGroup = nullptr;       // GroupBox1
    QLabel* nameCaption = nullptr;          // Label3
    QLabel* priceCaption = nullptr;         // Label4
    QLabel* rebateCaption = nullptr;        // Label5
    QLabel* savingCaption = nullptr;        // Label6
    QLabel* nameValue = nullptr;            // lblname
    QLabel* priceValue = nullptr;           // lblprice
    QLabel* rebateValue = nullptr;          // lblf
    QLabel* savingValue = nullptr;          // lbls
    QPushButton* purchaseButton = nullptr;  // Button3
    // Page 2: purchased rebate items.
    PurchasesPage* purchasesPage = nullptr;         // TabSheet2
    QLabel* purchasesCaption = nullptr;             // Label11
    QTreeWidget* purchasesList = nullptr;           // ListView1
    QLabel* purchasesLoading = nullptr;             // Panel1
    QLabel* pageLabel = nullptr;                    // lblpageinfo
    QPushButton* previousButton = nullptr;          // btnprev
    QPushButton* nextButton = nullptr;              // btnnext
    QPushButton* purchasesRefreshButton = nullptr;  // btnrefresh
    QPushButton* purchasesExportButton = nullptr;   // btnexport
    // Page 3: withdrawals to Alipay.
    WithdrawalsPage* withdrawalsPage = nullptr;   // TabSheet3
    QGroupBox* historyGroup = nullptr;            // GroupBox4
    QTreeWidget* historyList = nullptr;           // ListView2
    QLabel* historyLoading = nullptr;             // Panel2
    QPushButton* historyRefreshButton = nullptr;  // btnrefresh2
    QPushButton* historyExportButton = nullptr;   // btnexport2
    QGroupBox* withdrawalGroup = nullptr;         // GroupBox3
    QLabel* amountLabel = nullptr;                // Label2
    ClickEdit* alipayEdit = nullptr;              // Edit2
    QPushButton* withdrawButton = nullptr;        // Button2
    QPushButton* changeAccountButton = nullptr;   // Button4
    // Page 4: rebate search.
    SearchPage* searchPage = nullptr;          // TabSheet4
    QLabel* searchNote = nullptr;              // Label12
    QLabel* copyAddressNote = nullptr;         // Label14
    QLabel* wordsCaption = nullptr;            // Label13
    ClickEdit* wordsEdit = nullptr;            // bbsearch
    QPushButton* marketplaceButton = nullptr;  // Button5
    QPushButton* mallButton = nullptr;         // Button6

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
