// The main window: its layout, the link and account labels, the item address
// field, what start-up sends, and closing during a request.
#include "app/application.h"
#include "app/mainwindow.h"
#include "app/skin.h"
#include "protocol/address.h"
#include "channel/servicechannel.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "session/session.h"
#include "tests/support/window.h"

#include <QGroupBox>
#include <QImage>
#include <QScreen>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidget>

using namespace quorrin;

class MainWindowTest final : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first init, so the name is already set when the first window is built.
    void initTestCase() { QApplication::setApplicationName("Quorrin"); }
    void init() { fixture = std::make_unique<WindowFixture>(); }
    // The fixture has to go first: its own window would otherwise still exist when the count of
    // left-over windows is taken.
    void cleanup()
    {
        fixture.reset();
        QVERIFY(noWindowsLeft());
    }

    // Equal minimum and maximum sizes are what make the window fixed, so a maximize button would
    // have nothing to do and must be absent.
    void window()
    {
        MainWindow& w = *fixture->window;
        MainWindowControls& ui = *fixture->ui;
        QCOMPARE(w.windowTitle(), QStringLiteral("Quorrin V1.2"));
        QCOMPARE(w.size(), QSize(619, 556));
        QCOMPARE(w.minimumSize(), w.maximumSize());
        QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
        QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);
        QCOMPARE(ui.tabs->currentIndex(), 0);
        QCOMPARE(ui.tabs->count(), 4);
        const QStringList tabs = {QStringLiteral("选择要购买的淘宝宝贝"), QStringLiteral("查看已购买的返款宝贝"),
                                  QStringLiteral("提取返款现金到支付宝"), QStringLiteral("直接搜可返款的")};
        for (int i = 0; i < 4; ++i)
            QCOMPARE(ui.tabs->tabText(i), tabs[i]);
        QVERIFY(!ui.banner->pixmap().isNull());
        // A pixmap's size() counts device pixels, so 580 x 100 holds at scale factor 1;
        // bannerMatchesTheScreen works out the figure for a denser screen.
        QCOMPARE(ui.banner->pixmap().size(), QSize(580, 100));
    }

    void controls_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("parent");
        QTest::addColumn<QRect>("geometry");  // size 0 x 0: self-sizing, only the place is checked
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("shown");  // visible on its own page
        struct Row {
            const char* name;
            const char* parent;
            QRect geometry;
            const char16_t* text;
            bool enabled;
            bool shown;
        };
        const Row rows[] = {
            {"Image1", "Form1", {19, 1, 580, 100}, u"", true, true},
            {"PageControl1", "Form1", {8, 104, 605, 424}, u"", true, true},
            {"lblweb", "Form1", {10, 536, 74, 13}, u"访问网站", true, true},
            {"lblly", "Form1", {91, 536, 74, 13}, u"问题反馈", true, true},
            {"lbluserinfo", "Form1", {240, 536, 123, 13}, u"用户名：", true, false},
            {"lbljf", "Form1", {372, 537, 72, 13}, u"积分：", true, false},
            {"lbljfhl", "Form1", {457, 536, 65, 13}, u"积分换礼", true, false},
            {"lbllogin", "Form1", {466, 538, 48, 13}, u"登录", true, true},
            {"lblexit", "Form1", {529, 536, 70, 13}, u"退出登录", true, false},
            {"lblreg", "Form1", {531, 537, 52, 13}, u"注册", true, true},
            {"GroupBox2", "TabSheet1", {7, 12, 582, 173}, u"先选宝贝", true, true},
            {"Label1", "GroupBox2", {44, 29, 0, 0}, u"请粘贴您要购买的宝贝地址：", true, true},
            {"bburl", "GroupBox2", {42, 66, 492, 28}, u"", true, true},
            {"Button1", "GroupBox2", {180, 115, 216, 45}, u"看看能省多少钱", true, true},
            {"GroupBox1", "TabSheet1", {4, 195, 586, 199}, u"返款详情", true, true},
            {"Label3", "GroupBox1", {17, 30, 0, 0}, u"宝贝名称：", true, true},
            {"Label4", "GroupBox1", {16, 61, 0, 0}, u"宝贝价格：", true, true},
            {"Label5", "GroupBox1", {17, 92, 0, 0}, u"可       返：", true, true},
            {"Label6", "GroupBox1", {18, 119, 0, 0}, u"可       省：", true, true},
            {"lblname", "GroupBox1", {78, 29, 0, 0}, u"", true, true},
            {"lblprice", "GroupBox1", {78, 59, 0, 0}, u"", true, true},
            {"lblf", "GroupBox1", {78, 91, 0, 0}, u"", true, true},
            {"lbls", "GroupBox1", {77, 119, 0, 0}, u"", true, true},
            {"Button3", "GroupBox1", {179, 136, 216, 45}, u"点击使用返款链接购买", false, true},
            {"Label11",
             "TabSheet2",
             {5, 8, 0, 0},
             u"温馨提示：您购买的宝贝只有最后确认收货后1小时才会在此显示，且只显示用本软件购买的可以返款的宝贝",
             true,
             true},
            {"ListView1", "TabSheet2", {2, 27, 588, 326}, u"", true, true},
            {"Panel1", "TabSheet2", {137, 151, 320, 56}, u"正在读取您已经购买结束的宝贝列表，请稍候...", true, true},
            {"lblpageinfo", "TabSheet2", {7, 366, 0, 0}, u"共0条记录，第1页，共1页", true, true},
            {"btnprev", "TabSheet2", {294, 364, 75, 25}, u"上一页", false, true},
            {"btnnext", "TabSheet2", {407, 363, 75, 25}, u"下一页", false, true},
            {"btnrefresh", "TabSheet2", {512, 363, 75, 25}, u"刷新列表", true, true},
            {"btnexport", "TabSheet2", {200, 363, 75, 25}, u"导出", true, true},
            {"GroupBox4", "TabSheet3", {9, 7, 581, 197}, u"已返款记录", true, true},
            {"ListView2", "GroupBox4", {11, 24, 559, 163}, u"", true, true},
            {"Panel2", "GroupBox4", {126, 92, 320, 56}, u"正在读取您的返款申请列表，请稍候...", true, true},
            {"btnrefresh2", "TabSheet3", {504, 3, 75, 25}, u"刷新列表", true, true},
            {"btnexport2", "TabSheet3", {424, 3, 75, 25}, u"导出", true, true},
            {"GroupBox3", "TabSheet3", {3, 211, 586, 176}, u"买完返款", true, true},
            {"Label2", "GroupBox3", {44, 29, 0, 0}, u"您当前可提款：0元，请输入您的支付宝帐号：", true, true},
            {"Edit2", "GroupBox3", {43, 66, 488, 28}, u"", true, true},
            {"Button2", "GroupBox3", {54, 115, 216, 45}, u"申请提取返款", true, true},
            {"Button4", "GroupBox3", {296, 115, 216, 45}, u"修改支付宝帐号", false, true},
            {"Label12",
             "TabSheet4",
             {13, 15, 0, 0},
             u"若您没有找到您要购买的宝贝有可返款的，可试着在此处直接搜索，此处搜索结果全部为可返款的",
             true,
             true},
            {"Label14",
             "TabSheet4",
             {13, 36, 0, 0},
             u"搜索完查看宝贝详细页面的时候，可复制地址栏中的宝贝地址粘贴到要购买的宝贝地址处",
             true,
             true},
            {"Label13", "TabSheet4", {8, 79, 0, 0}, u"请输入您要搜索的可返款的宝贝名称：", true, true},
            {"bbsearch", "TabSheet4", {11, 120, 573, 28}, u"", true, true},
            {"Button5", "TabSheet4", {56, 167, 216, 45}, u"淘宝网搜索", true, true},
            {"Button6", "TabSheet4", {334, 168, 216, 45}, u"淘宝商城搜索", true, true},
        };
        for (const Row& r : rows)
            QTest::newRow(r.name) << QString::fromLatin1(r.name) << QString::fromLatin1(r.parent) << r.geometry
                                  << QString::fromUtf16(r.text) << r.enabled << r.shown;
    }
    void controls()
    {
        QFETCH(QString, name);
        QFETCH(QString, parent);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        QFETCH(bool, enabled);
        QFETCH(bool, shown);
        auto* w = fixture->window->findChild<QWidget*>(name);
        QVERIFY2(w, qPrintable(name));
        QCOMPARE(w->parentWidget()->objectName(), parent);
        if (geometry.width() == 0)
            QCOMPARE(w->pos(), geometry.topLeft());
        else
            QCOMPARE(w->geometry(), geometry);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            QCOMPARE(label->text(), text);
            if (name != "Image1")
                QCOMPARE(label->textFormat(), Qt::PlainText);
        } else if (auto* button = qobject_cast<QPushButton*>(w)) {
            QCOMPARE(button->text(), text);
            // No button is the default; each takes Enter while it has the
            // focus, as a dialog's buttons do.
            QVERIFY(!button->isDefault() && button->autoDefault());
        } else if (auto* box = qobject_cast<QGroupBox*>(w)) {
            QCOMPARE(box->title(), text);
        } else if (auto* edit = qobject_cast<QLineEdit*>(w)) {
            QCOMPARE(edit->text(), text);
        }
        QCOMPARE(w->isEnabled(), enabled);
        QCOMPARE(w->isVisibleTo(w->parentWidget()), shown);
    }

    void fonts()
    {
        MainWindow& w = *fixture->window;
        MainWindowControls& ui = *fixture->ui;
        // pixelSize() returns -1 for a font set in points, so these comparisons also hold the
        // sizes to pixels, which do not vary with the screen's resolution setting.
        QCOMPARE(w.font().pixelSize(), 11);
        // families() gives the names asked for, not the font the system found, so the test passes
        // on a machine that has neither typeface.
        QCOMPARE(w.font().families().first(), QStringLiteral("MS Sans Serif"));
        QCOMPARE(ui.addressCaption->font().pixelSize(), 19);
        QCOMPARE(ui.addressCaption->font().families().first(), QStringLiteral("楷体_GB2312"));
        QCOMPARE(ui.lookupButton->font().pixelSize(), 16);
        QCOMPARE(ui.addressEdit->font().pixelSize(), 16);
        QCOMPARE(ui.detailGroup->font().pixelSize(), 16);
        // Child widgets inherit a parent's font. The group is at 16 for its title, so the caption
        // inside needs its own 11 or it would grow with the group.
        QCOMPARE(ui.nameCaption->font().pixelSize(), 11);
        QVERIFY(ui.homeLink->font().underline());
        QCOMPARE(ui.homeLink->cursor().shape(), Qt::PointingHandCursor);
        QCOMPARE(ui.userLabel->cursor().shape(), Qt::ArrowCursor);
    }

    // Checks headings and widths as set, with the window still hidden. The widths add up to less
    // than the list: 340 + 80 + 80 + 60 = 560 of 588 for purchases, and 350 + 80 + 80 = 510 of 559
    // for the history.
    void lists()
    {
        MainWindowControls& ui = *fixture->ui;
        const QList<std::pair<QTreeWidget*, QList<std::pair<QString, int>>>> lists = {
            {ui.purchasesList,
             {{QStringLiteral("宝贝名称"), 340},
              {QStringLiteral("可返比例"), 80},
              {QStringLiteral("可返现金"), 80},
              {QStringLiteral("是否已返"), 60}}},
            {ui.historyList,
             {{QStringLiteral("申请时间"), 350}, {QStringLiteral("提现金额"), 80}, {QStringLiteral("处理状态"), 80}}},
        };
        for (const auto& [list, columns] : lists) {
            // Comparing the count first means an extra column in the list fails here; the loop
            // below only walks the expected ones.
            QCOMPARE(list->columnCount(), int(columns.size()));
            for (int i = 0; i < columns.size(); ++i) {
                QCOMPARE(list->headerItem()->text(i), columns[i].first);
                QCOMPARE(list->columnWidth(i), columns[i].second);
            }
        }
    }

    // The lists set their column widths without the header's resize signals
    // (so nothing lays out a hidden list at start-up): shown, each list's
    // header must still stand at its full height with the columns in place.
    void listsLaidOutWhenShown()
    {
        MainWindow& w = *fixture->window;
        MainWindowControls& ui = *fixture->ui;
        w.show();
        for (const auto& [list, page] : {std::pair{ui.purchasesList, 1}, std::pair{ui.historyList, 2}}) {
            ui.tabs->setCurrentIndex(page);
            // Layout after a page change may be finished by later events, so visibility and header
            // height are polled and not read once.
            QTRY_VERIFY(list->isVisible());
            QHeaderView* header = list->header();
            QTRY_COMPARE(header->height(), header->sizeHint().height());
            QVERIFY(header->height() > 0);
            // The second section must begin where the first column ends, at 340 for purchases and
            // 350 for the history. A header that missed the width change would still have it
            // elsewhere.
            QCOMPARE(header->sectionViewportPosition(1), list->columnWidth(0));
            // QRect::bottom() is top + height - 1, the last row inside the header, so the first
            // row of the viewport is one further down.
            QCOMPARE(list->viewport()->geometry().top(), header->geometry().bottom() + 1);
        }
    }

    void tabOrder()
    {
        MainWindow& w = *fixture->window;
        MainWindowControls& ui = *fixture->ui;
        // The keyboard order with nobody signed in, across the four pages and then the bottom
        // strip. The gifts and logout links are not listed, so the walk below passes over them.
        const QList<QWidget*> expected = {ui.tabs,         ui.purchaseButton,         ui.addressEdit,
                                          ui.lookupButton, ui.purchasesList,          ui.previousButton,
                                          ui.nextButton,   ui.purchasesRefreshButton, ui.purchasesExportButton,
                                          ui.alipayEdit,   ui.withdrawButton,         ui.changeAccountButton,
                                          ui.historyList,  ui.historyRefreshButton,   ui.historyExportButton,
                                          ui.wordsEdit,    ui.marketplaceButton,      ui.mallButton,
                                          ui.homeLink,     ui.feedbackLink,           ui.journalLink,
                                          ui.loginLink,    ui.registrationLink};
        // Following the focus chain from each control, the next one of the
        // list that comes up is the next in the keyboard order.
        const QSet<QWidget*> members(expected.cbegin(), expected.cend());
        // Qt's focus chain is a ring that also holds widgets not listed here, such as labels and
        // pages. The inner loop skips those; it ends because the starting control is itself a
        // member and comes round again at the latest. Hidden pages are covered too, which pressing
        // Tab could not do.
        for (int i = 1; i < expected.size(); ++i) {
            QWidget* next = expected[i - 1]->nextInFocusChain();
            while (!members.contains(next))
                next = next->nextInFocusChain();
            // Names are compared instead of pointers so that a failure prints which control came
            // up.
            QCOMPARE(next->objectName(), expected[i]->objectName());
        }
        // Walk the chain on the first page as a user pressing Tab would.
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ui.addressEdit->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return ui.addressEdit->hasFocus(); }));
        // A real key press is needed as well: Tab skips hidden and disabled controls, which the
        // chain above still contains.
        QTest::keyClick(&w, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(ui.lookupButton));
    }

    // The bottom strip's links by keyboard: reached with Tab after the
    // pages' controls, opened with Enter or Space, marked while focused.
    void stripLinksByKeyboard_data()
    {
        // A row gives the sign-in state its link needs, because the gifts and logout links are
        // shown only when signed in, and login and registration only when signed out.
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<QString>("link");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("opens");  // a service page, or what else happens
        QTest::newRow("home page, Enter") << false << "lblweb" << int(Qt::Key_Return) << "/";
        QTest::newRow("feedback, Space") << false << "lblly" << int(Qt::Key_Space) << "/ly.aspx";
        QTest::newRow("gifts, keypad Enter") << true << "lbljfhl" << int(Qt::Key_Enter) << "/jfgift.aspx";
        QTest::newRow("login, Space") << false << "lbllogin" << int(Qt::Key_Space) << "login dialog";
        QTest::newRow("registration, Enter") << false << "lblreg" << int(Qt::Key_Return) << "registration dialog";
        QTest::newRow("logout, Enter") << true << "lblexit" << int(Qt::Key_Return) << "signed out";
    }
    void stripLinksByKeyboard()
    {
        QFETCH(bool, signedIn);
        QFETCH(QString, link);
        QFETCH(int, key);
        QFETCH(QString, opens);
        MainWindow& w = *fixture->window;
        MainWindowControls& ui = *fixture->ui;
        if (signedIn)
            w.session().signIn(QStringLiteral("bob"), QStringLiteral("5"));
        // The last page is chosen because its mall button is the last stop before the strip, so
        // few Tab presses are needed.
        ui.tabs->setCurrentIndex(3);
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ui.mallButton->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return ui.mallButton->hasFocus(); }));
        auto* target = w.findChild<ClickLabel*>(link);
        // A click on a link takes no focus, as on a label.
        clickLink(ui.feedbackLink);
        QVERIFY(ui.mallButton->hasFocus());
        // The click on the feedback link opened a page of its own; without clearing the record,
        // the comparison at the end would find two addresses.
        fixture->browser.opened.clear();
        // Taken before the link has the focus, to compare with a second picture once it has.
        const QImage unfocused = target->grab().toImage();
        // Tab is sent to whichever widget has the focus at the time. From the mall button the
        // signed-out order is home, feedback, journal, login, registration, so login takes 4
        // presses and registration 5; the limit of 10 turns a link that cannot be reached into a
        // failure instead of an endless loop.
        for (int presses = 0; QApplication::focusWidget() != target; ++presses) {
            QVERIFY2(presses < 10, qPrintable(QApplication::focusWidget()->objectName()));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QVERIFY(target->grab().toImage() != unfocused);  // the focus mark shows
        QString dialog;
        // This must be set up before the key press: a modal dialog runs its own event loop, and
        // keyClick would not return until something closed it. Escape does so after the title has
        // been noted.
        if (opens.endsWith("dialog"))
            whenModal([&](QWidget* modal) {
                dialog = modal->windowTitle();
                QTest::keyClick(modal, Qt::Key_Escape);
            });
        // Qt reports the main Enter key as Key_Return and the keypad's as Key_Enter with the
        // keypad modifier, so that row sends the pair a real keyboard would.
        QTest::keyClick(target, static_cast<Qt::Key>(key), key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
        // The form of the opens column picks the check: a leading slash is a path under the
        // service root, the two dialog values compare the title noted above, and the remaining
        // value, signed out, looks at the session.
        if (opens.startsWith(u'/'))
            QCOMPARE(fixture->browser.opened, QList<QString>{fixture->service.root() + opens});
        else if (opens == "login dialog")
            QCOMPARE(dialog, QStringLiteral("用户登录"));
        else if (opens == "registration dialog")
            QCOMPARE(dialog, QStringLiteral("用户注册"));
        else
            QVERIFY(!w.session().isSignedIn());
    }

    // The tab strip shows a mark while it has the focus.
    void tabStripShowsItsFocus()
    {
        MainWindow& w = *fixture->window;
        MainWindowControls& ui = *fixture->ui;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // The focus is parked in the address field so that the first picture surely shows the
        // strip without its mark.
        ui.addressEdit->setFocus();
        QVERIFY(QTest::qWaitFor([&] { return ui.addressEdit->hasFocus(); }));
        const QImage unfocused = ui.tabs->tabBar()->grab().toImage();
        // The reason given is the one a Tab press carries; styles may draw a focus mark for
        // keyboard focus and leave it out for a mouse click.
        ui.tabs->tabBar()->setFocus(Qt::TabFocusReason);
        QVERIFY(QTest::qWaitFor([&] { return ui.tabs->tabBar()->hasFocus(); }));
        QVERIFY(ui.tabs->tabBar()->grab().toImage() != unfocused);
    }

    // The banner at its 580 x 100, from the picture drawn at twice the size
    // on a high-density screen (this also runs at scale factor 2).
    void bannerMatchesTheScreen()
    {
        MainWindowControls& ui = *fixture->ui;
        const QPixmap picture = ui.banner->pixmap();
        // Any ratio above 1 calls for the double picture, so a screen at 1.5 also expects 2, not
        // 1.5.
        const qreal expected = fixture->window->devicePixelRatioF() > 1 ? 2 : 1;
        QCOMPARE(picture.devicePixelRatio(), expected);
        // At ratio 2 the pixmap holds 1160 x 200 device pixels and still takes up 580 x 100 on the
        // layout, which the two lines below confirm.
        QCOMPARE(picture.size(), QSize(580, 100) * expected);
        QCOMPARE(picture.deviceIndependentSize(), QSizeF(580, 100));
        QCOMPARE(ui.banner->size(), QSize(580, 100));
    }

    // Where the window goes in a screen's available area: whole where it
    // fits, else against the top or left edge, never above or left of it.
    void placement_data()
    {
        QTest::addColumn<QRect>("available");
        QTest::addColumn<QSize>("frame");
        QTest::addColumn<QPoint>("placed");
        // Centring halves the spare room and rounds down: (1920 - 621) / 2 = 649 and (1040 - 580)
        // / 2 = 230.
        QTest::newRow("fits: centred") << QRect(0, 0, 1920, 1040) << QSize(621, 580) << QPoint(649, 230);
        // The area's own origin is added: 1920 + (1280 - 621) / 2 = 2249 and 28 + (996 - 580) / 2
        // = 236.
        QTest::newRow("second screen, panel on top")
            << QRect(1920, 28, 1280, 996) << QSize(621, 580) << QPoint(2249, 236);
        // Each direction is decided on its own. The width still fits, so x is (640 - 621) / 2 = 9,
        // while 580 does not fit in 500 and y stays at the top edge.
        QTest::newRow("1280 x 1024 at scale 2: too tall") << QRect(0, 0, 640, 500) << QSize(621, 580) << QPoint(9, 0);
        // Only 570 of the 580 needed is available, so the top edge, 30, wins over centring, which
        // would put the title bar partly under the panel.
        QTest::newRow("too tall under a top panel") << QRect(0, 30, 800, 570) << QSize(621, 580) << QPoint(89, 30);
        QTest::newRow("too small either way") << QRect(0, 0, 400, 300) << QSize(621, 580) << QPoint(0, 0);
    }
    void placement()
    {
        QFETCH(QRect, available);
        QFETCH(QSize, frame);
        QFETCH(QPoint, placed);
        // The frame starts at -500, -500, outside all the areas, so a result that depended on
        // where the window was before would not match.
        QCOMPARE(placedWithin(QRect(QPoint(-500, -500), frame), available), placed);
    }

    // Shown the way the program shows it (also run at scale factor 2, where
    // the offscreen screen has no room for the window).
    void shownWithinTheScreen()
    {
        MainWindow& w = *fixture->window;
        showMainWindow(w);
        // The frame's size and place are settled by the window system, so they are read only after
        // the window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect available = w.screen()->availableGeometry();
        const QRect frame = w.frameGeometry();
        // The top left corner must be inside at any screen size, since that keeps the title bar in
        // reach; the right and bottom edges are checked below only where the window fits.
        QVERIFY2(frame.top() >= available.top() && frame.left() >= available.left(),
                 qPrintable(QStringLiteral("frame at %1, %2").arg(frame.left()).arg(frame.top())));
        if (frame.height() <= available.height())
            QVERIFY(frame.bottom() <= available.bottom());
        if (frame.width() <= available.width())
            QVERIFY(frame.right() <= available.right());
    }

    void editsAreNamedByTheirLabels()
    {
        MainWindow& w = *fixture->window;
        MainWindowControls& ui = *fixture->ui;
        const QList<std::pair<QLineEdit*, QLabel*>> named = {
            {ui.addressEdit, ui.addressCaption}, {ui.alipayEdit, ui.amountLabel}, {ui.wordsEdit, ui.wordsCaption}};
        // A buddy ties the caption to its field, and the accessible name must be the caption
        // without its closing full-width colon. Changing the wording of one without the other
        // fails here.
        for (const auto& [edit, caption] : named) {
            QCOMPARE(caption->buddy(), edit);
            QCOMPARE(edit->accessibleName() + QStringLiteral("："), caption->text());
        }
        w.show();
        // Names need to be unique per page, not across the window: the refresh and export captions
        // appear on both the purchases and the withdrawals page.
        for (QWidget* page : QList<QWidget*>{ui.lookupPage, ui.purchasesPage, ui.withdrawalsPage, ui.searchPage})
            QVERIFY2(namesOnThePageAreUnique(page), qPrintable(page->objectName()));
    }

    void startUpSendsNothing()
    {
        // Waiting for exposure lets the show events run first; checked earlier, a request sent
        // from them would be missed.
        fixture->window->show();
        QVERIFY(QTest::qWaitForWindowExposed(fixture->window.get()));
        QCOMPARE(fixture->service.connections(), 0);
        QVERIFY(fixture->boxes.boxes.isEmpty());
    }

    void linkLabelsOpenServicePages_data()
    {
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("path");
        QTest::newRow("home") << "lblweb"
                              << "/";
        QTest::newRow("feedback") << "lblly"
                                  << "/ly.aspx";
        QTest::newRow("points gifts") << "lbljfhl"
                                      << "/jfgift.aspx";
    }
    // The address is handed to the browser and nothing goes over the service's own connection,
    // which is why the last check expects no connections.
    void linkLabelsOpenServicePages()
    {
        QFETCH(QString, label);
        QFETCH(QString, path);
        MainWindow& w = *fixture->window;
        w.show();
        // Signing in is needed for the points gifts row, whose link is hidden otherwise; the other
        // two links are there in either state.
        w.session().signIn(QStringLiteral("bob"), QStringLiteral("5"));
        auto* link = w.findChild<ClickLabel*>(label);
        QTest::mouseClick(link, Qt::LeftButton);
        QCOMPARE(fixture->browser.opened, QList<QString>{fixture->service.root() + path});
        QCOMPARE(fixture->service.connections(), 0);
    }

    // A browser that cannot take a page, at once or when its opener exits
    // with an error: the window says so and offers the address to copy.
    void noBrowserOffersTheAddress_data()
    {
        QTest::addColumn<QString>("control");
        // Left empty for the search rows: there the test takes whatever address was opened and
        // only requires the message box to offer the same one.
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("failsLater");
        QTest::newRow("home page, no browser") << "lblweb"
                                               << "/" << false;
        QTest::newRow("feedback, opener fails") << "lblly"
                                                << "/ly.aspx" << true;
        QTest::newRow("search, no browser") << "Button5"
                                            << "" << false;
        QTest::newRow("mall search, opener fails") << "Button6"
                                                   << "" << true;
    }
    void noBrowserOffersTheAddress()
    {
        QFETCH(QString, control);
        QFETCH(QString, address);
        QFETCH(bool, failsLater);
        MainWindow& w = *fixture->window;
        MainWindowControls& ui = *fixture->ui;
        w.show();
        // The two settings give the two kinds of failure. With failsLater false the browser
        // refuses at once; with it true the browser accepts the page and reports the error
        // afterwards.
        fixture->browser.canOpen = failsLater;
        fixture->browser.failsLater = failsLater;
        QWidget* target = w.findChild<QWidget*>(control);
        if (auto* button = qobject_cast<QPushButton*>(target)) {
            ui.tabs->setCurrentIndex(3);
            button->click();
        } else {
            QTest::mouseClick(target, Qt::LeftButton);
        }
        // The attempt is recorded even when the browser refuses it, which gives the address to
        // compare with the box.
        QCOMPARE(fixture->browser.opened.size(), 1);
        const QString opened = fixture->browser.opened[0];
        if (!address.isEmpty())
            QCOMPARE(opened, fixture->service.root() + address);
        // Polled because a late failure reaches the window only through the event loop, after the
        // click has returned.
        QTRY_COMPARE_WITH_TIMEOUT(fixture->boxes.boxes.size(), 1, 5000);
        const ShownBox& box = fixture->boxes.boxes[0];
        QCOMPARE(box.owner, QStringLiteral("Form1"));
        QCOMPARE(box.caption, QStringLiteral("提示信息"));
        QCOMPARE(box.icon, BoxIcon::Warning);
        // The text shows QUrl's readable form, in which percent escapes may be decoded. The
        // copyable address is therefore compared as a QUrl below and not against the text.
        QVERIFY(box.text.endsWith(u'\n' + QUrl(opened).toString()));
        QCOMPARE(QUrl(box.copyable), QUrl(opened));
    }

    // Every tab is 150 x 20, plain or skinned, and all four lie inside the
    // tab control.
    void tabSizes_data()
    {
        QTest::addColumn<bool>("skinned");
        QTest::newRow("plain") << false;
        QTest::newRow("skinned") << true;
    }
    void tabSizes()
    {
        QFETCH(bool, skinned);
        // The window from init was built without the skin, so it is replaced below; the skin has
        // to be in place before the new one is made.
        if (skinned)
            applySkin(*qApp);
        // The style sheet belongs to the application and would outlast this window. The guard
        // clears it even when a failed check returns early, so later tests see the plain look.
        const auto plain = qScopeGuard([] { qApp->setStyleSheet(QString()); });
        // Reset first, because make_unique alone would build the second fixture while the first
        // still existed.
        fixture.reset();
        fixture = std::make_unique<WindowFixture>();
        MainWindow& w = *fixture->window;
        MainWindowControls& ui = *fixture->ui;
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QTabBar* bar = ui.tabs->tabBar();
        // The tabs are measured again with each one selected in turn, since a style may draw the
        // selected tab larger: 4 selections by 4 tabs is 16 checks. At 150 wide the four take 600
        // of the control's 605.
        for (int i = 0; i < bar->count(); ++i) {
            ui.tabs->setCurrentIndex(i);
            for (int j = 0; j < bar->count(); ++j) {
                const QRect tab = bar->tabRect(j);
                QCOMPARE(tab.size(), QSize(150, 20));
                QVERIFY(ui.tabs->rect().contains(bar->mapTo(ui.tabs, tab.bottomRight())));
            }
        }
        ui.tabs->setCurrentIndex(0);
    }

    void accountLabels()
    {
        MainWindow& w = *fixture->window;
        MainWindowControls& ui = *fixture->ui;
        w.show();
        // Returns the names of the labels now on screen in a fixed order, so one comparison shows
        // both what appeared and what went away.
        auto shown = [&] {
            QStringList names;
            for (QWidget* l : QList<QWidget*>{ui.loginLink, ui.registrationLink, ui.userLabel, ui.pointsLabel,
                                              ui.giftsLink, ui.logoutLink})
                if (l->isVisible())
                    names << l->objectName();
            return names;
        };
        QCOMPARE(shown(), (QStringList{"lbllogin", "lblreg"}));
        // The name contains markup so that the text check at the end also proves it is kept as
        // typed.
        w.session().signIn(QStringLiteral("<b>bob</b>"), QStringLiteral("5"));
        QCOMPARE(shown(), (QStringList{"lbluserinfo", "lbljf", "lbljfhl", "lblexit"}));
        w.session().setClientCode(QStringLiteral("account-code"));
        ui.alipayEdit->setText("acct");
        QTest::mouseClick(ui.logoutLink, Qt::LeftButton);
        QCOMPARE(shown(), (QStringList{"lbllogin", "lblreg"}));
        // Logging out changes nothing else, and sends nothing.
        QCOMPARE(w.session().clientCode(), QStringLiteral("account-code"));
        QCOMPARE(ui.alipayEdit->text(), QStringLiteral("acct"));
        // The label is hidden after logout but keeps its old text; signing in is what fills it
        // again.
        QCOMPARE(ui.userLabel->text(), QStringLiteral("用户名：<b>bob</b>"));
        QCOMPARE(fixture->service.connections(), 0);
    }

    void clickInItemAddressSelectsAll()
    {
        MainWindow& w = *fixture->window;
        MainWindowControls& ui = *fixture->ui;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        ui.addressEdit->setText("http://item.taobao.com/item.htm?id=1");
        // A click in an ordinary line edit drops the selection and places the cursor, so the
        // second round would fail if the field selected its text only on gaining the focus.
        for (int round = 0; round < 2; ++round) {  // also when already selected
            QTest::mouseClick(ui.addressEdit, Qt::LeftButton, {}, QPoint(30, 10));
            QCOMPARE(ui.addressEdit->selectedText(), ui.addressEdit->text());
        }
    }

    void closeDuringRequestSavesAtOnceAndEndsAfterTheHandler()
    {
        MainWindow& w = *fixture->window;
        w.show();
        bool ended = false;
        connect(&w, &MainWindow::closed, this, [&] { whenNoHandlerRuns([&] { ended = true; }); });
        FakeService::Reply held = FakeService::ok("late");
        held.hold = true;
        fixture->service.enqueue(held);
        bool savedDuringWait = false;
        fixture->service.onRequest = [&](const QByteArray&) {
            QTimer::singleShot(0, this, [&] {
                w.session().setAlipayAccount(QStringLiteral("during"));
                QVERIFY(w.close());
                savedDuringWait = fixture->registry.keys["\\Software\\mervane"]["alipay"].text == "during";
                QVERIFY(!ended);
                fixture->service.release();
            });
        };
        std::optional<QString> reply;
        bool endedInsideHandler = true;
        runHandler([&] {
            reply = w.channel().request(protocol::serviceAddress("gettxlist", {{"code", w.session().clientCode()}}),
                                        ConnectionForm::OwnConnection);
            endedInsideHandler = ended;
        });
        QVERIFY(savedDuringWait);
        QCOMPARE(reply, std::optional<QString>("late"));
        QVERIFY(!endedInsideHandler);
        QVERIFY(ended);
    }

private:
    // Empty between tests. It owns the window and the controls, so pointers taken from it are good
    // only until cleanup, or until tabSizes replaces it.
    std::unique_ptr<WindowFixture> fixture;
};

// Supplies main() with the application object that widgets need. The moc output is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "tst_mainwindow.moc"
