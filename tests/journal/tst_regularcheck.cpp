// The journal's regular check against the fake service, its clock and
// period given by the test: when it checks, what it tells after the first
// check and a day later, a failed check that tells nothing and is tried
// again, and a request made on the window's channel during a check.
#include "journal/regularcheck.h"
#include "channel/servicechannel.h"
#include "journal/journalstore.h"
#include "protocol/requests.h"
#include "session/session.h"
#include "tests/support/fakeservice.h"
#include "tests/support/memorysettingsstore.h"
#include "widgets/errorreport.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quorrin;

namespace {

const qint64 kDayMs = qint64(24) * 3600 * 1000;

JournalEntry entry(const QString& name, const QString& saving, const QDateTime& time, const QString& code)
{
    JournalEntry e;
    e.time = time;
    e.itemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=1");
    e.name = name;
    e.price = QStringLiteral("10.00元");
    e.ratio = QStringLiteral("5%");
    e.saving = saving;
    e.link = QStringLiteral("http://shop.test/") + name;
    e.clientCode = code;
    return e;
}

QList<QByteArray> targets(const FakeService& service)
{
    QList<QByteArray> out;
    for (const QByteArray& request : service.requests())
        out.append(request.mid(4, request.indexOf(" HTTP/") - 4));
    return out;
}

FakeService::Reply failure()
{
    return FakeService::raw("HTTP/1.1 500 Internal Server Error\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
}

}  // namespace

class RegularCheckTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir;
    std::unique_ptr<FakeService> service;
    std::unique_ptr<MemoryRegistry> registry;
    std::unique_ptr<Session> session;
    std::unique_ptr<JournalStore> store;
    QDateTime clock;  // the check's now

    QString code() const { return session->clientCode(); }

    std::unique_ptr<RegularCheck> regularCheck(qint64 periodMs)
    {
        RegularCheck::Timing timing;
        timing.now = [this] { return clock; };
        timing.periodMs = periodMs;
        return std::make_unique<RegularCheck>(*store, RegularCheck::Hooks{[this] { return code(); }, whenNoHandlerRuns},
                                              timing);
    }

    // Three purchases: A bought 3 days ago, B 20 days ago (overdue),
    // C 14 days and 12 hours ago (overdue a day later).
    void keepThree()
    {
        for (JournalEntry e :
             {entry(QStringLiteral("A"), QStringLiteral("0.63元"), clock.addDays(-3), code()),
              entry(QStringLiteral("B"), QStringLiteral("1.00元"), clock.addDays(-20), code()),
              entry(QStringLiteral("C"), QStringLiteral("2.00元"), clock.addSecs(-14 * 86400 - 43200), code())})
            QVERIFY(store->add(e));
    }

    bool credited(const QString& name) const
    {
        for (const JournalEntry& e : store->entries().value_or(QList<JournalEntry>()))
            if (e.name == name)
                return e.credited;
        return false;
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        service = std::make_unique<FakeService>();
        qputenv("QUORRIN_SERVICE_ROOT", service->root().toLatin1());
        registry = std::make_unique<MemoryRegistry>();
        session = std::make_unique<Session>(registry->factory());
        session->load();
        store = std::make_unique<JournalStore>(dir->filePath(QStringLiteral("journal.sqlite")));
        QVERIFY(store->open().usable);
        clock = QDateTime(QDate(2026, 12, 21), QTime(8, 0), Qt::UTC);
    }
    void cleanup()
    {
        store.reset();
        session.reset();
        service.reset();
        dir.reset();
    }

