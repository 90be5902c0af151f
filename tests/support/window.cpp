#include "tests/support/window.h"

#include <QTest>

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
    FIND(TabSheet3);
    FIND(GroupBox4);
    FIND(ListView2);
    FIND(Panel2);
    FIND(btnrefresh2);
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

}  // namespace quorrin
