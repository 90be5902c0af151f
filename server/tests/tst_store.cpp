// The store on its own, on SQLite or, when QUORRIN_TEST_DB names a
// postgresql:// address, on PostgreSQL: many processes opening one fresh
// database at once, an old database brought up to date, the pool's bounds,
// and (on PostgreSQL) the server restarted under the store's feet.

#include "books.h"
#include "store.h"
#include "storetext.h"
#include "testdatabase.h"

#include <QDateTime>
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

const Item kItem{"42", "http://item.taobao.com/item.htm?id=42", "n", 1250, 500};

// A connection of the test's own, beside the store's, to look at the database
// as an operator would.
class Inspector final {
public:
    // The connection is registered under the fixed name "look" and every method fetches it by that
    // name, so only one Inspector may live at a time. Tests that need a second one end the first
    // by scope.
    explicit Inspector(const QString& where) { addTestDatabase(where, QStringLiteral("look")).open(); }
    // Qt wants no query or handle on a connection left when it is removed. The methods keep theirs
    // as locals or temporaries, so none outlives its call.
    ~Inspector() { QSqlDatabase::removeDatabase(QStringLiteral("look")); }
    // The text says what does not balance; the tests take an empty one as balanced books.
    QString books() { return checkBooks(QSqlDatabase::database(QStringLiteral("look"))); }
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    // Runs one statement and tells whether it succeeded: a query is active only after a successful
    // exec. A failure is logged with its SQL, since the QVERIFY around the call would show no more
    // than "false".
    bool exec(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("look")));
        if (!q.exec(sql))
            qWarning("%s: %s", qPrintable(sql), qPrintable(q.lastError().text()));
        return q.isActive();
    }
    // Looks for the index in the database's own catalogue. SQLite keeps the CREATE INDEX text as
    // written, "clicks (code", while PostgreSQL renders it as "clicks USING btree (code", hence
    // the two patterns. Neither closes the parenthesis, so an index on code followed by further
    // columns counts too. A failed query gives -1 and reads as no index.
    bool clicksIndexedByCode()
    {
        return number(
                   QStringLiteral(
                       "SELECT COUNT(*) FROM %1 WHERE %2 LIKE '%clicks (code%' OR %2 LIKE '%clicks USING btree (code%'")
                       .arg(QSqlDatabase::database(QStringLiteral("look")).driverName() == QLatin1String("QPSQL")
                                ? QStringLiteral("pg_indexes")
                                : QStringLiteral("sqlite_master"),
                            QSqlDatabase::database(QStringLiteral("look")).driverName() == QLatin1String("QPSQL")
                                ? QStringLiteral("indexdef")
                                : QStringLiteral("sql"))) > 0;
    }
    // Returns the first column of the first row, or -1 when the query fails or has no row, which
    // no COUNT can give. A NULL, such as MAX over an empty table, comes back as 0.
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
    // Holds the SQLite files and removes them with the test object.
    QTemporaryDir dir_;
    // Numbers the SQLite files, so a new test gets a new file name and no old file has to be
    // deleted while something may still hold it.
    int round_ = 0;
    QString where_;
    // Selects the SQL dialect of the hand-made tables and the checks that only a server can
    // answer.
    bool postgres_ = false;

    // Every test starts from an empty database that no one has opened.
    void freshDatabase()
    {
        // The variable is read before each test; unset and empty both mean SQLite.
        const QString pg = qEnvironmentVariable("QUORRIN_TEST_DB");
        postgres_ = !pg.isEmpty();
        if (!postgres_) {
            where_ = dir_.filePath(QStringLiteral("store-%1.sqlite").arg(++round_));
            return;
        }
        where_ = pg;
        Inspector look(where_);
        // Dropping a schema with CASCADE reports the objects it takes along as notices; this keeps
        // them out of the test output.
        QVERIFY(look.exec(QStringLiteral("SET client_min_messages TO WARNING")));
        // Removes every table in the public schema, whoever made it, so QUORRIN_TEST_DB must name
        // a database that may be wiped. A failure here is recorded during init(), and QtTest then
        // does not run the test function.
        QVERIFY(look.exec(QStringLiteral("DROP SCHEMA public CASCADE")));
        QVERIFY(look.exec(QStringLiteral("CREATE SCHEMA public")));
    }

    // Connections of the store's user to the server, besides the test's own.
    int serverConnections(Inspector& look)
    {
        // Counts client sessions by database, not by user, so any other client of this database
        // would be included. The one subtracted is the inspector's own session, which runs the
        // query. If the query fails the result is -2, so a wait for 0 does not end on an error.
        return static_cast<int>(look.number(QStringLiteral(
                   "SELECT COUNT(*) FROM pg_stat_activity WHERE datname = current_database() AND backend_type = "
                   "'client backend'"))) -
               1;
    }

    // Runs the program named by the variable, without arguments, and blocks until it exits. Only
    // exit code 0 counts as restarted; a program that cannot be started gives a negative code.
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
                    Store store(u8(where_));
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

    // A database of the first layout, made before the schema had a version,
    // and one of version 2 (the layout before clicks were folded), each as
    // the service of its time left it: its history keeps its order and
    // counts, new credits follow it, and its clicks are kept and indexed.
    void upgradesAnOldDatabase_data()
    {
        QTest::addColumn<int>("version");
        QTest::newRow("unversioned first layout") << 1;
        QTest::newRow("version 2") << 2;
    }
    void upgradesAnOldDatabase()
    {
        QFETCH(int, version);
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
                     QStringLiteral("INSERT INTO clicks (item_id, code, created_ms) VALUES ('42', 'a', %1), "
                                    "('42', 'b', %1), ('42', 'a', %1)")
                         .arg(QDateTime::currentMSecsSinceEpoch()),
                 })
                QVERIFY(look.exec(sql));
            if (version == 2)
                for (const char* sql : {
                         "ALTER TABLE codes ADD COLUMN purchase_count BIGINT NOT NULL DEFAULT 0",
                         "ALTER TABLE purchases ADD COLUMN seq BIGINT NOT NULL DEFAULT 0",
                         "INSERT INTO codes (code, alipay, created_ms) SELECT DISTINCT code, '', 0 FROM purchases "
                         "WHERE true ON CONFLICT (code) DO NOTHING",
                         "UPDATE purchases SET seq = r.n FROM (SELECT id, ROW_NUMBER() OVER (PARTITION BY code "
                         "ORDER BY created_ms, id) AS n FROM purchases) AS r WHERE purchases.id = r.id",
                         "UPDATE codes SET purchase_count = (SELECT COUNT(*) FROM purchases p WHERE p.code = "
                         "codes.code)",
                         "CREATE INDEX purchases_code_seq ON purchases (code, seq)",
                         "CREATE INDEX feedback_created ON feedback (created_ms)",
                         "CREATE TABLE schema_version (version INTEGER NOT NULL)",
                         "INSERT INTO schema_version (version) VALUES (2)",
                     })
                    QVERIFY(look.exec(QString::fromLatin1(sql)));
        }
        Store store(u8(where_));
        const auto names = [&](const QString& code, int offset, int limit) {
            QStringList out;
            for (const Purchase& p : store.purchases(u8(code), offset, limit).purchases)
                out << qs(p.name) + (p.paid ? QStringLiteral("*") : QString());
            return out.join(QLatin1Char(' '));
        };
        QCOMPARE(names(QStringLiteral("a"), 0, 20), QStringLiteral("third second first*"));
        QCOMPARE(store.purchaseCount("a"), 3);
        QCOMPARE(names(QStringLiteral("a"), 1, 1), QStringLiteral("second"));
        QCOMPARE(names(QStringLiteral("b"), 0, 20), QStringLiteral("only"));
        QCOMPARE(qs(store.alipay("a")), QStringLiteral("pay@a"));
        QCOMPARE(store.withdrawable("a"), 5);
        store.addPurchase("a", Item{kItem.id, kItem.url, "fourth", 1250, 500}, 4);
        QCOMPARE(names(QStringLiteral("a"), 0, 2), QStringLiteral("fourth third"));
        QCOMPARE(store.purchaseCount("a"), 4);
        QCOMPARE(store.clickCount("42", "a"), 2);
        store.moveRecords("b", "a");
        QCOMPARE(store.clickCount("42", "a"), 3);
        Inspector look(where_);
        QCOMPARE(look.number(QStringLiteral("SELECT MAX(version) FROM schema_version")), Store::schemaVersion());
        QVERIFY2(look.books().isEmpty(), qPrintable(look.books()));
        // A login moves a code's clicks: by an index, not by reading them all.
        QVERIFY(look.clicksIndexedByCode());
    }

    // Clicks past the kept period become counts per code and item, a batch
    // at a time; the counts still tell a code's clicks, and move with the
    // code's other records.
    void oldClicksAreFolded()
    {
        StoreOptions options;
        options.keepClicks = std::chrono::hours(24 * 30);
        Store store(u8(where_), options);
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        const qint64 old = now - 31LL * 24 * 3600 * 1000;
        Inspector look(where_);
        // Seven old clicks (three at one moment, across a batch's edge) and two recent ones.
        QVERIFY(look.exec(QStringLiteral("INSERT INTO clicks (item_id, code, created_ms) VALUES "
                                         "('42', 'a', %1), ('42', 'a', %2), ('42', 'a', %2), ('42', 'a', %2), "
                                         "('43', 'a', %3), ('42', 'b', %3), ('42', 'b', %3), "
                                         "('42', 'a', %4), ('42', 'b', %4)")
                              .arg(old - 3000)
                              .arg(old - 2000)
                              .arg(old - 1000)
                              .arg(now)));
        const auto clicks = [&](const char* item, const char* code) {
            return store.clickCount(u8(QLatin1String(item)), u8(QLatin1String(code)));
        };
        QCOMPARE(clicks("42", "a"), 5);
        QCOMPARE(store.foldOldClicks(3), 3);
        QCOMPARE(clicks("42", "a"), 5);
        QCOMPARE(store.foldOldClicks(3), 3);
        QCOMPARE(store.foldOldClicks(3), 1);
        QCOMPARE(store.foldOldClicks(3), 0);
        QCOMPARE(look.number(QStringLiteral("SELECT COUNT(*) FROM clicks")), 2);
        QCOMPARE(look.number(QStringLiteral("SELECT COUNT(*) FROM click_counts")), 3);
        QCOMPARE(clicks("42", "a"), 5);
        QCOMPARE(clicks("43", "a"), 1);
        QCOMPARE(clicks("42", "b"), 3);
        QCOMPARE(clicks("43", "b"), 0);

        // Another code's counts are merged into the one they move to.
        store.moveRecords("b", "a");
        QCOMPARE(clicks("42", "a"), 8);
        QCOMPARE(clicks("42", "b"), 0);
        QCOMPARE(look.number(QStringLiteral("SELECT COUNT(*) FROM click_counts")), 2);

        // A new click folds what has aged since, as it comes.
        QVERIFY(look.exec(
            QStringLiteral("INSERT INTO clicks (item_id, code, created_ms) VALUES ('43', 'a', %1)").arg(old)));
        store.addClick("43", "a");
        QCOMPARE(look.number(QStringLiteral("SELECT COUNT(*) FROM clicks WHERE created_ms < %1").arg(now)), 0);
        QCOMPARE(clicks("43", "a"), 3);
    }

    // Codes unused past their kept time that never gained a purchase, an
    // account or a withdrawal are pruned as codes come (an Alipay account
    // stored), with their click counts; every other code stays, whatever
    // its age.
    void unusedCodesArePruned()
    {
        StoreOptions options;
        options.keepUnusedCodes = std::chrono::hours(24 * 30);
        {
            Store store(u8(where_), options);
            store.putItem(kItem);
            for (int i = 0; i < 50; ++i)
                store.setAlipay("old" + std::to_string(i), "pay@x");
            store.setAlipay("recent", "pay@x");
            store.addPurchase("bought", kItem, 100);
            store.addPurchase("withdrawn", kItem, 100);
            QVERIFY(store.withdrawAll("withdrawn", "pay@x"));
            QCOMPARE(store.createAccount(Account{"user", "hash", "registered", 10}), Store::CreateResult::Created);
            // A login moved this computer's purchase to the account's code.
            store.addPurchase("moved", kItem, 100);
            store.moveRecords("moved", "registered");
        }
        const qint64 old = QDateTime::currentMSecsSinceEpoch() - 31LL * 24 * 3600 * 1000;
        Inspector look(where_);
        QVERIFY(look.exec(QStringLiteral("UPDATE codes SET used_ms = %1 WHERE code <> 'recent'").arg(old)));
        QVERIFY(look.exec(QStringLiteral("INSERT INTO click_counts (code, item_id, clicks, last_ms) VALUES "
                                         "('old1', '42', 3, %1), ('clicked', '42', 2, %1), ('bought', '42', 1, %1), "
                                         "('recent', '42', 1, %2)")
                              .arg(old)
                              .arg(QDateTime::currentMSecsSinceEpoch())));

        Store store(u8(where_), options);
        store.setAlipay("new", "pay@x");
        QStringList left;
        QSqlQuery q(QSqlDatabase::database(QStringLiteral("look")));
        QVERIFY(q.exec(QStringLiteral("SELECT code FROM codes ORDER BY code")));
        while (q.next())
            left << q.value(0).toString();
        QCOMPARE(left.join(QLatin1Char(' ')), QStringLiteral("bought new recent registered withdrawn"));
        QVERIFY(q.exec(QStringLiteral("SELECT code FROM click_counts ORDER BY code")));
        left.clear();
        while (q.next())
            left << q.value(0).toString();
        QCOMPARE(left.join(QLatin1Char(' ')), QStringLiteral("bought recent"));
        QVERIFY2(look.books().isEmpty(), qPrintable(look.books()));
        QCOMPARE(store.purchaseCount("registered"), 1);
        QCOMPARE(store.withdrawals("withdrawn", 10).size(), size_t{1});
    }

    // Pruning while clients store Alipay accounts, are credited, withdraw,
    // register and log in on codes the pruner finds unused the moment
    // before (every unused code is due at once here): the books balance,
    // every purchase, withdrawal and account keeps its code, and what was
    // never used is gone.
    void pruneUnderLoadKeepsTheBooks()
    {
        StoreOptions options;
        options.keepUnusedCodes = std::chrono::hours(0);
        Store store(u8(where_), options);
        store.putItem(kItem);
        std::atomic<bool> stop{false};
        std::atomic<int> pruned{0};
        std::thread pruner([&] {
            Store mine(u8(where_), options);
            while (!stop)
                pruned += mine.pruneUnusedCodes(20);
        });
        std::vector<std::thread> clients;
        for (int t = 0; t < 4; ++t)
            clients.emplace_back([&, t] {
                for (int i = 0; i < 150; ++i) {
                    const std::string code = "c" + std::to_string(t) + "_" + std::to_string(i);
                    store.setAlipay(code, "pay@x");
                    switch (i % 4) {
                        case 0:
                            store.addPurchase(code, kItem, 100);
                            break;
                        case 1:
                            store.addPurchase(code, kItem, 100);
                            store.withdrawAll(code, "pay@x");
                            break;
                        case 2:
                            store.createAccount(Account{"u" + code, "hash", code, 10});
                            break;
                        default:
                            // A login moving a credited computer's code to an account's.
                            store.addPurchase(code, kItem, 100);
                            store.moveRecords(code, "c" + std::to_string(t) + "_2");
                    }
                }
            });
        for (std::thread& c : clients)
            c.join();
        stop = true;
        pruner.join();
        for (int more = 1; more > 0;)
            pruned += more = store.pruneUnusedCodes(100);
        // At least the codes moved away are gone (some went and came back meanwhile).
        QVERIFY2(pruned >= 4 * 37, qPrintable(QString::number(pruned)));
        Inspector look(where_);
        QVERIFY2(look.books().isEmpty(), qPrintable(look.books()));
        QCOMPARE(look.number(QStringLiteral("SELECT COUNT(*) FROM accounts a WHERE NOT EXISTS "
                                            "(SELECT 1 FROM codes c WHERE c.code = a.code)")),
                 0);
        // Credited: 75 each of the first two kinds and the moved ones'
        // account codes; unused: the codes moved away, none else.
        QCOMPARE(look.number(QStringLiteral("SELECT COUNT(*) FROM purchases")), 4 * 113);
        QCOMPARE(look.number(QStringLiteral("SELECT COUNT(*) FROM codes WHERE purchase_count = 0 AND code NOT IN "
                                            "(SELECT code FROM accounts)")),
                 0);
    }

    // Attempts counted in the database are shared by every store on it, as
    // by service instances on one PostgreSQL: a key allows its limit a
    // minute, whichever store asks; a refused attempt counts for no key.
    void attemptsAreSharedByStores()
    {
        Store one(u8(where_));
        Store two(u8(where_));
        int allowed = 0;
        for (int i = 0; i < 30; ++i)
            allowed +=
                (i % 2 ? one : two).takeAttempt({{"address 10.0.0." + std::to_string(i), 20}, {"name victim", 10}});
        QCOMPARE(allowed, 10);
        // The addresses refused with the name were not charged.
        for (int i = 0; i < 19; ++i)
            QVERIFY(one.takeAttempt({{"address 10.0.0.1", 20}, {"name n" + std::to_string(i), 10}}));
        QVERIFY(!two.takeAttempt({{"address 10.0.0.1", 20}, {"name other", 10}}));
        QVERIFY(two.takeAttempt({{"address 10.0.0.2", 20}, {"name other", 10}}));
        // Attempts counted with no limit (failed logins), within a window.
        one.addAttempts({"failed name victim", "failed address 10.0.0.1"});
        two.addAttempts({"failed name victim"});
        QCOMPARE(two.recentAttempts("failed name victim", 60'000), 2);
        QCOMPARE(one.recentAttempts("failed address 10.0.0.1", Store::kAttemptsKeptMs), 1);
        QCOMPARE(one.recentAttempts("failed address 10.0.0.2", Store::kAttemptsKeptMs), 0);
    }

    // Records moved to another code interleave with its own in time, and its
    // pages and count follow.
    void movedPurchasesInterleave()
    {
        Store store(u8(where_));
        store.putItem(kItem);
        int cash = 0;
        for (const char* code : {"from", "to", "from", "to", "from"})
            store.addPurchase(u8(QLatin1String(code)), kItem, ++cash);
        store.moveRecords("from", "to");
        const auto cashOf = [&](int offset, int limit) {
            QStringList out;
            for (const Purchase& p : store.purchases("to", offset, limit).purchases)
                out << QString::number(p.cashFen);
            return out.join(QLatin1Char(' '));
        };
        QCOMPARE(cashOf(0, 20), QStringLiteral("5 4 3 2 1"));
        QCOMPARE(cashOf(2, 2), QStringLiteral("3 2"));
        QCOMPARE(cashOf(4, 2), QStringLiteral("1"));
        QCOMPARE(store.purchaseCount("to"), 5);
        QCOMPARE(store.purchaseCount("from"), 0);
        QVERIFY(store.purchases("from", 0, 20).purchases.empty());
        store.addPurchase("to", kItem, 6);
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
        Store store(u8(where_), options);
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
                            store.addPurchase(u8(code), kItem, 1);
                        else
                            store.purchases(u8(code), 0, 20);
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
        QCOMPARE(store.purchaseCount("pool0"),
                 static_cast<int>(look.number(QStringLiteral("SELECT COUNT(*) FROM purchases WHERE code = 'pool0'"))));
    }

    // A held connection serves every call of its thread, so the thread
    // never waits for the pool; while all are held or leased, holding
    // another fails at once instead of waiting.
    void heldConnectionNeverWaits()
    {
        StoreOptions options;
        options.poolSize = 1;
        options.wait = 1s;  // a call that waited for the pool would fail
        Store store(u8(where_), options);
        store.putItem(kItem);
        {
            const Store::Held held(store);
            QVERIFY(held.held());
            store.addPurchase("held", kItem, 5);
            QCOMPARE(store.purchases("held", 0, 20).total, 1);
            bool heldElsewhere = true;
            std::thread other([&] { heldElsewhere = Store::Held(store).held(); });
            other.join();
            QVERIFY(!heldElsewhere);
            // Nested, the inner one finds none free and the outer one serves.
            const Store::Held inner(store);
            QVERIFY(!inner.held());
            QCOMPARE(store.purchaseCount("held"), 1);
        }
        // Given back: another thread takes it.
        int count = -1;
        std::thread after([&] { count = store.purchaseCount("held"); });
        after.join();
        QCOMPARE(count, 1);
    }

    // PostgreSQL restarted: first with only idle connections in the pool,
    // then under load. Calls that were running when it went away may fail;
    // every call after that succeeds, and the books balance.
    void serverRestart()
    {
        if (!postgres_)
            QSKIP("a SQLite file does not go away");
        QVERIFY(!qEnvironmentVariable("QUORRIN_TEST_DB_RESTART").isEmpty());
        Store store(u8(where_));
        store.putItem(kItem);
        store.addPurchase("idle", kItem, 100);
        QCOMPARE(store.openConnections(), 1);
        QVERIFY(restartServer());
        // Every kind of call, on a pool of connections the server has dropped.
        QCOMPARE(store.withdrawAll("idle", "m"), std::optional<std::int64_t>(100));
        store.addPurchase("idle", kItem, 5);
        QCOMPARE(store.withdrawable("idle"), 5);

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
                                store.addPurchase(u8(code), kItem, 1 + n % 7);
                                break;
                            case 1:
                                store.purchases(u8(code), 0, 20);
                                break;
                            case 2:
                                store.withdrawAll(u8(code), "m");
                                break;
                            default:
                                store.withdrawable(u8(code));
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

// Supplies a QCoreApplication without a display, which QProcess and qWaitFor need. The .moc file
// is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(StoreTest)
#include "tst_store.moc"
