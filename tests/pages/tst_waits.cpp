// A page handler whose window is destroyed while its reply waits ends
// quietly: it touches nothing of the window afterwards and shows no box.
#include "tests/pages/pagetest.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quorrin;
using namespace quorrin::pagetest;

class WaitsTest final : public PageTest {
    Q_OBJECT

private slots:
    void windowDestroyedDuringTheWait_data()
    {
        QTest::addColumn<QString>("button");
        QTest::newRow("lookup") << QStringLiteral("Button1");
        QTest::newRow("purchases") << QStringLiteral("btnrefresh");
        QTest::newRow("withdrawals") << QStringLiteral("btnrefresh2");
        QTest::newRow("withdrawal") << QStringLiteral("Button2");
        QTest::newRow("change of account") << QStringLiteral("Button4");
    }
    void windowDestroyedDuringTheWait()
    {
        QFETCH(QString, button);
        auto& w = *f->ui;
        w.addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=1"));
        w.alipayEdit->setText(QStringLiteral("a@b.cn"));
        // An amount to withdraw, and the change of account enabled, as a
        // history load brings them.
        f->service.enqueue(FakeService::ok("t,1,0|5"));
        w.historyRefreshButton->click();
        QCOMPARE(w.withdrawalsPage->withdrawable(), QStringLiteral("5"));
        QVERIFY(w.changeAccountButton->isEnabled());
        const qsizetype before = f->service.requests().size();

        FakeService::Reply held = FakeService::ok("n,L,1,2,3|5");
        held.hold = true;
        f->service.enqueue(held);
        f->service.onRequest = [this](const QByteArray&) { QTimer::singleShot(0, [this] { f->window.reset(); }); };
        const QPointer<QPushButton> b = w.window.findChild<QPushButton*>(button);
        b->click();

        QVERIFY(!f->window);
        QVERIFY(!b);
        QCOMPARE(f->service.requests().size() - before, 1);
        QVERIFY(f->boxes.boxes.isEmpty());
    }
};

QTEST_MAIN(WaitsTest)
#include "tst_waits.moc"
