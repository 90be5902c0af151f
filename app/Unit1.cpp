/*
 * Builds the main window in code and connects its controls to their handlers. The constructor
 * creates the widgets page by page, connects them and only then runs FormCreate, as the later
 * steps use the widget pointers set by the earlier ones. The purchase and withdrawal lists are
 * loaded when their tab is first visited. The login and registration dialogs write their result
 * back through the global Form1 and call showSignedIn. Closing goes through FormClose, and the
 * window stays open when that fails.
 */
#include "app/Unit1.h"

#include "account/login.h"
#include "account/reg.h"
#include "app/widgets.h"
#include "platform/browser.h"
#include "platform/codepage.h"
#include "platform/errorreport.h"
#include "service/address.h"
#include "service/servicechannel.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>

// Set by the constructor and cleared by the destructor; the account dialogs test it for null after
// a wait before they write to the window.
TForm1* Form1 = nullptr;

// The banner lives in the library's resources, which a static library must
// register itself.
static void initResources()
{
    // Qt requires this macro to be used outside any namespace, so the function stays at file scope
    // and cannot move into the unnamed namespace below.
    Q_INIT_RESOURCE(resources);
}

namespace {

// Creates a widget as a child of the parent, which then owns and deletes it. Coordinates count
// from the parent's top left corner, so moving a group box moves its contents along.
template <typename W>
W* place(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A label; self-sizing unless `fixed`.
QLabel* label(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text,
              const QFont& font, bool fixed = false)
{
    auto* l = place<QLabel>(parent, name, left, top, width, height);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setProperty("autoSize", !fixed);
    setCaption(l, text);
    return l;
}

QLabel* redLabel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text)
{
    QLabel* l = label(parent, name, left, top, width, height, text, windowFont());
    l->setStyleSheet(QStringLiteral("color: red;"));
    return l;
}

ClickLabel* linkLabel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text)
{
    auto* l = place<ClickLabel>(parent, name, left, top, width, height);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->makeLink();
    return l;
}

QPushButton* button(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text,
                    const QFont& font)
{
    auto* b = place<QPushButton>(parent, name, left, top, width, height);
    b->setText(text);
    b->setFont(font);
    b->setAutoDefault(false);
    return b;
}

QGroupBox* groupBox(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& title)
{
    auto* g = place<QGroupBox>(parent, name, left, top, width, height);
    g->setTitle(title);
    // Child widgets inherit a group box's font, so the helpers that fill the boxes set a font of
    // their own on each widget.
    g->setFont(windowFont(16));
    return g;
}

TEdit* edit(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* e = place<TEdit>(parent, name, left, top, width, height);
    e->setFont(windowFont(16));
    return e;
}

QTreeWidget* reportList(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QList<std::pair<QString, int>>& columns)
{
    auto* list = place<QTreeWidget>(parent, name, left, top, width, height);
    list->setFont(windowFont());
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList captions;
    for (const auto& column : columns)
        captions << column.first;
    list->setHeaderLabels(captions);
    // Otherwise the last column would be stretched to the edge and its given width ignored. The
    // purchase columns add up to 340 + 80 + 80 + 60 = 560 pixels in a list 588 wide, which leaves
    // room for a scroll bar.
    list->header()->setStretchLastSection(false);
    {
        // Without the header's resize signals the list lays itself out when
        // it is first shown, rather than on a timer at start-up for a page
        // nobody is looking at yet.
        const QSignalBlocker quiet(list->header());
        for (int i = 0; i < columns.size(); ++i)
            list->setColumnWidth(i, columns[i].second);
    }
    return list;
}

QLabel* panel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text)
{
    auto* p = place<QLabel>(parent, name, left, top, width, height);
    p->setTextFormat(Qt::PlainText);
    p->setText(text);
    p->setFont(windowFont());
    p->setAlignment(Qt::AlignCenter);
    p->setFrameStyle(QFrame::Panel | QFrame::Raised);
    p->setProperty("panel", true);
    p->setAutoFillBackground(true);
    // The panel covers part of a list with the same parent, so it has to be in front of it to be
    // readable.
    p->raise();
    return p;
}

}  // namespace

