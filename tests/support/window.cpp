/*
 * Finds the main window's controls by object name and drives widgets with synthetic input. The
 * constructor fills all the pointers at once and a failed lookup is fatal, so tests can use them
 * without null checks. The context menu helper starts a timer before it sends the event, because a
 * menu with its own event loop holds that call until it closes.
 */
#include "tests/support/window.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace quorrin {

MainWindowControls::MainWindowControls(MainWindow& w) : window(w)
{
// The field's declared type is also the type searched for: `tabs` becomes
// control<QTabWidget>(&window, "PageControl1").
#define FIND(member, name) member = control<std::remove_pointer_t<decltype(member)>>(&window, name)
    FIND(banner, "Image1");
    FIND(tabs, "PageControl1");
    FIND(homeLink, "lblweb");
    FIND(feedbackLink, "lblly");
    FIND(userLabel, "lbluserinfo");
    FIND(pointsLabel, "lbljf");
    FIND(giftsLink, "lbljfhl");
    FIND(loginLink, "lbllogin");
    FIND(logoutLink, "lblexit");
    FIND(registrationLink, "lblreg");
    FIND(journalLink, "lbljournal");
    FIND(lookupPage, "TabSheet1");
    FIND(addressGroup, "GroupBox2");
    FIND(addressCaption, "Label1");
    FIND(addressEdit, "bburl");
    FIND(lookupButton, "Button1");
    FIND(detailGroup, "GroupBox1");
    FIND(nameCaption, "Label3");
    FIND(priceCaption, "Label4");
    FIND(rebateCaption, "Label5");
    FIND(savingCaption, "Label6");
    FIND(nameValue, "lblname");
    FIND(priceValue, "lblprice");
    FIND(rebateValue, "lblf");
    FIND(savingValue, "lbls");
    FIND(purchaseButton, "Button3");
    FIND(purchasesPage, "TabSheet2");
    FIND(purchasesCaption, "Label11");
    FIND(purchasesList, "ListView1");
    FIND(purchasesLoading, "Panel1");
    FIND(pageLabel, "lblpageinfo");
    FIND(previousButton, "btnprev");
    FIND(nextButton, "btnnext");
    FIND(purchasesRefreshButton, "btnrefresh");
    FIND(purchasesExportButton, "btnexport");
    FIND(withdrawalsPage, "TabSheet3");
    FIND(historyGroup, "GroupBox4");
    FIND(historyList, "ListView2");
    FIND(historyLoading, "Panel2");
    FIND(historyRefreshButton, "btnrefresh2");
    FIND(historyExportButton, "btnexport2");
    FIND(withdrawalGroup, "GroupBox3");
    FIND(amountLabel, "Label2");
    FIND(alipayEdit, "Edit2");
    FIND(withdrawButton, "Button2");
    FIND(changeAccountButton, "Button4");
    FIND(searchPage, "TabSheet4");
    FIND(searchNote, "Label12");
    FIND(copyAddressNote, "Label14");
    FIND(wordsCaption, "Label13");
    FIND(wordsEdit, "bbsearch");
    FIND(marketplaceButton, "Button5");
    FIND(mallButton, "Button6");
#undef FIND
}

void clickLink(ClickLabel* link)
{
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
}

bool chooseFromContextMenu(QAbstractScrollArea* list, const QString& text, int timeoutMs)
{
    bool chosen = false;
    // The timeout is counted in polls of 10 ms, so 10000 gives 1000 tries.
    int left = timeoutMs / 10;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu) {
            if (--left <= 0)
                poll.stop();
            return;
        }
        // Stops before acting, because the chosen entry may run an event loop of its own, in which
        // this timer would fire again.
        poll.stop();
        for (QAction* action : menu->actions()) {
            if (action->text() == text && action->isEnabled()) {
                // Return triggers the active entry, so it has to be set first.
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                chosen = true;
                return;
            }
        }
        // With no enabled entry of that text, the menu must be closed here or its loop would keep
        // sendEvent() below from returning.
        menu->close();
    });
    poll.start();
    // A right click reaches the list's viewport as a context menu event, at
    // a place in the viewport.
    QWidget* viewport = list->viewport();
    const QPoint at = viewport->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    // When no menu opens, sendEvent() returns without waiting out the timeout, and the result is
    // false.
    poll.stop();
    return chosen;
}

}  // namespace quorrin