    // With no check before, the first comes at once: every list page and
    // the withdrawal history are read, the credited entry is written, and
    // the news names it with its rebate and the overdue entry; the history
    // is only remembered. A day later the next check tells only what
    // changed since: one more credited, one newly overdue, a withdrawal
    // newly processed.
    void tellsWhatChangedSinceTheLastCheck()
    {
        keepThree();
        auto n = regularCheck(kDayMs);
        QSignalSpy checked(n.get(), &RegularCheck::checked);
        service->enqueue(FakeService::ok("A,5%,0.63,1|x,1%,0.10,0|21"));
        service->enqueue(FakeService::ok("y,1%,0.10,0|21"));
        service->enqueue(FakeService::ok("2026-12-01 10:00,50,1|2026-12-10 09:00,20,0|12.5"));
        n->start();
        QVERIFY(checked.wait(10000));
        QCOMPARE(checked.first().first().toString(),
                 QStringLiteral("已记入：A，返款0.63元\n逾期未记入：B，可申请补记"));
        QCOMPARE(targets(*service),
                 (QList<QByteArray>{"/softconn.aspx?action=getlist&code=" + code().toLatin1() + "&page=1",
                                    "/softconn.aspx?action=getlist&code=" + code().toLatin1() + "&page=2",
                                    "/softconn.aspx?action=gettxlist&code=" + code().toLatin1()}));
        QVERIFY(credited(QStringLiteral("A")));
        QCOMPARE(n->lastCheck(), clock);
        QCOMPARE(n->cash(), QStringLiteral("12.5"));
        QVERIFY(n->nextCheckInMs() > kDayMs - 60000);

        // A day later (a second check object: the program was started again).
        n.reset();
        clock = clock.addDays(1);
        n = regularCheck(kDayMs);
        QSignalSpy again(n.get(), &RegularCheck::checked);
        service->enqueue(FakeService::ok("A,5%,0.63,1|B,5%,1.00,1|2"));
        service->enqueue(FakeService::ok("2026-12-01 10:00,50,1|2026-12-10 09:00,20,1|0"));
        n->start();
        QVERIFY(again.wait(10000));
        QCOMPARE(
            again.first().first().toString(),
            QStringLiteral("已记入：B，返款1.00元\n逾期未记入：C，可申请补记\n提现已处理：2026-12-10 09:00申请的20元"));
        QCOMPARE(n->cash(), QStringLiteral("0"));

        // Another day with nothing new: the check says nothing new.
        n.reset();
        clock = clock.addDays(1);
        n = regularCheck(kDayMs);
        QSignalSpy quiet(n.get(), &RegularCheck::checked);
        service->enqueue(FakeService::ok("A,5%,0.63,1|B,5%,1.00,1|2"));
        service->enqueue(FakeService::ok("2026-12-01 10:00,50,1|2026-12-10 09:00,20,1|0"));
        n->start();
        QVERIFY(quiet.wait(10000));
        QCOMPARE(quiet.first().first().toString(), QString());
    }

    // At start, a last check younger than the period waits for the rest of
    // it; nothing is sent meanwhile.
    // A purchase made under the code a login has since replaced is found
    // in the list of the account's code, which the check reads.
    void findsWhatALoginMoved()
    {
        const QString machine = QStringLiteral("403177077922");
        JournalEntry bought = entry(QStringLiteral("A"), QStringLiteral("0.63元"), clock.addDays(-3), machine);
        QVERIFY(store->add(bought));
        QVERIFY(store->addCodeChange({CodeChange::Kind::Login, clock.addDays(-1), machine, code()}));
        auto n = regularCheck(kDayMs);
        QSignalSpy checked(n.get(), &RegularCheck::checked);
        service->enqueue(FakeService::ok("A,5%,0.63,0|1"));
        service->enqueue(FakeService::ok("0"));
        n->start();
        QVERIFY(checked.wait(10000));
        QVERIFY(credited(QStringLiteral("A")));
        QCOMPARE(targets(*service).first(), "/softconn.aspx?action=getlist&code=" + code().toLatin1() + "&page=1");
    }

    void waitsForThePeriodAtStart()
    {
        QVERIFY(store->setOption(RegularCheck::kLastCheckOption.name,
                                 clock.addSecs(-2 * 3600).toString(Qt::ISODateWithMs)));
        auto n = regularCheck(kDayMs);
        n->start();
        QCoreApplication::processEvents();
        const int left = n->nextCheckInMs();
        QVERIFY2(left > 22 * 3600 * 1000 - 60000 && left <= 22 * 3600 * 1000 + 1000, qPrintable(QString::number(left)));
        QCOMPARE(service->requests().size(), 0);
        n->stop();
        QCOMPARE(n->nextCheckInMs(), -1);
    }