TForm1::TForm1(SettingsStoreFactory settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      settings_(std::move(settings))
{
    // Comes first, so that whatever runs during the rest of the construction can already reach the
    // window through the global.
    Form1 = this;
    initResources();
    IdHTTP1 = new ServiceChannel(this);
    buildWindow();
    // Needs the widgets from buildWindow. Adding the first tab makes Qt emit currentChanged, and
    // as nothing is connected at that point, building the pages does not start PageControl1Change.
    connectHandlers();
    // An error that escapes the load is reported, and the window is still made.
    runHandler([this] { FormCreate(); });
}

TForm1::~TForm1()
{
    // A newer window may have taken over the global; destroying an older one must not clear it
    // then.
    if (Form1 == this)
        Form1 = nullptr;
}

void TForm1::buildWindow()
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quorrin V1.2"));
    setFixedSize(619, 556);
    setFont(windowFont());
    setAutoFillBackground(true);
    setPalette(QPalette(palette().color(QPalette::Button)));

    Image1 = place<QLabel>(this, "Image1", 19, 1, 580, 100);
    Image1->setPixmap(QPixmap(QStringLiteral(":/banner.gif")));
    // The label takes the size of its picture here, so the 580 by 100 above is only a starting
    // size.
    Image1->adjustSize();

    auto* tabs = place<FixedTabWidget>(this, "PageControl1", 8, 104, 605, 424);
    // Four tabs of 150 pixels take 600 of the 605 available, so the row fits without the scroll
    // buttons and shortened captions that are switched off below. A fifth tab, or wider ones,
    // would not fit.
    tabs->setTabSize(QSize(150, 20));
    PageControl1 = tabs;
    PageControl1->setFont(windowFont());
    PageControl1->tabBar()->setExpanding(false);
    PageControl1->tabBar()->setUsesScrollButtons(false);
    PageControl1->tabBar()->setElideMode(Qt::ElideNone);

    lblweb = linkLabel(this, "lblweb", 10, 536, 74, 13, QStringLiteral("访问网站"));
    lblly = linkLabel(this, "lblly", 91, 536, 74, 13, QStringLiteral("问题反馈"));
    lbluserinfo = label(this, "lbluserinfo", 240, 536, 123, 13, QStringLiteral("用户名："), windowFont(), true);
    lbljf = label(this, "lbljf", 372, 537, 72, 13, QStringLiteral("积分："), windowFont(), true);
    // This link and the login link share a place (457 to 522 and 466 to 514 across), as do the
    // sign-out and registration links (529 to 599 and 531 to 583). Only one of each pair may be
    // visible at a time, which showSignedIn and showSignedOut see to.
    lbljfhl = linkLabel(this, "lbljfhl", 457, 536, 65, 13, QStringLiteral("积分换礼"));
    lbllogin = linkLabel(this, "lbllogin", 466, 538, 48, 13, QStringLiteral("登录"));
    lblexit = linkLabel(this, "lblexit", 529, 536, 70, 13, QStringLiteral("退出登录"));
    lblreg = linkLabel(this, "lblreg", 531, 537, 52, 13, QStringLiteral("注册"));
    // The window starts in the signed-out state, the same one that showSignedOut brings back.
    lbluserinfo->hide();
    lbljf->hide();
    lbljfhl->hide();
    lblexit->hide();

    // The order of these four calls fixes the tab indexes: 0 lookup, 1 purchases, 2 withdrawals, 3
    // search. PageControl1Change compares against 1 and 2, and the list's accessible name below is
    // read from tab 1, so a page inserted between them means changing those numbers too.
    buildLookupPage();
    buildPurchasesPage();
    buildWithdrawalsPage();
    buildSearchPage();
    PageControl1->setCurrentIndex(0);

    // Screen readers name each edit and list by the label that stands for it.
    const QList<std::pair<QWidget*, QLabel*>> named = {{bburl, Label1}, {Edit2, Label2}, {bbsearch, Label13}};
    for (const auto& [widget, caption] : named) {
        caption->setBuddy(widget);
        widget->setAccessibleName(spokenCaption(caption));
    }
    // The item's value labels by their captions, until a lookup adds values.
    const QList<std::pair<QLabel*, QLabel*>> details = {
        {lblname, Label3}, {lblprice, Label4}, {lblf, Label5}, {lbls, Label6}};
    for (const auto& [value, caption] : details)
        value->setAccessibleName(spokenCaption(caption));
    ListView1->setAccessibleName(PageControl1->tabText(1));
    // Its group box already goes by the box's title.
    ListView2->setAccessibleName(QStringLiteral("返款申请列表"));

    // The keyboard order: the tab control, then each page's controls in the
    // order of their parents and their own places.
    const QList<QWidget*> order = {PageControl1, Button3,    bburl,   Button1, ListView1, btnprev,
                                   btnnext,      btnrefresh, Edit2,   Button2, Button4,   ListView2,
                                   btnrefresh2,  bbsearch,   Button5, Button6};
    // Each call puts one widget right behind the one before it, so the chain must be built from
    // front to back; the 16 entries need 15 calls. A new control that takes the focus belongs in
    // the list at its place.
    for (int i = 1; i < order.size(); ++i)
        setTabOrder(order[i - 1], order[i]);
}

