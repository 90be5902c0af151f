// The store on its own, on SQLite or, when QUORRIN_TEST_DB names a
// postgresql:// address, on PostgreSQL: many processes opening one fresh
// database at once, an old database brought up to date, the pool's bounds,
// and (on PostgreSQL) the server restarted under the store's feet.

#include "books.h"
#include "store.h"
#include "testdatabase.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace quorrin;
using namespace std::chrono_literals;

namespace {

const Item kItem{QStringLiteral("42"), QStringLiteral("http://item.taobao.com/item.htm?id=42"), QStringLiteral("n"),
                 1250, 500};

// A connection of the test's own, beside the store's, to look at the database
// as an operator would.
class Inspector final {
public:
    explicit Inspector(const QString& where) { addTestDatabase(where, QStringLiteral("look")).open(); }
    ~Inspector() { QSqlDatabase::removeDatabase(QStringLiteral("look")); }
    QString books() { return checkBooks(QSqlDatabase::database(QStringLiteral("look"))); }
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    bool exec(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("look")));
        if (!q.exec(sql))
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return q.isActive();
    }
    qlonglong number(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("look")));
        return q.exec(sql) && q.next() ? q.value(0).toLongLong() : -1;
    }
};

}  // namespace

class StoreTest final : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    int round_ = 0;
    QString where_;
    bool postgres_ = false;

    // Every test starts from an empty database that no one has opened.
    void freshDatabase()
    {
        const QString pg = qEnvironmentVariable("QUORRIN_TEST_DB");
        postgres_ = !pg.isEmpty();
        if (!postgres_) {
            where_ = dir_.filePath(QStringLiteral("store-%1.sqlite").arg(++round_));
            return;
        }
        where_ = pg;
        Inspector look(where_);
        QVERIFY(look.exec(QStringLiteral("SET client_min_messages TO WARNING")));
        QVERIFY(look.exec(QStringLiteral("DROP SCHEMA public CASCADE")));
        QVERIFY(look.exec(QStringLiteral("CREATE SCHEMA public")));
    }

    // Connections of the store's user to the server, besides the test's own.
    int serverConnections(Inspector& look)
    {
        return static_cast<int>(look.number(QStringLiteral(
                   "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND backend_type = "
                   "'client backend'"))) -
               1;
    }

    bool restartServer() { return QProcess::execute(qEnvironmentVariable("QUORRIN_TEST_DB_RESTART"), {}) == 0; }