    // A check that fails, on the list's second page or on the history,
    // tells nothing and changes nothing; it is made again a period later.
    void failedCheckSaysNothingAndRetries_data()
    {
        QTest::addColumn<int>("failing");  // which of the three requests fails
        QTest::newRow("a list page") << 1;
        QTest::newRow("the history") << 2;
    }
    void failedCheckSaysNothingAndRetries()
    {
        QFETCH(int, failing);
        keepThree();
        const QList<QByteArray> replies = {"A,5%,0.63,1|21", "y,1%,0.10,0|21", "12.5"};
        for (int i = 0; i <= failing; ++i)
            service->enqueue(i == failing ? failure() : FakeService::ok(replies[i]));
        for (const QByteArray& reply : replies)  // for the retry
            service->enqueue(FakeService::ok(reply));
        auto n = regularCheck(50);  // a short period stands for a day
        QStringList events;
        connect(n.get(), &RegularCheck::checked, this, [&](const QString& news) { events << news; });
        connect(n.get(), &RegularCheck::checkEnded, this, [&](bool through) {
            if (through)
                return;
            // What the failure left: nothing written, the retry due.
            events << QStringLiteral("failed: credited %1, last check %2, next in a period %3")
                          .arg(credited(QStringLiteral("A")))
                          .arg(n->lastCheck().isValid())
                          .arg(n->nextCheckInMs() >= 0 && n->nextCheckInMs() <= 100);
            clock = clock.addMSecs(50);
        });
        n->start();
        QTRY_COMPARE_WITH_TIMEOUT(events.size(), 2, 10000);
        QCOMPARE(events, (QStringList{QStringLiteral("failed: credited 0, last check 0, next in a period 1"),
                                      QStringLiteral("已记入：A，返款0.63元\n逾期未记入：B，可申请补记")}));
        QCOMPARE(service->requests().size(), failing + 1 + 3);
        QVERIFY(credited(QStringLiteral("A")));
        QCOMPARE(n->lastCheck(), clock);
    }