void TForm1::buildLookupPage()
{
    // Made without a parent because addTab hands the page over to the tab widget, which deletes it
    // with itself.
    TabSheet1 = new QWidget;
    TabSheet1->setObjectName(QStringLiteral("TabSheet1"));
    PageControl1->addTab(TabSheet1, QStringLiteral("选择要购买的淘宝宝贝"));

    GroupBox2 = groupBox(TabSheet1, "GroupBox2", 7, 12, 582, 173, QStringLiteral("先选宝贝"));
    Label1 = label(GroupBox2, "Label1", 44, 29, 260, 19, QStringLiteral("请粘贴您要购买的宝贝地址："), kaiFont(19));
    bburl = edit(GroupBox2, "bburl", 42, 66, 492, 28);
    Button1 = button(GroupBox2, "Button1", 180, 115, 216, 45, QStringLiteral("看看能省多少钱"), kaiFont(16));

    GroupBox1 = groupBox(TabSheet1, "GroupBox1", 4, 195, 586, 199, QStringLiteral("返款详情"));
    Label3 = label(GroupBox1, "Label3", 17, 30, 60, 13, QStringLiteral("宝贝名称："), windowFont());
    Label4 = label(GroupBox1, "Label4", 16, 61, 60, 13, QStringLiteral("宝贝价格："), windowFont());
    Label5 = label(GroupBox1, "Label5", 17, 92, 57, 13, QStringLiteral("可       返："), windowFont());
    Label6 = label(GroupBox1, "Label6", 18, 119, 57, 13, QStringLiteral("可       省："), windowFont());
    lblname = label(GroupBox1, "lblname", 78, 29, 3, 13, QString(), windowFont());
    lblprice = label(GroupBox1, "lblprice", 78, 59, 3, 13, QString(), windowFont());
    lblf = label(GroupBox1, "lblf", 78, 91, 3, 13, QString(), windowFont());
    lbls = label(GroupBox1, "lbls", 77, 119, 3, 13, QString(), windowFont());
    Button3 = button(GroupBox1, "Button3", 179, 136, 216, 45, QStringLiteral("点击使用返款链接购买"), kaiFont(16));
    // There is nothing to buy until an item has been looked up.
    Button3->setEnabled(false);
}

void TForm1::buildPurchasesPage()
{
    TabSheet2 = new QWidget;
    TabSheet2->setObjectName(QStringLiteral("TabSheet2"));
    PageControl1->addTab(TabSheet2, QStringLiteral("查看已购买的返款宝贝"));

    Label11 = redLabel(TabSheet2, "Label11", 5, 8, 570, 13,
                       QStringLiteral("温馨提示：您购买的宝贝只有最后确认收货后1小时才会在此显示，且只显示用本软件"
                                      "购买的可以返款的宝贝"));
    ListView1 = reportList(TabSheet2, "ListView1", 2, 27, 588, 326,
                           {{QStringLiteral("宝贝名称"), 340},
                            {QStringLiteral("可返比例"), 80},
                            {QStringLiteral("可返现金"), 80},
                            {QStringLiteral("是否已返"), 60}});
    Panel1 =
        panel(TabSheet2, "Panel1", 137, 151, 320, 56, QStringLiteral("正在读取您已经购买结束的宝贝列表，请稍候..."));
    lblpageinfo =
        label(TabSheet2, "lblpageinfo", 7, 366, 138, 13, QStringLiteral("共0条记录，第1页，共1页"), windowFont());
    btnprev = button(TabSheet2, "btnprev", 294, 364, 75, 25, QStringLiteral("上一页"), windowFont());
    btnnext = button(TabSheet2, "btnnext", 407, 363, 75, 25, QStringLiteral("下一页"), windowFont());
    btnrefresh = button(TabSheet2, "btnrefresh", 512, 363, 75, 25, QStringLiteral("刷新列表"), windowFont());
    // Matches the caption above, which starts at page 1 of 1: there is no page to turn to in
    // either direction.
    btnprev->setEnabled(false);
    btnnext->setEnabled(false);
}

