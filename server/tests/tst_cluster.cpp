// Three service instances behind nginx on one PostgreSQL, started by
// scripts/cluster on 127.0.0.1. Clients' requests go through nginx and an
// operator credits purchases straight into the database, while one instance
// is killed and PostgreSQL is restarted; then the books are checked.

#include "books.h"
#include "rawhttp.h"
#include "store.h"
#include "storetext.h"
#include "testdatabase.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <atomic>
#include <cstdio>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

using namespace quorrin;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kCodes = 6;

QByteArray codeOf(int n)
{
    return "7700000000" + QByteArray::number(10 + n);
}

// The cluster's folder and its scripts/cluster commands.
class Cluster final {
public:
    // serveArgs: the instances' extra options. By default the per-client
    // limits are off: the load comes from this one address, far above a
    // person's rates.
    explicit Cluster(const QString& serveArgs = QStringLiteral("--limits off")) : serveArgs_(serveArgs) {}

    // Runs a command; what it printed is kept for a failure's message.
    bool run(const QStringList& args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORRIN_CLUSTER_SERVE_ARGS"), serveArgs_);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(QUORRIN_CLUSTER_SCRIPT), QStringList{args.first(), dir_.path()} + args.mid(1));
        const bool finished = p.waitForFinished(120'000);
        said_ = p.readAllStandardOutput() + p.readAllStandardError();
        if (!finished)
            said_ += "(still running after 120 s)";
        else if (p.exitStatus() != QProcess::NormalExit)
            said_ += "(ended by signal " + QByteArray::number(p.exitCode()) + ")";
        else if (p.exitCode() != 0)
            said_ += "(exit " + QByteArray::number(p.exitCode()) + ")";
        else
            return true;
        said_ = args.join(QLatin1Char(' ')).toUtf8() + ": " + said_;
        std::fputs(said_.constData(), stderr);
        return false;
    }
    const QByteArray& said() const { return said_; }
    QString value(const QString& key) const
    {
        QFile env(dir_.filePath(QStringLiteral("cluster.env")));
        if (!env.open(QIODevice::ReadOnly))
            return {};
        QString found;
        for (const QByteArray& line : env.readAll().split('\n'))
            if (line.startsWith(key.toLatin1() + '='))
                found = QString::fromUtf8(line.mid(key.size() + 1));
        return found;
    }
    quint16 port(const QString& key) const { return static_cast<quint16>(QUrl(value(key)).port()); }
    QByteArray log(const QString& name) const
    {
        QFile f(dir_.filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private:
    QString serveArgs_;
    QTemporaryDir dir_;
    QByteArray said_;
};

// A request through nginx; nginx keeps a client's connection unless told not to.
RawReply through(quint16 port, const QByteArray& target)
{
    return rawGet(port, target, "Connection: close\r\n");
}

}  // namespace

class ClusterTest final : public QObject {
    Q_OBJECT

private slots:
    void killAndRestartUnderLoad()
    {
        Cluster cluster;
        const auto stop = qScopeGuard([&] { cluster.run({QStringLiteral("stop")}); });
        QVERIFY2(cluster.run({QStringLiteral("start"), QStringLiteral(QUORRIN_SERVICE_BIN)}),
                 cluster.said().constData());
        const quint16 nginx = cluster.port(QStringLiteral("NGINX"));
        const QString db = cluster.value(QStringLiteral("DB"));
        QVERIFY(nginx != 0 && !db.isEmpty());

        // Requests began after this moment must all succeed.
        std::atomic<Clock::rep> recoveredAt{Clock::time_point::max().time_since_epoch().count()};
        std::atomic<bool> stopLoad{false};
        std::atomic<int> requests{0}, requestsAfter{0}, filed{0}, changesRefusedAfter{0};
        std::mutex lock;
        QStringList failedBefore, failedAfter;
        const auto note = [&](Clock::time_point began, const QByteArray& what, int status) {
            const bool after = began.time_since_epoch().count() > recoveredAt;
            ++requests;
            if (after)
                ++requestsAfter;
            // Every request has an answer that is not an error; only those
            // in flight while an instance or the database went away may fail.
            if (status == 200 || status == 302)
                return;
            // But nginx tries the killed instance again once its fail time
            // is over, and a change is never passed on to another (it may
            // have been carried out): its client is told 502, and nothing
            // was done, as the books below check. Reads are passed on.
            const bool isRead = what.contains("action=getlist") || what.contains("action=gettxlist") ||
                                what.contains("action=getshopinfo");
            if (after && status == 502 && !isRead) {
                ++changesRefusedAfter;
                return;
            }
            const std::lock_guard<std::mutex> guard(lock);
            (after ? failedAfter : failedBefore) << QStringLiteral("%1 %2").arg(status).arg(QString::fromLatin1(what));
        };

        std::vector<std::thread> threads;
        // Clients: each of its own code, every kind of request.
        for (int t = 0; t < kCodes; ++t)
            threads.emplace_back([&, t] {
                const QByteArray code = codeOf(t);
                for (int n = 0; !stopLoad; ++n) {
                    const Clock::time_point began = Clock::now();
                    QByteArray target;
                    RawReply r;
                    switch (n % 7) {
                        case 0:
                            target = "/softconn.aspx?action=getlist&code=" + code + "&page=1";
                            break;
                        case 1:
                            target = "/softconn.aspx?action=gettxlist&code=" + code;
                            break;
                        case 2:
                            target = "/softconn.aspx?action=tixian&mail=pay@example.cn&code=" + code;
                            break;
                        case 3:
                            target =
                                "/softconn.aspx?action=getshopinfo&urlstr=http://item.taobao.com/"
                                "item.htm?id=10002&code=" +
                                code;
                            break;
                        case 4:
                            target = "/go?item=10003&code=" + code;
                            break;
                        case 5:
                            target = "/softconn.aspx?action=editmail&mail=pay@example.cn&code=" + code;
                            break;
                        default:
                            target = "/softconn.aspx?action=getlist&code=" + code + "&page=2";
                    }
                    r = through(nginx, target);
                    if (n % 7 == 2 && r.body == "1")
                        ++filed;
                    note(began, target, r.status);
                }
            });
        // The operator: credits, as the command line makes them, on every code.
        std::atomic<int> credited{0}, creditsFailed{0};
        for (int t = 0; t < 2; ++t)
            threads.emplace_back([&, t] {
                Store store(u8(db));
                const std::optional<Item> item = store.item("10001");
                for (int n = t; !stopLoad && item; n += 2) {
                    try {
                        store.addPurchase(u8(QString::fromLatin1(codeOf(n % kCodes))), *item, 100 + n % 13);
                        ++credited;
                    } catch (const StoreError&) {
                        ++creditsFailed;
                    }
                }
            });
        const auto joinLoad = [&] {
            stopLoad = true;
            for (std::thread& t : threads)
                if (t.joinable())
                    t.join();
        };
        const auto joinOnExit = qScopeGuard(joinLoad);

        QVERIFY(QTest::qWaitFor([&] { return requests > 600; }, 60'000));
        QVERIFY2(cluster.run({QStringLiteral("kill"), QStringLiteral("2")}), cluster.said().constData());
        const int atKill = requests;
        QVERIFY(QTest::qWaitFor([&] { return requests > atKill + 600; }, 60'000));
        QVERIFY2(cluster.run({QStringLiteral("restart-db")}), cluster.said().constData());
        recoveredAt = Clock::now().time_since_epoch().count();
        QVERIFY(QTest::qWaitFor([&] { return requestsAfter > 1500 && credited > 200; }, 60'000));
        joinLoad();
        qInfo(
            "%d requests through nginx, %d withdrawals filed, %d credits (%d failed); failed before recovery: %lld; "
            "changes sent to the killed instance after it: %d",
            requests.load(), filed.load(), credited.load(), creditsFailed.load(),
            static_cast<long long>(failedBefore.size()), changesRefusedAfter.load());
        QVERIFY2(failedAfter.isEmpty(), qPrintable(failedAfter.mid(0, 20).join(QLatin1Char('\n'))));
        for (const QString& failure : failedBefore)
            QVERIFY2(failure.startsWith(QLatin1Char('0')) || failure.startsWith(QLatin1Char('5')), qPrintable(failure));

        // The books, straight from the database.
        QSqlDatabase d = addTestDatabase(db, QStringLiteral("books"));
        const auto removeBooks = qScopeGuard([&] {
            d = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("books"));
        });
        QVERIFY(d.open());
        const QString problems = checkBooks(d);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));

        // Every credit the operator was told of is there; one that failed may be too.
        Store store(u8(db));
        int purchases = 0;
        for (int c = 0; c < kCodes; ++c)
            purchases += store.purchaseCount(u8(QString::fromLatin1(codeOf(c))));
        QVERIFY(purchases >= credited && purchases <= credited + creditsFailed);
        const std::vector<Withdrawal> withdrawals = store.allWithdrawals();
        QVERIFY(int(withdrawals.size()) >= filed);

        // Two operators marking every withdrawal processed at once: each is
        // processed exactly once.
        std::atomic<int> paid{0}, already{0};
        std::vector<std::thread> operators;
        for (int t = 0; t < 2; ++t)
            operators.emplace_back([&] {
                Store mine(u8(db));
                for (const Withdrawal& w : withdrawals)
                    switch (mine.pay(w.id)) {
                        case Store::PayResult::Paid:
                            ++paid;
                            break;
                        case Store::PayResult::AlreadyPaid:
                            ++already;
                            break;
                        case Store::PayResult::NotFound:
                            break;
                    }
            });
        for (std::thread& t : operators)
            t.join();
        QCOMPARE(paid.load(), int(withdrawals.size()));
        QCOMPARE(already.load(), int(withdrawals.size()));

        // The killed instance started again takes its share again.
        QVERIFY2(cluster.run({QStringLiteral("revive"), QStringLiteral("2")}),
                 (cluster.said() + cluster.log(QStringLiteral("instance-2.log"))).constData());
        const qsizetype logged = cluster.log(QStringLiteral("instance-2.log")).count("softconn");
        QVERIFY2(
            QTest::qWaitFor(
                [&] {
                    const RawReply r = through(nginx, "/softconn.aspx?action=gettxlist&code=" + codeOf(0));
                    return r.status == 200 && cluster.log(QStringLiteral("instance-2.log")).count("softconn") > logged;
                },
                30'000),
            (cluster.log(QStringLiteral("cluster.env")) + cluster.log(QStringLiteral("instance-2.log")).right(2000) +
             cluster.log(QStringLiteral("nginx/error.log")).right(2000))
                .constData());
    }

    // Each instance in turn is stopped with SIGTERM and started again while
    // clients file withdrawals through nginx: taken out of nginx first, or
    // stopped under traffic. No withdrawal of a credited code is ever
    // answered "0" (a withdrawal sent twice), and the database holds exactly
    // those answered "1". Taken out first, every request is answered; stopped
    // under traffic, a withdrawal nginx could not hand over fails (502), and
    // is not sent again elsewhere.
    void rollingRestartLosesNoReply_data()
    {
        QTest::addColumn<bool>("takenOut");
        QTest::newRow("taken out of nginx first") << true;
        QTest::newRow("stopped under traffic") << false;
    }
    void rollingRestartLosesNoReply()
    {
        QFETCH(bool, takenOut);
        Cluster cluster;
        const auto stop = qScopeGuard([&] { cluster.run({QStringLiteral("stop")}); });
        QVERIFY2(cluster.run({QStringLiteral("start"), QStringLiteral(QUORRIN_SERVICE_BIN)}),
                 cluster.said().constData());
        const quint16 nginx = cluster.port(QStringLiteral("NGINX"));
        const QString db = cluster.value(QStringLiteral("DB"));
        std::atomic<bool> stopLoad{false};
        std::atomic<int> requests{0}, filed{0}, unsent{0};
        std::mutex lock;
        QStringList failed;
        std::vector<std::thread> threads;
        for (int t = 0; t < kCodes; ++t)
            threads.emplace_back([&, t] {
                Store store(u8(db));
                const std::optional<Item> item = store.item("10001");
                const QByteArray code = "7800000000" + QByteArray::number(10 + t);
                for (int n = 0; !stopLoad && item; ++n) {
                    // A credit, so that the withdrawal has something to take.
                    if (n % 2 == 0)
                        store.addPurchase(u8(QString::fromLatin1(code)), *item, 100);
                    const QByteArray target = n % 2 == 0
                                                  ? "/softconn.aspx?action=tixian&mail=pay@example.cn&code=" + code
                                                  : "/softconn.aspx?action=gettxlist&code=" + code;
                    const RawReply r = through(nginx, target);
                    ++requests;
                    if (n % 2 == 0 && r.status == 200 && r.body == "1")
                        ++filed;
                    else if (n % 2 == 0 && r.status == 502 && !takenOut)
                        ++unsent;
                    else if (r.status != 200 || (n % 2 == 0 && r.body != "1")) {
                        const std::lock_guard<std::mutex> guard(lock);
                        failed << QStringLiteral("%1 %2: %3")
                                      .arg(r.status)
                                      .arg(QString::fromLatin1(target), QString::fromUtf8(r.body.left(40)));
                    }
                }
            });
        const auto joinLoad = [&] {
            stopLoad = true;
            for (std::thread& t : threads)
                if (t.joinable())
                    t.join();
        };
        const auto joinOnExit = qScopeGuard(joinLoad);
        for (const char* n : {"1", "2", "3"}) {
            const int before = requests;
            QVERIFY(QTest::qWaitFor([&] { return requests > before + 200; }, 60'000));
            if (takenOut) {
                QVERIFY2(cluster.run({QStringLiteral("restart"), QLatin1String(n)}), cluster.said().constData());
            } else {
                QVERIFY2(cluster.run({QStringLiteral("kill"), QLatin1String(n), QStringLiteral("TERM")}),
                         cluster.said().constData());
                QVERIFY2(cluster.run({QStringLiteral("revive"), QLatin1String(n)}), cluster.said().constData());
            }
            // The next step only once nginx has this instance back (after its
            // fail_timeout): an operator goes on as soon as it serves again.
            const QString log = QStringLiteral("instance-%1.log").arg(QLatin1String(n));
            QVERIFY(QTest::qWaitFor([&] { return cluster.log(log).contains("softconn"); }, 30'000));
        }
        const int afterAll = requests;
        QVERIFY(QTest::qWaitFor([&] { return requests > afterAll + 200; }, 60'000));
        joinLoad();
        qInfo(
            "rolling restart of 3 instances under %d requests through nginx: %d withdrawals filed, %d not handed over",
            requests.load(), filed.load(), unsent.load());
        QVERIFY2(failed.isEmpty(), qPrintable(failed.mid(0, 20).join(QLatin1Char('\n'))));
        // Each instance stopped by draining, not by force.
        for (const char* n : {"1", "2", "3"})
            QVERIFY2(cluster.log(QStringLiteral("instance-%1.log.before").arg(QLatin1String(n))).contains("stopped"),
                     n);

        QSqlDatabase d = addTestDatabase(db, QStringLiteral("rolling"));
        const auto removeBooks = qScopeGuard([&] {
            d = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("rolling"));
        });
        QVERIFY(d.open());
        const QString problems = checkBooks(d);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));
        QCOMPARE(int(Store(u8(db)).allWithdrawals().size()), filed.load());
    }

    // One instance frozen (SIGSTOP): reads through nginx leave it for another
    // and are answered; a withdrawal nginx handed it fails with 504, and is
    // not carried out when the instance resumes, as its client was told it
    // failed.
    void frozenInstanceIsLeftAndChangesNothing()
    {
        Cluster cluster;
        const auto stop = qScopeGuard([&] { cluster.run({QStringLiteral("stop")}); });
        QVERIFY2(cluster.run({QStringLiteral("start"), QStringLiteral(QUORRIN_SERVICE_BIN)}),
                 cluster.said().constData());
        const quint16 nginx = cluster.port(QStringLiteral("NGINX"));
        Store store(u8(cluster.value(QStringLiteral("DB"))));
        const Item item = *store.item("10001");
        QVERIFY2(cluster.run({QStringLiteral("kill"), QStringLiteral("2"), QStringLiteral("STOP")}),
                 cluster.said().constData());
        auto resume = qScopeGuard([&] {
            cluster.run({QStringLiteral("kill"), QStringLiteral("2"), QStringLiteral("CONT")});
        });
        // Reads, from several clients at once, until each instance has had its turn.
        std::atomic<int> reads{0};
        QStringList failedReads;
        std::mutex lock;
        std::vector<std::thread> readers;
        for (int t = 0; t < 6; ++t)
            readers.emplace_back([&, t] {
                for (int n = 0; n < 4; ++n) {
                    const RawReply r = through(nginx, "/softconn.aspx?action=gettxlist&code=" + codeOf(t));
                    ++reads;
                    if (r.status != 200) {
                        const std::lock_guard<std::mutex> guard(lock);
                        failedReads << QString::number(r.status);
                    }
                }
            });
        // Withdrawals, each of a code of its own, until one was handed to the frozen instance.
        QList<QByteArray> timedOut;
        for (int i = 0; i < 40 && timedOut.isEmpty(); ++i) {
            const QByteArray code = "79000000" + QByteArray::number(1000 + i);
            store.addPurchase(u8(QString::fromLatin1(code)), item, 100);
            const RawReply r = through(nginx, "/softconn.aspx?action=tixian&mail=pay@example.cn&code=" + code);
            if (r.status == 504)
                timedOut << code;
            else
                QVERIFY2(r.status == 200 && r.body == "1", qPrintable(QString::number(r.status) + r.body));
        }
        for (std::thread& t : readers)
            t.join();
        QVERIFY2(failedReads.isEmpty(), qPrintable(failedReads.join(QLatin1Char(' '))));
        QVERIFY(!timedOut.isEmpty());
        // Resumed: the instance takes what waited in its socket buffers, the
        // withdrawal nginx gave up on among it, before a withdrawal sent to
        // it straight (its lane runs jobs in order), and refuses it.
        resume.dismiss();
        QVERIFY2(cluster.run({QStringLiteral("kill"), QStringLiteral("2"), QStringLiteral("CONT")}),
                 cluster.said().constData());
        const QByteArray last = "790000009999";
        store.addPurchase(u8(QString::fromLatin1(last)), item, 100);
        const RawReply direct = rawGet(cluster.port(QStringLiteral("INSTANCE_2")),
                                       "/softconn.aspx?action=tixian&mail=pay@example.cn&code=" + last);
        QCOMPARE(direct.status, 200);
        QCOMPARE(direct.body, QByteArray("1"));
        for (const QByteArray& code : timedOut)
            QVERIFY2(store.withdrawable(u8(QString::fromLatin1(code))) == 100, code.constData());
    }

    // A withdrawal that has begun and waits for its code's lock (held here,
    // as a slow withdrawal of the same code would) while nginx gives up on
    // it (504, and it closes the connection): once the lock is free, the
    // instance finds its client gone and files nothing.
    void withdrawalGivenUpOnWhileWaitingIsNotFiled()
    {
        Cluster cluster;
        const auto stop = qScopeGuard([&] { cluster.run({QStringLiteral("stop")}); });
        QVERIFY2(cluster.run({QStringLiteral("start"), QStringLiteral(QUORRIN_SERVICE_BIN)}),
                 cluster.said().constData());
        const quint16 nginx = cluster.port(QStringLiteral("NGINX"));
        const QString db = cluster.value(QStringLiteral("DB"));
        Store store(u8(db));
        const QByteArray code = "790000008888";
        store.addPurchase(u8(QString::fromLatin1(code)), *store.item("10001"), 100);

        QSqlDatabase holder = addTestDatabase(db, QStringLiteral("holder"));
        const auto removeHolder = qScopeGuard([&] {
            holder = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        });
        QVERIFY(holder.open());
        QVERIFY(holder.transaction());
        QSqlQuery lock(holder);
        QVERIFY(lock.exec(
            QStringLiteral("UPDATE codes SET alipay = alipay WHERE code = '%1'").arg(QString::fromLatin1(code))));
        const auto waiting = [&] {
            QSqlQuery q(holder);
            return q.exec(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity WHERE wait_event_type = 'Lock'")) &&
                   q.next() && q.value(0).toInt() > 0;
        };

        std::atomic<int> status{-1};
        std::thread client(
            [&] { status = through(nginx, "/softconn.aspx?action=tixian&mail=pay@example.cn&code=" + code).status; });
        const auto joinClient = qScopeGuard([&] { client.join(); });
        // The withdrawal is in its transaction before nginx gives up.
        QVERIFY(QTest::qWaitFor(waiting, 8'000));
        QVERIFY(QTest::qWaitFor([&] { return status != -1; }, 30'000));
        QCOMPARE(status.load(), 504);
        QVERIFY(holder.rollback());

        // Its instance answers the connection nginx left, and logs it.
        const auto tixianLine = [&]() -> QByteArray {
            for (const char* log : {"instance-1.log", "instance-2.log", "instance-3.log"})
                for (const QByteArray& line : cluster.log(QLatin1String(log)).split('\n'))
                    if (line.contains("action=tixian"))
                        return line;
            return {};
        };
        QVERIFY(QTest::qWaitFor([&] { return !tixianLine().isEmpty(); }, 30'000));
        QVERIFY2(tixianLine().contains("status=503"), tixianLine().constData());
        QCOMPARE(store.withdrawable(u8(QString::fromLatin1(code))), std::int64_t{100});
        QVERIFY(store.allWithdrawals().empty());
    }

    // The login limits hold for the instances together, not for each: wrong
    // passwords through nginx, which spreads them over the three instances,
    // for one user name from ten addresses and for many names from one. The
    // name closes to the guessing addresses only: the right password from
    // another address gets in, not from one that guessed.
    void loginLimitsAreShared_data()
    {
        QTest::addColumn<bool>("oneName");
        QTest::addColumn<int>("limit");
        // Once the name has had its 10 failures, each address its 2 before
        // it counts as guessing; the address's 20 attempts.
        QTest::newRow("one name from 10 addresses") << true << 2 * 10;
        QTest::newRow("60 names from one address") << false << 20;
    }
    void loginLimitsAreShared()
    {
        QFETCH(bool, oneName);
        QFETCH(int, limit);
        Cluster cluster{QString()};
        const auto stop = qScopeGuard([&] { cluster.run({QStringLiteral("stop")}); });
        QVERIFY2(cluster.run({QStringLiteral("start"), QStringLiteral(QUORRIN_SERVICE_BIN)}),
                 cluster.said().constData());
        const quint16 nginx = cluster.port(QStringLiteral("NGINX"));
        const auto login = [&](const QByteArray& from, const QByteArray& name, const QByteArray& password) {
            return rawGetFrom(from, nginx,
                              "/softconn.aspx?action=login&code=1&username=" + name + "&password=" + password,
                              "Connection: close\r\n");
        };
        QCOMPARE(rawGetFrom("127.0.0.200", nginx, "/softconn.aspx?action=reg&code=1&username=victim&password=right",
                            "Connection: close\r\n")
                     .body,
                 QByteArray("0"));
        int passed = 0;
        QStringList other;
        for (int i = 0; i < 60; ++i) {
            const QByteArray from = oneName ? "127.0.0." + QByteArray::number(10 + i % 10) : QByteArray("127.0.0.9");
            const QByteArray name = oneName ? QByteArray("victim") : "n" + QByteArray::number(i);
            const RawReply r = login(from, name, "wrong" + QByteArray::number(i));
            if (r.status == 200 && r.body == "0")
                ++passed;
            else if (r.status != 429)
                other << QStringLiteral("%1 %2").arg(r.status).arg(QString::fromUtf8(r.body));
        }
        QVERIFY2(other.isEmpty(), qPrintable(other.join(QLatin1Char('\n'))));
        QCOMPARE(passed, limit);
        // Each instance had its share.
        for (const char* log : {"instance-1.log", "instance-2.log", "instance-3.log"})
            QVERIFY2(cluster.log(QLatin1String(log)).count("action=login") > 0, log);
        if (oneName) {
            QCOMPARE(login("127.0.0.10", "victim", "right").status, 429);
            const RawReply in = login("127.0.0.201", "victim", "right");
            QCOMPARE(in.status, 200);
            QVERIFY2(in.body.startsWith("10|"), in.body.constData());
        }
        // nginx's access log, as the packaged site writes it, has each
        // request's path and never its query, where the passwords ride. A
        // worker writes its line just after the reply, so the last ones may be
        // on their way.
        QByteArray access;
        QTRY_VERIFY2_WITH_TIMEOUT(
            (access = cluster.log(QStringLiteral("nginx/access.log"))).count("GET /softconn.aspx ") >= 61,
            access.right(1000).constData(), 10'000);
        QVERIFY2(!access.contains("password") && !access.contains('?'), access.left(1000).constData());
    }
};

QTEST_GUILESS_MAIN(ClusterTest)
#include "tst_cluster.moc"