    // A check that comes due while a handler runs (waiting in its own
    // nested loop) starts only once that handler has returned: it never
    // runs inside a handler's wait, which would go on only after it.
    void waitsForTheRunningHandler()
    {
        service->enqueue(FakeService::ok("0"));
        service->enqueue(FakeService::ok("0"));
        auto n = regularCheck(kDayMs);
        QSignalSpy ended(n.get(), &RegularCheck::checkEnded);
        qsizetype sentDuringTheHandler = -1;
        runHandler([&] {
            n->start();  // due at once
            // The handler's wait, until the check's timer has gone off in it.
            QTRY_COMPARE_WITH_TIMEOUT(n->nextCheckInMs(), -1, 5000);
            sentDuringTheHandler = service->requests().size() + ended.size();
        });
        QCOMPARE(sentDuringTheHandler, 0);
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 10000);
        QCOMPARE(ended.constFirst().constFirst().toBool(), true);
        QCOMPARE(service->requests().size(), 2);
    }

    // A request on the window's channel during the check's wait goes
    // through: the check has a channel of its own.
    void windowsRequestDuringCheck()
    {
        auto n = regularCheck(kDayMs);
        QSignalSpy checked(n.get(), &RegularCheck::checked);
        FakeService::Reply held = FakeService::ok("0");
        held.hold = true;
        service->enqueue(held);
        service->enqueue(FakeService::ok("手机,http://shop.test/l,12.50,5,0.63"));
        service->enqueue(FakeService::ok("0"));
        ServiceChannel windows;
        std::optional<QString> lookup;
        service->onRequest = [&](const QByteArray& request) {
            if (!request.contains("action=getlist"))
                return;
            QTimer::singleShot(0, [&] {
                lookup =
                    windows.request(protocol::lookupRequest(QStringLiteral("http://item.taobao.com/?id=1"), code()),
                                    ConnectionForm::OwnConnection);
                service->release();
            });
        };
        n->start();
        QVERIFY(checked.wait(10000));
        QCOMPARE(lookup, std::optional<QString>(QStringLiteral("手机,http://shop.test/l,12.50,5,0.63")));
    }

    // Watched items are looked up once a check, one at a time, with the
    // lookup button's request, after the lists; a reading is kept with the
    // check's write, a failed or empty reply is none. An item that falls
    // below its lowest seen, then further to its target, is told at each
    // level once.
    void looksUpWatchedItemsAndTellsOnce()
    {
        const QString cup = QStringLiteral("http://item.taobao.com/item.htm?id=42");
        const QString lamp = QStringLiteral("http://item.taobao.com/item.htm?id=43");
        // The user's own lookups of the cup over nine days: 10.00 after the rebate.
        QList<PriceReading> looked;
        for (const int daysAgo : {9, 5, 1}) {
            PriceReading r;
            r.time = clock.addDays(-daysAgo);
            r.itemId = QStringLiteral("42");
            r.itemAddress = cup;
            r.name = QStringLiteral("保温杯");
            r.priceFen = 1050;
            r.ratio = QStringLiteral("5");
            r.savingFen = 50;
            looked.append(r);
        }
        PriceReading lampReading = looked.first();
        lampReading.itemId = QStringLiteral("43");
        lampReading.itemAddress = lamp;
        looked.append(lampReading);
        QVERIFY(store->addReadings(looked));
        QVERIFY(store->watch({QStringLiteral("42"), cup, QStringLiteral("保温杯"), 930, false, {}, looked[2].id}));
        QVERIFY(
            store->watch({QStringLiteral("43"), lamp, QStringLiteral("台灯"), std::nullopt, false, {}, looked[3].id}));

        auto n = regularCheck(50);  // a short period stands for a day
        QStringList told;
        connect(n.get(), &RegularCheck::checked, this, [&](const QString& news) {
            told << news;
            clock = clock.addDays(1);
        });
        // Each day: the list, the history, the cup, the lamp.
        const QList<QByteArray> cupReplies = {
            "保温杯,http://shop.test/go,10.40,5,0.50",  // 9.90
            "保温杯,http://shop.test/go,9.90,5,0.50",   // 9.40: with 9.90, 1 % below the lowest seen
            "保温杯,http://shop.test/go,9.80,5,0.50",   // 9.30: at the target, once
            "保温杯,http://shop.test/go,9.80,5,0.50",   // 9.30: twice, and 1 % below 9.40
            "保温杯,http://shop.test/go,9.80,5,0.50"};  // told already
        const QList<FakeService::Reply> lampReplies = {FakeService::ok(""), failure(), FakeService::ok("台灯"),
                                                       FakeService::ok(""), FakeService::ok("")};
        for (qsizetype day = 0; day < cupReplies.size(); ++day) {
            service->enqueue(FakeService::ok("0"));
            service->enqueue(FakeService::ok("0"));
            service->enqueue(FakeService::ok(cupReplies[day]));
            service->enqueue(lampReplies[day]);
        }
        n->start();
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 5, 10000);
        n->stop();
        QCOMPARE(told, (QStringList{
                           QString(), QStringLiteral("降价提醒：保温杯 到手价9.40元，低于历史最低10.00元"), QString(),
                           QStringLiteral("降价提醒：保温杯 到手价9.30元，已达到目标价9.30元，低于历史最低9.40元"),
                           QString()}));
        const QByteArray codeBytes = code().toLatin1();
        const QList<QByteArray> sent = targets(*service);
        QCOMPARE(sent.size(), 20);
        QCOMPARE(
            sent.mid(0, 4),
            (QList<QByteArray>{"/softconn.aspx?action=getlist&code=" + codeBytes + "&page=1",
                               "/softconn.aspx?action=gettxlist&code=" + codeBytes,
                               "/softconn.aspx?action=getshopinfo&urlstr=" + cup.toLatin1() + "&code=" + codeBytes,
                               "/softconn.aspx?action=getshopinfo&urlstr=" + lamp.toLatin1() + "&code=" + codeBytes}));
        // The cup has its five readings more; the lamp's replies were none.
        QCOMPARE(store->readings({QStringLiteral("42")})->size(), 3 + 5);
        QCOMPARE(store->readings({QStringLiteral("43")})->size(), 1);
        const QList<WatchedItem> watched = *store->watchedItems();
        QCOMPARE(watched[0].lastSteppedId, store->readings({QStringLiteral("42")})->constLast().id);
        QVERIFY(watched[0].targetTold);
        QCOMPARE(watched[1].lastSteppedId, looked[3].id);
    }

    // Nothing is watched: no lookup is sent.
    void sendsNoLookupWithoutWatches()
    {
        service->enqueue(FakeService::ok("0"));
        service->enqueue(FakeService::ok("0"));
        auto n = regularCheck(kDayMs);
        QSignalSpy checked(n.get(), &RegularCheck::checked);
        n->start();
        QVERIFY(checked.wait(10000));
        QCOMPARE(service->requests().size(), 2);
    }
};

QTEST_MAIN(RegularCheckTest)
#include "tst_regularcheck.moc"
