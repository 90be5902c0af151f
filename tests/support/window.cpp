#include "tests/support/window.h"

#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QTimer>

namespace quorrin {

MainWindowControls::MainWindowControls(MainWindow& w) : window(w)
{
#define FIND(name) name = control<std::remove_pointer_t<decltype(name)>>(&window, #name)
    FIND(Image1);
    FIND(PageControl1);
    FIND(lblweb);
    FIND(lblly);
    FIND(lbluserinfo);
    FIND(lbljf);
    FIND(lbljfhl);
    FIND(lbllogin);
    FIND(lblexit);
    FIND(lblreg);
    FIND(TabSheet1);
    FIND(GroupBox2);
    FIND(Label1);
    FIND(bburl);
    FIND(Button1);
    FIND(GroupBox1);
    FIND(Label3);
    FIND(Label4);
    FIND(Label5);
    FIND(Label6);
    FIND(lblname);
    FIND(lblprice);
    FIND(lblf);
    FIND(lbls);
    FIND(Button3);
    FIND(TabSheet2);
    FIND(Label11);
    FIND(ListView1);
    FIND(Panel1);
    FIND(lblpageinfo);
    FIND(btnprev);
    FIND(btnnext);
    FIND(btnrefresh);
    FIND(btnexport);
    FIND(TabSheet3);
    FIND(GroupBox4);
    FIND(ListView2);
    FIND(Panel2);
    FIND(btnrefresh2);
    FIND(btnexport2);
    FIND(GroupBox3);
    FIND(Label2);
    FIND(Edit2);
    FIND(Button2);
    FIND(Button4);
    FIND(TabSheet4);
    FIND(Label12);
    FIND(Label14);
    FIND(Label13);
    FIND(bbsearch);
    FIND(Button5);
    FIND(Button6);
#undef FIND
}

void clickLink(ClickLabel* link)
{
    QTest::mouseClick(link, Qt::LeftButton, Qt::NoModifier, link->rect().center());
}

bool chooseFromContextMenu(QAbstractScrollArea* list, const QString& text, int timeoutMs)
{
    bool chosen = false;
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
        poll.stop();
        for (QAction* action : menu->actions()) {
            if (action->text() == text && action->isEnabled()) {
                menu->setActiveAction(action);
                QTest::keyClick(menu, Qt::Key_Return);
                chosen = true;
                return;
            }
        }
        menu->close();
    });
    poll.start();
    // A right click reaches the list's viewport as a context menu event, at
    // a place in the viewport.
    QWidget* viewport = list->viewport();
    const QPoint at = viewport->rect().center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    poll.stop();
    return chosen;
}

}  // namespace quorrin
