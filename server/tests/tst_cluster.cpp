// Three service instances behind nginx on one PostgreSQL, started by
// scripts/cluster on 127.0.0.1. Clients' requests go through nginx and an
// operator credits purchases straight into the database, while one instance
// is killed and PostgreSQL is restarted; then the books are checked.

#include "books.h"
#include "rawhttp.h"
#include "store.h"

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QSqlDatabase>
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
    // serveArgs: the instances' extra options.
    explicit Cluster(const QString& serveArgs) : serveArgs_(serveArgs) {}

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
        // The load comes from this one address, far above a person's rates.
        Cluster cluster(QStringLiteral("--limits off"));
        const auto stop = qScopeGuard([&] { cluster.run({QStringLiteral("stop")}); });
        QVERIFY2(cluster.run({QStringLiteral("start"), QStringLiteral(QUORRIN_SERVICE_BIN)}),
                 cluster.said().constData());
        const quint16 nginx = cluster.port(QStringLiteral("NGINX"));
        const QString db = cluster.value(QStringLiteral("DB"));
        QVERIFY(nginx != 0 && !db.isEmpty());

        // Requests began after this moment must all succeed.
        std::atomic<Clock::rep> recoveredAt{Clock::time_point::max().time_since_epoch().count()};
        std::atomic<bool> stopLoad{false};
        std::atomic<int> requests{0}, requestsAfter{0}, filed{0};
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
                Store store(db);
                const std::optional<Item> item = store.item(QStringLiteral("10001"));
                for (int n = t; !stopLoad && item; n += 2) {
                    try {
                        store.addPurchase(QString::fromLatin1(codeOf(n % kCodes)), *item, 100 + n % 13);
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
        qInfo("%d requests through nginx, %d withdrawals filed, %d credits (%d failed); failed before recovery: %lld",
              requests.load(), filed.load(), credited.load(), creditsFailed.load(),
              static_cast<long long>(failedBefore.size()));
        QVERIFY2(failedAfter.isEmpty(), qPrintable(failedAfter.mid(0, 20).join(QLatin1Char('\n'))));
        for (const QString& failure : failedBefore)
            QVERIFY2(failure.startsWith(QLatin1Char('0')) || failure.startsWith(QLatin1Char('5')), qPrintable(failure));

        // The books, straight from the database.
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("books"));
        const auto removeBooks = qScopeGuard([&] {
            d = QSqlDatabase();
            QSqlDatabase::removeDatabase(QStringLiteral("books"));
        });
        const QUrl url(db);
        d.setHostName(url.host());
        d.setPort(url.port());
        d.setUserName(url.userName());
        d.setDatabaseName(url.path().mid(1));
        QVERIFY(d.open());
        const QString problems = checkBooks(d);
        QVERIFY2(problems.isEmpty(), qPrintable(problems));

        // Every credit the operator was told of is there; one that failed may be too.
        Store store(db);
        int purchases = 0;
        for (int c = 0; c < kCodes; ++c)
            purchases += store.purchaseCount(QString::fromLatin1(codeOf(c)));
        QVERIFY(purchases >= credited && purchases <= credited + creditsFailed);
        const QList<Withdrawal> withdrawals = store.allWithdrawals();
        QVERIFY(withdrawals.size() >= filed);

        // Two operators marking every withdrawal processed at once: each is
        // processed exactly once.
        std::atomic<int> paid{0}, already{0};
        std::vector<std::thread> operators;
        for (int t = 0; t < 2; ++t)
            operators.emplace_back([&] {
                Store mine(db);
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
        QCOMPARE(paid.load(), withdrawals.size());
        QCOMPARE(already.load(), withdrawals.size());

        // The killed instance started again takes its share again.
        QVERIFY2(cluster.run({QStringLiteral("revive"), QStringLiteral("2")}),
                 (cluster.said() + cluster.log(QStringLiteral("instance-2.log"))).constData());
        const qsizetype logged = cluster.log(QStringLiteral("instance-2.log")).count("softconn");
        QVERIFY(QTest::qWaitFor(
            [&] {
                const RawReply r = through(nginx, "/softconn.aspx?action=gettxlist&code=" + codeOf(0));
                return r.status == 200 && cluster.log(QStringLiteral("instance-2.log")).count("softconn") > logged;
            },
            30'000));
    }

    // The login limits hold for the instances together, not for each: wrong
    // passwords through nginx, which spreads them over the three instances,
    // for one user name from many addresses and for many names from one.
    void loginLimitsAreShared_data()
    {
        QTest::addColumn<bool>("oneName");
        QTest::addColumn<int>("limit");
        QTest::newRow("one name from 60 addresses") << true << 10;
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
        int passed = 0;
        QStringList other;
        for (int i = 0; i < 60; ++i) {
            const QByteArray from = oneName ? "127.0.0." + QByteArray::number(10 + i) : QByteArray("127.0.0.9");
            const QByteArray name = oneName ? QByteArray("victim") : "n" + QByteArray::number(i);
            const RawReply r = rawGetFrom(
                from, nginx,
                "/softconn.aspx?action=login&code=1&username=" + name + "&password=wrong" + QByteArray::number(i),
                "Connection: close\r\n");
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
    }
};

QTEST_GUILESS_MAIN(ClusterTest)
#include "tst_cluster.moc"
