// A page handler whose window is destroyed while its reply waits ends
// quietly: it touches nothing of the window afterwards and shows no box. One
// whose window is closed (hidden, its settings saved) shows no failure box
// either, and the program's end waits for it.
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

    // Closed during a request that then fails: no lone "网络连接失败…" box
    // after the window has gone from the screen, and what waits for no
    // handler to run (the program's end) runs once the handler has returned.
    void windowClosedDuringTheWait_data() { windowDestroyedDuringTheWait_data(); }
    void windowClosedDuringTheWait()
    {
        QFETCH(QString, button);
        auto& w = *f->ui;
        w.window.show();
        w.addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=1"));
        w.alipayEdit->setText(QStringLiteral("a@b.cn"));
        f->service.enqueue(FakeService::ok("t,1,0|5"));
        w.historyRefreshButton->click();
        QCOMPARE(w.withdrawalsPage->withdrawable(), QStringLiteral("5"));
        const qsizetype before = f->service.requests().size();

        bool handlerReturned = false;
        bool endedAfterTheHandler = false;
        connect(&w.window, &MainWindow::closed, this,
                [&] { whenNoHandlerRuns([&] { endedAfterTheHandler = handlerReturned; }); });
        f->service.enqueue(serverError());
        f->service.onRequest = [this](const QByteArray&) { QVERIFY(f->window->close()); };
        QPushButton* b = w.window.findChild<QPushButton*>(button);
        runHandler([&] {
            b->click();
            handlerReturned = true;
        });
        f->service.onRequest = nullptr;

        QVERIFY(!w.window.isVisible());
        QCOMPARE(f->service.requests().size() - before, 1);
        QVERIFY2(f->boxes.boxes.isEmpty(), qPrintable(shownBoxes(f->boxes).join(u'\n')));
        QTRY_VERIFY(endedAfterTheHandler);
    }
};

QTEST_MAIN(WaitsTest)
#include "tst_waits.moc"