void TForm1::buildWithdrawalsPage()
{
    TabSheet3 = new QWidget;
    TabSheet3->setObjectName(QStringLiteral("TabSheet3"));
    PageControl1->addTab(TabSheet3, QStringLiteral("提取返款现金到支付宝"));

    GroupBox4 = groupBox(TabSheet3, "GroupBox4", 9, 7, 581, 197, QStringLiteral("已返款记录"));
    ListView2 = reportList(
        GroupBox4, "ListView2", 11, 24, 559, 163,
        {{QStringLiteral("申请时间"), 350}, {QStringLiteral("提现金额"), 80}, {QStringLiteral("处理状态"), 80}});
    // The position counts from the group box, not from the page as for Panel1, because the list it
    // covers is inside the box.
    Panel2 = panel(GroupBox4, "Panel2", 126, 92, 320, 56, QStringLiteral("正在读取您的返款申请列表，请稍候..."));
    // Lies over the top edge of the group box, so it is made after it.
    btnrefresh2 = button(TabSheet3, "btnrefresh2", 504, 3, 75, 25, QStringLiteral("刷新列表"), windowFont());

    GroupBox3 = groupBox(TabSheet3, "GroupBox3", 3, 211, 586, 176, QStringLiteral("买完返款"));
    Label2 = label(GroupBox3, "Label2", 44, 29, 410, 19, QStringLiteral("您当前可提款：0元，请输入您的支付宝帐号："),
                   kaiFont(19));
    Edit2 = edit(GroupBox3, "Edit2", 43, 66, 488, 28);
    Button2 = button(GroupBox3, "Button2", 54, 115, 216, 45, QStringLiteral("申请提取返款"), kaiFont(16));
    Button4 = button(GroupBox3, "Button4", 296, 115, 216, 45, QStringLiteral("修改支付宝帐号"), kaiFont(16));
    Button4->setEnabled(false);
}

void TForm1::buildSearchPage()
{
    TabSheet4 = new QWidget;
    TabSheet4->setObjectName(QStringLiteral("TabSheet4"));
    PageControl1->addTab(TabSheet4, QStringLiteral("直接搜可返款的"));

    Label12 = redLabel(TabSheet4, "Label12", 13, 15, 516, 13,
                       QStringLiteral("若您没有找到您要购买的宝贝有可返款的，可试着在此处直接搜索，此处搜索结果全部"
                                      "为可返款的"));
    Label14 =
        redLabel(TabSheet4, "Label14", 13, 36, 468, 13,
                 QStringLiteral("搜索完查看宝贝详细页面的时候，可复制地址栏中的宝贝地址粘贴到要购买的宝贝地址处"));
    Label13 =
        label(TabSheet4, "Label13", 8, 79, 340, 19, QStringLiteral("请输入您要搜索的可返款的宝贝名称："), kaiFont(19));
    bbsearch = edit(TabSheet4, "bbsearch", 11, 120, 573, 28);
    Button5 = button(TabSheet4, "Button5", 56, 167, 216, 45, QStringLiteral("淘宝网搜索"), kaiFont(16));
    Button6 = button(TabSheet4, "Button6", 334, 168, 216, 45, QStringLiteral("淘宝商城搜索"), kaiFont(16));
}

