// The tab change: each list page loads when first selected, and again on
// the next selection until a load has got through all records of a reply.
#include "tests/pages/pagetest.h"

#include <QApplication>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <memory>

using namespace quorrin;
using namespace quorrin::pagetest;

namespace {
// Counts the events of one type that reach a widget.
class EventCounter final : public QObject {
public:
    EventCounter(QObject* watched, QEvent::Type type, int& count) : type_(type), count_(count)
    {
        watched->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == type_)
            ++count_;
        return false;
    }

private:
    QEvent::Type type_;
    int& count_;
};
}  // namespace

class TabsTest final : public PageTest {
    Q_OBJECT

private:
    void select(int page) { f->ui->tabs->setCurrentIndex(page); }
    QByteArray purchasesTarget() const
    {
        return "/softconn.aspx?action=getlist&code=" + f->window->session().clientCode().toLatin1() + "&page=1";
    }
    QByteArray withdrawalsTarget() const
    {
        return "/softconn.aspx?action=gettxlist&code=" + f->window->session().clientCode().toLatin1();
    }
    QByteArray page7Target() const
    {
        return "/softconn.aspx?action=getlist&code=" + f->window->session().clientCode().toLatin1() + "&page=7";
    }
    // Leaves the purchased items on page 7, as paging there would, by a load
    // of that page that fails; its request and its box are left out of what
    // the tests check.
    void leaveOnPage7()
    {
        f->service.enqueue(serverError());
        runHandler([this] { f->ui->purchasesPage->showPage(7); });
        f->boxes.boxes.clear();
    }
    // The targets sent, without those of leaveOnPage7().
    QList<QByteArray> sent() const
    {
        QList<QByteArray> out = targets(f->service);
        out.removeAll(page7Target());
        return out;
    }

private slots:
    void lookupAndSearchPagesSendNothing()
    {
        select(3);
        select(0);
        select(3);
        QCOMPARE(f->service.requests().size(), 0);
    }

    // How the first load of each list page ends, and whether the next
    // selection of the page loads it again.
    void firstLoad_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<bool>("reported");  // a box told of a failure or an error

        QTest::newRow("purchases complete") << 1 << QByteArray("a,1,2,1|1") << false << true << false;
        QTest::newRow("purchases count no number") << 1 << QByteArray("a,1,2,1|x") << false << true << true;
        QTest::newRow("purchases failed") << 1 << QByteArray() << true << false << true;
        QTest::newRow("purchases short record") << 1 << QByteArray("x|3") << false << false << true;
        QTest::newRow("withdrawals complete") << 2 << QByteArray("t,1,0|5") << false << true << false;
        QTest::newRow("withdrawals failed") << 2 << QByteArray() << true << false << true;
        QTest::newRow("withdrawals short record") << 2 << QByteArray("x|5") << false << false << true;
    }
    void firstLoad()
    {
        QFETCH(int, page);
        QFETCH(QByteArray, reply);
        QFETCH(bool, fails);
        QFETCH(bool, loaded);
        QFETCH(bool, reported);
        auto& w = *f->ui;
        const QByteArray target = page == 1 ? purchasesTarget() : withdrawalsTarget();
        const auto flag = [&] { return page == 1 ? w.purchasesPage->isLoaded() : w.withdrawalsPage->isLoaded(); };

        if (page == 1) {
            leaveOnPage7();
            QCOMPARE(w.purchasesPage->currentPage(), 7);
        }
        f->service.enqueue(fails ? serverError() : FakeService::ok(reply));
        select(page);
        QCOMPARE(sent(), QList<QByteArray>{target});
        QCOMPARE(flag(), loaded);
        if (page == 1)
            QCOMPARE(w.purchasesPage->currentPage(), 1);
        QCOMPARE(f->boxes.boxes.size(), reported ? 1 : 0);

        // Away and back: a load that did not get through all records is
        // made again, for the purchased items from page 1.
        if (page == 1) {
            leaveOnPage7();
            QCOMPARE(w.purchasesPage->currentPage(), 7);
        }
        select(0);
        f->service.enqueue(FakeService::ok(page == 1 ? "a,1,2,1|1" : "t,1,0|5"));
        select(page);
        QCOMPARE(sent().size(), loaded ? 1 : 2);
        QCOMPARE(sent().last(), target);
        QVERIFY(flag());

        // Once loaded, selecting the page sends nothing.
        const qsizetype before = f->service.requests().size();
        select(3);
        select(page);
        QCOMPARE(f->service.requests().size(), before);
    }

    // The two list pages keep flags of their own.
    void eachListHasItsOwnFlag()
    {
        f->service.enqueue(FakeService::ok("1"));
        select(1);
        f->service.enqueue(FakeService::ok("5"));
        select(2);
        select(1);
        select(2);
        QCOMPARE(targets(f->service), (QList<QByteArray>{purchasesTarget(), withdrawalsTarget()}));
        QVERIFY(f->ui->purchasesPage->isLoaded());
        QVERIFY(f->ui->withdrawalsPage->isLoaded());
    }

    // A tab change by mouse or by Ctrl+Tab leaves the focus on the tab strip:
    // no page's control is entered and left on the way, so the Alipay
    // account edit never takes the account a login offered.
    void tabChangeFocusesTheStrip_data()
    {
        QTest::addColumn<bool>("byMouse");
        QTest::newRow("mouse") << true;
        QTest::newRow("Ctrl+Tab") << false;
    }
    void tabChangeFocusesTheStrip()
    {
        QFETCH(bool, byMouse);
        auto& w = *f->ui;
        w.window.show();
        w.window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        QTabBar* strip = w.tabs->tabBar();
        int accountEditEntered = 0;
        EventCounter counter(w.alipayEdit, QEvent::FocusIn, accountEditEntered);
        w.session().offerAlipayAccount(QStringLiteral("acct-from-login"));
        w.addressEdit->setFocus();
        QTRY_VERIFY(w.addressEdit->hasFocus());

        f->service.enqueue(FakeService::ok("1"));
        f->service.enqueue(FakeService::ok("5"));
        for (int page = 1; page <= 3; ++page) {
            if (byMouse)
                QTest::mouseClick(strip, Qt::LeftButton, {}, strip->tabRect(page).center());
            else
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
            QCOMPARE(w.tabs->currentIndex(), page);
            QCOMPARE(QApplication::focusWidget(), strip);
        }
        QCOMPARE(accountEditEntered, 0);
        QCOMPARE(w.session().alipayAccount(), QString());
        QCOMPARE(w.alipayEdit->text(), QStringLiteral("acct-from-login"));
        QVERIFY(f->boxes.boxes.isEmpty());
    }
};

QTEST_MAIN(TabsTest)
#include "tst_tabs.moc"