private slots:
    void init() { freshDatabase(); }

    // Service instances, command-line commands and stores in threads, all
    // started at once on one database that has no schema yet.
    void manyStartsAtOnce()
    {
        std::vector<std::unique_ptr<QProcess>> serving, commands;
        for (int i = 0; i < 4; ++i) {
            serving.push_back(std::make_unique<QProcess>());
            serving.back()->start(QStringLiteral(QUORRIN_SERVICE_BIN),
                                  {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                   QStringLiteral("--db"), where_, QStringLiteral("--db-pool"), QStringLiteral("2")});
        }
        for (int i = 0; i < 8; ++i) {
            commands.push_back(std::make_unique<QProcess>());
            commands.back()->setProcessChannelMode(QProcess::MergedChannels);
            commands.back()->start(QStringLiteral(QUORRIN_SERVICE_BIN),
                                   i % 2 ? QStringList{QStringLiteral("demo"), QStringLiteral("--db"), where_}
                                         : QStringList{QStringLiteral("withdrawals"), QStringLiteral("--db"), where_});
        }
        constexpr int kThreads = 8;
        std::latch start(kThreads);
        std::atomic<int> opened{0};
        std::mutex lock;
        QStringList failures;
        std::vector<std::thread> threads;
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&] {
                start.arrive_and_wait();
                try {
                    Store store(where_);
                    store.putItem(kItem);
                    ++opened;
                } catch (const StoreError& e) {
                    const std::lock_guard<std::mutex> guard(lock);
                    failures << QString::fromStdString(e.what());
                }
            });
        for (std::thread& t : threads)
            t.join();
        QVERIFY2(failures.isEmpty(), qPrintable(failures.join(QLatin1Char('\n'))));
        QCOMPARE(opened.load(), kThreads);
        for (const auto& p : commands) {
            QVERIFY(p->waitForFinished(60'000));
            QVERIFY2(p->exitCode() == 0, p->readAll().constData());
        }
        static const QRegularExpression listening(QStringLiteral("listening on http://127.0.0.1:\\d+"));
        for (const auto& p : serving) {
            QByteArray out;
            while (!listening.match(QString::fromUtf8(out)).hasMatch() && p->waitForReadyRead(60'000))
                out += p->readAllStandardOutput();
            QVERIFY2(listening.match(QString::fromUtf8(out)).hasMatch(), p->readAllStandardError().constData());
            p->terminate();
            QVERIFY(p->waitForFinished(30'000));
            QCOMPARE(p->exitCode(), 0);
        }
        Inspector look(where_);
        QCOMPARE(look.number(QStringLiteral("SELECT MAX(version) FROM schema_version")), Store::schemaVersion());
        QCOMPARE(look.number(QStringLiteral("SELECT COUNT(*) FROM schema_version")), 1);
    }

    // A database of the first layout, made before the schema had a version:
    // its history keeps its order and counts, and new credits follow it.
    void upgradesAnOldDatabase()
    {
        {
            Inspector look(where_);
            const QString id = postgres_ ? QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY")
                                         : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
            for (const QString& sql : {
                     QStringLiteral("CREATE TABLE items (item_id TEXT PRIMARY KEY, url TEXT NOT NULL, name TEXT NOT "
                                    "NULL, price_fen BIGINT NOT NULL, ratio_bp INTEGER NOT NULL)"),
                     QStringLiteral("CREATE TABLE codes (code TEXT PRIMARY KEY, alipay TEXT NOT NULL, created_ms "
                                    "BIGINT NOT NULL)"),
                     QStringLiteral("CREATE TABLE accounts (username TEXT PRIMARY KEY, pwhash TEXT NOT NULL, code TEXT "
                                    "NOT NULL UNIQUE, points INTEGER NOT NULL, created_ms BIGINT NOT NULL)"),
                     QStringLiteral("CREATE TABLE withdrawals (id %1, code TEXT NOT NULL, mail TEXT NOT NULL, "
                                    "amount_fen BIGINT NOT NULL, created_ms BIGINT NOT NULL, paid INTEGER NOT NULL)")
                         .arg(id),
                     QStringLiteral("CREATE TABLE purchases (id %1, code TEXT NOT NULL, item_id TEXT NOT NULL, name "
                                    "TEXT NOT NULL, ratio_bp INTEGER NOT NULL, cash_fen BIGINT NOT NULL, created_ms "
                                    "BIGINT NOT NULL, withdrawal_id BIGINT)")
                         .arg(id),
                     QStringLiteral("CREATE TABLE clicks (id %1, item_id TEXT NOT NULL, code TEXT NOT NULL, "
                                    "created_ms BIGINT NOT NULL)")
                         .arg(id),
                     QStringLiteral("CREATE TABLE feedback (id %1, contact TEXT NOT NULL, message TEXT NOT NULL, "
                                    "created_ms BIGINT NOT NULL)")
                         .arg(id),
                     QStringLiteral("INSERT INTO codes VALUES ('a', 'pay@a', 1)"),
                     // Out of time order by id, one already withdrawn; code b has no codes row.
                     QStringLiteral("INSERT INTO purchases (code, item_id, name, ratio_bp, cash_fen, created_ms, "
                                    "withdrawal_id) VALUES ('a', '42', 'second', 500, 2, 200, NULL), "
                                    "('a', '42', 'first', 500, 1, 100, 1), ('a', '42', 'third', 500, 3, 300, NULL), "
                                    "('b', '42', 'only', 500, 7, 50, NULL)"),
                     QStringLiteral("INSERT INTO withdrawals (code, mail, amount_fen, created_ms, paid) VALUES "
                                    "('a', 'pay@a', 1, 150, 1)"),
                 })
                QVERIFY(look.exec(sql));
        }
        Store store(where_);
        const auto names = [&](const QString& code, int offset, int limit) {
            QStringList out;
            for (const Purchase& p : store.purchases(code, offset, limit))
                out << p.name + (p.paid ? QStringLiteral("*") : QString());
            return out.join(QLatin1Char(' '));
        };
        QCOMPARE(names(QStringLiteral("a"), 0, 20), QStringLiteral("third second first*"));
        QCOMPARE(store.purchaseCount(QStringLiteral("a")), 3);
        QCOMPARE(names(QStringLiteral("a"), 1, 1), QStringLiteral("second"));
        QCOMPARE(names(QStringLiteral("b"), 0, 20), QStringLiteral("only"));
        QCOMPARE(store.alipay(QStringLiteral("a")), QStringLiteral("pay@a"));
        QCOMPARE(store.withdrawable(QStringLiteral("a")), 5);
        store.addPurchase(QStringLiteral("a"), Item{kItem.id, kItem.url, QStringLiteral("fourth"), 1250, 500}, 4);
        QCOMPARE(names(QStringLiteral("a"), 0, 2), QStringLiteral("fourth third"));
        QCOMPARE(store.purchaseCount(QStringLiteral("a")), 4);
        Inspector look(where_);
        QCOMPARE(look.number(QStringLiteral("SELECT MAX(version) FROM schema_version")), Store::schemaVersion());
        QVERIFY2(look.books().isEmpty(), qPrintable(look.books()));
    }

    // Records moved to another code interleave with its own in time, and its
    // pages and count follow.
    void movedPurchasesInterleave()
    {
        Store store(where_);
        store.putItem(kItem);
        int cash = 0;
        for (const char* code : {"from", "to", "from", "to", "from"})
            store.addPurchase(QLatin1String(code), kItem, ++cash);
        store.moveRecords(QStringLiteral("from"), QStringLiteral("to"));
        const auto cashOf = [&](int offset, int limit) {
            QStringList out;
            for (const Purchase& p : store.purchases(QStringLiteral("to"), offset, limit))
                out << QString::number(p.cashFen);
            return out.join(QLatin1Char(' '));
        };
        QCOMPARE(cashOf(0, 20), QStringLiteral("5 4 3 2 1"));
        QCOMPARE(cashOf(2, 2), QStringLiteral("3 2"));
        QCOMPARE(cashOf(4, 2), QStringLiteral("1"));
        QCOMPARE(store.purchaseCount(QStringLiteral("to")), 5);
        QCOMPARE(store.purchaseCount(QStringLiteral("from")), 0);
        QVERIFY(store.purchases(QStringLiteral("from"), 0, 20).isEmpty());
        store.addPurchase(QStringLiteral("to"), kItem, 6);
        QCOMPARE(cashOf(0, 2), QStringLiteral("6 5"));
        Inspector look(where_);
        QVERIFY2(look.books().isEmpty(), qPrintable(look.books()));
    }

    // Many threads at once never hold more connections than the pool's size,
    // and once they stop the idle connections close.
    void poolKeepsItsSize()
    {
        StoreOptions options;
        options.poolSize = 3;
        options.idle = 200ms;
        Store store(where_, options);
        store.putItem(kItem);
        Inspector look(where_);
        std::atomic<bool> stop{false};
        std::atomic<int> calls{0};
        std::atomic<int> failed{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 12; ++i)
            threads.emplace_back([&, i] {
                const QString code = QStringLiteral("pool%1").arg(i);
                while (!stop) {
                    try {
                        if (calls++ % 4 == 0)
                            store.addPurchase(code, kItem, 1);
                        else
                            store.purchases(code, 0, 20);
                    } catch (const StoreError&) {
                        ++failed;
                    }
                }
            });
        int most = 0;
        int mostOnServer = 0;
        const bool loaded = QTest::qWaitFor(
            [&] {
                most = std::max(most, store.openConnections());
                if (postgres_)
                    mostOnServer = std::max(mostOnServer, serverConnections(look));
                return calls > 3000;
            },
            60'000);
        stop = true;
        for (std::thread& t : threads)
            t.join();
        QVERIFY(loaded);
        QCOMPARE(failed.load(), 0);
        QVERIFY2(most <= 3 && mostOnServer <= 3,
                 qPrintable(QStringLiteral("%1 open, %2 on the server").arg(most).arg(mostOnServer)));
        QVERIFY(most > 0);
        QVERIFY(QTest::qWaitFor([&] { return store.openConnections() == 0; }, 10'000));
        if (postgres_)
            QVERIFY(QTest::qWaitFor([&] { return serverConnections(look) == 0; }, 10'000));
        // And a call after that opens one again.
        QCOMPARE(store.purchaseCount(QStringLiteral("pool0")),
                 static_cast<int>(look.number(QStringLiteral("SELECT COUNT(*) FROM purchases WHERE code = 'pool0'"))));
    }

    // PostgreSQL restarted: first with only idle connections in the pool,
    // then under load. Calls that were running when it went away may fail;
    // every call after that succeeds, and the books balance.
    void serverRestart()
    {
        if (!postgres_)
            QSKIP("a SQLite file does not go away");
        QVERIFY(!qEnvironmentVariable("QUORRIN_TEST_DB_RESTART").isEmpty());
        Store store(where_);
        store.putItem(kItem);
        store.addPurchase(QStringLiteral("idle"), kItem, 100);
        QCOMPARE(store.openConnections(), 1);
        QVERIFY(restartServer());
        // Every kind of call, on a pool of connections the server has dropped.
        QCOMPARE(store.withdrawAll(QStringLiteral("idle"), QStringLiteral("m")), std::optional<std::int64_t>(100));
        store.addPurchase(QStringLiteral("idle"), kItem, 5);
        QCOMPARE(store.withdrawable(QStringLiteral("idle")), 5);

        using Clock = std::chrono::steady_clock;
        std::atomic<Clock::rep> backAt{Clock::time_point::max().time_since_epoch().count()};
        std::atomic<bool> stop{false};
        std::atomic<int> calls{0}, failedBefore{0}, callsAfter{0};
        std::mutex lock;
        QStringList failedAfter;
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&, i] {
                const QString code = QStringLiteral("load%1").arg(i % 4);
                for (int n = 0; !stop; ++n) {
                    const Clock::time_point began = Clock::now();
                    try {
                        switch (n % 4) {
                            case 0:
                                store.addPurchase(code, kItem, 1 + n % 7);
                                break;
                            case 1:
                                store.purchases(code, 0, 20);
                                break;
                            case 2:
                                store.withdrawAll(code, QStringLiteral("m"));
                                break;
                            default:
                                store.withdrawable(code);
                        }
                        ++calls;
                        if (began.time_since_epoch().count() > backAt)
                            ++callsAfter;
                    } catch (const StoreError& e) {
                        if (began.time_since_epoch().count() <= backAt) {
                            ++failedBefore;
                        } else {
                            const std::lock_guard<std::mutex> guard(lock);
                            failedAfter << QString::fromStdString(e.what());
                        }
                    }
                }
            });
        QVERIFY(QTest::qWaitFor([&] { return calls > 400; }, 30'000));
        const bool restarted = restartServer();
        backAt = Clock::now().time_since_epoch().count();
        const bool ranOn = QTest::qWaitFor([&] { return callsAfter > 800; }, 30'000);
        stop = true;
        for (std::thread& t : threads)
            t.join();
        QVERIFY(restarted);
        QVERIFY(ranOn);
        QVERIFY2(failedAfter.isEmpty(), qPrintable(failedAfter.join(QLatin1Char('\n'))));
        // Calls wait for the server to come back; only a commit whose answer
        // was lost fails, at most one per thread.
        QVERIFY(failedBefore <= 8);
        qInfo("PostgreSQL restarted under load: %d calls failed while it was away, none of %d after",
              failedBefore.load(), callsAfter.load());
        Inspector look(where_);
        QVERIFY2(look.books().isEmpty(), qPrintable(look.books()));
    }
};

QTEST_GUILESS_MAIN(StoreTest)
#include "tst_store.moc"