void TForm1::connectHandlers()
{
    connectHandler(lblweb, &ClickLabel::clicked, this, [this] { lblwebClick(); });
    connectHandler(lblly, &ClickLabel::clicked, this, [this] { lbllyClick(); });
    connectHandler(lbljfhl, &ClickLabel::clicked, this, [this] { lbljfhlClick(); });
    connectHandler(lbllogin, &ClickLabel::clicked, this, [this] { lblloginClick(); });
    connectHandler(lblreg, &ClickLabel::clicked, this, [this] { lblregClick(); });
    connectHandler(lblexit, &ClickLabel::clicked, this, [this] { lblexitClick(); });
    connectHandler(bburl, &TEdit::clicked, this, [this] { bburlClick(); });
    // Enter in the address field looks the item up, as the button does (and
    // not while it is busy, when the button is disabled).
    connect(bburl, &QLineEdit::returnPressed, Button1, &QPushButton::click);
    // The account is taken when the edit is left, not at each keystroke. closeEvent calls the same
    // method for the case where the window closes first.
    connectHandler(Edit2, &TEdit::exited, this, [this] { Edit2Exit(); });
    connectHandler(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });
    connectHandler(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connectHandler(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connectHandler(btnprev, &QPushButton::clicked, this, [this] { btnprevClick(); });
    connectHandler(btnnext, &QPushButton::clicked, this, [this] { btnnextClick(); });
    connectHandler(btnrefresh, &QPushButton::clicked, this, [this] { btnrefreshClick(); });
    connectHandler(btnrefresh2, &QPushButton::clicked, this, [this] { btnrefresh2Click(); });
    connectHandler(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connectHandler(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connectHandler(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connectHandler(Button6, &QPushButton::clicked, this, [this] { Button6Click(); });
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // A typed account is taken as leaving the edit would take it, so closing
    // with the focus still in the edit does not drop it.
    if (focusWidget() == Edit2)
        Edit2Exit();
    // Becomes true only when FormClose returns normally. If an error escapes it, runHandler
    // reports the error, the assignment is skipped and the flag stays false.
    bool saved = false;
    runHandler([this, &saved] {
        FormClose();
        saved = true;
    });
    // Refusing the close keeps the window and its values, so the user can try again; closed() is
    // emitted only after a close that was accepted.
    if (!saved) {
        event->ignore();
        return;
    }
    event->accept();
    emit closed();
}

// Returns true without showing anything when the whole value can be written in the code page.
// Otherwise it lists the characters in one message and returns false, so a caller only has to
// stop. `what` is the field's name as the user reads it, put at the start of the message.
bool sendableInCodePage(QWidget* owner, const QString& what, const QString& value)
{
    const QString missing = codepage::missingCharacters(value);
    if (missing.isEmpty())
        return true;
    // Each character with its code, since some cannot be seen.
    QStringList named;
    // Going through UCS-4 lists a character outside the basic plane once, not as two surrogate
    // halves. The code is padded to at least four digits and longer ones are kept: E9 becomes
    // U+00E9, and 1F600 stays U+1F600.
    for (const char32_t codePoint : missing.toUcs4())
        named.append(QStringLiteral("“%1”（U+%2）")
                         .arg(QString::fromUcs4(&codePoint, 1),
                              QString::number(static_cast<uint>(codePoint), 16).toUpper().rightJustified(4, u'0')));
    messageBoxes().show(owner,
                        QStringLiteral("%1中有无法发送的字符：%2，请改用其它字符后再试。").arg(what, named.join(u'、')),
                        texts::kPromptCaption, BoxIcon::Warning);
    return false;
}

void TForm1::lblwebClick()
{
    // serviceRoot() is asked at each click and its result is used without a closing slash, so
    // every path added in these handlers begins with one.
    openInBrowser(serviceRoot() + QStringLiteral("/"), this);
}

void TForm1::lbllyClick()
{
    openInBrowser(serviceRoot() + QStringLiteral("/ly.aspx"), this);
}

void TForm1::lbljfhlClick()
{
    openInBrowser(serviceRoot() + QStringLiteral("/jfgift.aspx"), this);
}

void TForm1::lblloginClick()
{
    // The window owns the dialog, and the QPointer turns null by itself once the dialog is
    // destroyed. exec() returns only after the dialog has closed, by which time the window may be
    // gone too, so no member is used after it.
    frmlogin = new Tfrmlogin(this);
    frmlogin->exec();
}

void TForm1::lblregClick()
{
    frmreg = new Tfrmreg(this);
    frmreg->exec();
}

// Both account dialogs call this last, after they have filled in the name and points labels that
// it makes visible.
void TForm1::showSignedIn()
{
    lbluserinfo->show();
    lbljf->show();
    lbljfhl->show();
    lblexit->show();
    lblreg->hide();
    lbllogin->hide();
}

void TForm1::showSignedOut()
{
    lbluserinfo->hide();
    lbljf->hide();
    lbljfhl->hide();
    lblexit->hide();
    lblreg->show();
    lbllogin->show();
}

void TForm1::lblexitClick()
{
    // Signing out only swaps the labels. The client code and the account in Edit2 keep their
    // values, and no request is sent.
    showSignedOut();
}

void TForm1::bburlClick()
{
    // With the old address selected on a click, pasting a new one replaces it instead of adding to
    // it.
    bburl->selectAll();
}

void TForm1::PageControl1Change()
{
    const int page = PageControl1->currentIndex();
    // The list is fetched on the first visit and starts at page 1. While listloaded is false, each
    // return to the tab tries again; once it is true, switching tabs costs no request and the
    // refresh button is the way to get newer data.
    if (page == 1 && !listloaded) {
        curpage = 1;
        LoadPurchaseList();
        return;
    }
    // This list has a flag of its own, so loading one page does not mark the other as loaded. Tabs
    // 0 and 3 have nothing to fetch.
    if (page == 2 && !txloaded)
        LoadWithdrawalList();
}
