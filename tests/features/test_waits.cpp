// A page handler whose window is destroyed while its reply waits ends
// quietly: it touches nothing of the window afterwards and shows no box.
#include "tests/features/pagetest.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace pagetest;

// One body serves five buttons, so the fields are filled once for all of them and the rows differ
// only in the button clicked.
class TestWaits final : public PageTest {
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
        TForm1& w = *f->window;
        w.bburl->setText(QStringLiteral("http://item.taobao.com/item.htm?id=1"));
        w.Edit2->setText(QStringLiteral("a@b.cn"));
        w.cashable = QStringLiteral("5");
        w.Button4->setEnabled(true);

        FakeService::Reply held = FakeService::ok("n,L,1,2,3|5");
        held.hold = true;
        f->service.enqueue(held);
        // The zero timer destroys the window from the event loop, once the service's callback has
        // returned, while click() below is still waiting for the held reply.
        f->service.onRequest = [this](const QByteArray&) { QTimer::singleShot(0, [this] { f->window.reset(); }); };
        // The button goes with the window, so it is watched through a QPointer; after the click w
        // refers to a destroyed window and must not be used.
        const QPointer<QPushButton> b = w.findChild<QPushButton*>(button);
        b->click();

        QVERIFY(!f->window);
        QVERIFY(!b);
        // Exactly one: nothing more may be sent after the window is gone.
        QCOMPARE(f->service.requests().size(), 1);
        QVERIFY(f->boxes.boxes.isEmpty());
    }
};

QTEST_MAIN(TestWaits)
#include "test_waits.moc"
