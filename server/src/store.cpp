#include "store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace quorrin {

struct StoreConnection {
    QString name;
    QSqlDatabase db;  // kept, so a statement needs no look-up in Qt's shared list
    // By SQL; each prepared once and reused, as preparing cost more than running.
    std::map<QString, QSqlQuery> statements;
    std::chrono::steady_clock::time_point lastUsed;
    bool committing = false;  // the current transaction has sent its commit

    ~StoreConnection()
    {
        // The connection first: the statements then end with it, instead of
        // each asking a server that may be gone to forget it.
        db = QSqlDatabase();
        if (!name.isEmpty())
            QSqlDatabase::removeDatabase(name);
        statements.clear();
    }
};

namespace {

std::atomic<int> nextSerial{1};

// The count purchases() read with its page, for the purchaseCount() that
// follows; any other call on the thread drops it.
struct PageTotal {
    int serial = 0;
    QString code;
    std::int64_t total = 0;
};
thread_local std::optional<PageTotal> pageTotal;

std::int64_t nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

QString firstLine(const QString& text)
{
    return text.section(QLatin1Char('\n'), 0, 0);
}

[[noreturn]] void fail(const char* purpose, const QSqlError& error)
{
    throw StoreError(std::string(purpose) + ": " + firstLine(error.text()).toStdString());
}

// A cached statement in use. Finishing it when done ends SQLite's read
// snapshot (a reset statement would otherwise hold it and hide later writes)
// and PostgreSQL's pending rows.
class Run final {
public:
    explicit Run(QSqlQuery& q) : q_(q) {}
    ~Run() { q_.finish(); }
    Run(const Run&) = delete;
    Run& operator=(const Run&) = delete;
    QSqlQuery& operator*() const { return q_; }
    QSqlQuery* operator->() const { return &q_; }

private:
    QSqlQuery& q_;
};

Run run(StoreConnection& c, const char* purpose, const QString& sql, std::initializer_list<QVariant> values = {})
{
    auto [it, added] = c.statements.try_emplace(sql, c.db);
    QSqlQuery& q = it->second;
    if (added) {
        // Rows are read once, in order: no cache for going back.
        q.setForwardOnly(true);
        if (!q.prepare(sql)) {
            const QSqlError error = q.lastError();
            c.statements.erase(it);
            fail(purpose, error);
        }
    }
    int position = 0;
    for (const QVariant& v : values)
        q.bindValue(position++, v);
    if (!q.exec()) {
        const QSqlError error = q.lastError();
        q.finish();
        fail(purpose, error);
    }
    return Run(q);
}

QVariant big(std::int64_t v)
{
    return QVariant::fromValue<qlonglong>(v);
}

// Fixed statements with nothing bound: PostgreSQL cannot prepare schema changes.
void runFixed(QSqlDatabase& d, const char* purpose, const QString& sql)
{
    QSqlQuery q(d);
    if (!q.exec(sql))
        fail(purpose, q.lastError());
}

std::int64_t singleNumber(const Run& q)
{
    return q->next() ? q->value(0).toLongLong() : 0;
}

// Rolls back unless committed.
class Transaction final {
public:
    explicit Transaction(StoreConnection& c) : c_(c)
    {
        if (!c_.db.transaction())
            fail("begin transaction", c_.db.lastError());
    }
    ~Transaction()
    {
        // A connection that is gone has ended its transaction already.
        if (!done_ && c_.db.isOpen())
            c_.db.rollback();
    }
    void commit()
    {
        // From here a lost connection leaves the outcome unknown.
        c_.committing = true;
        if (!c_.db.commit())
            fail("commit", c_.db.lastError());
        done_ = true;
    }

private:
    StoreConnection& c_;
    bool done_ = false;
};

// The schema, step by step: a database at version N has had the first N
// steps. Version 1 is the first layout, which databases made before the
// version was recorded have too (so its tables are made only if missing).
const std::vector<std::vector<const char*>> migrations = {
    {
        "CREATE TABLE IF NOT EXISTS items (item_id TEXT PRIMARY KEY, url TEXT NOT NULL, "
        "name TEXT NOT NULL, price_fen BIGINT NOT NULL, ratio_bp INTEGER NOT NULL)",
        "CREATE TABLE IF NOT EXISTS codes (code TEXT PRIMARY KEY, alipay TEXT NOT NULL, "
        "created_ms BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS accounts (username TEXT PRIMARY KEY, pwhash TEXT NOT NULL, "
        "code TEXT NOT NULL UNIQUE, points INTEGER NOT NULL, created_ms BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS withdrawals (id %ID%, code TEXT NOT NULL, mail TEXT NOT NULL, "
        "amount_fen BIGINT NOT NULL, created_ms BIGINT NOT NULL, paid INTEGER NOT NULL)",
        "CREATE INDEX IF NOT EXISTS withdrawals_code ON withdrawals (code)",
        "CREATE TABLE IF NOT EXISTS purchases (id %ID%, code TEXT NOT NULL, item_id TEXT NOT NULL, "
        "name TEXT NOT NULL, ratio_bp INTEGER NOT NULL, cash_fen BIGINT NOT NULL, "
        "created_ms BIGINT NOT NULL, withdrawal_id BIGINT)",
        "CREATE INDEX IF NOT EXISTS purchases_code ON purchases (code, withdrawal_id)",
        "CREATE TABLE IF NOT EXISTS clicks (id %ID%, item_id TEXT NOT NULL, code TEXT NOT NULL, "
        "created_ms BIGINT NOT NULL)",
        "CREATE TABLE IF NOT EXISTS feedback (id %ID%, contact TEXT NOT NULL, message TEXT NOT NULL, "
        "created_ms BIGINT NOT NULL)",
    },
    {
        // Each code keeps its purchase count, and numbers its purchases 1, 2, ...
        // in the order they were credited, so a page is a range of numbers.
        "ALTER TABLE codes ADD COLUMN purchase_count BIGINT NOT NULL DEFAULT 0",
        "ALTER TABLE purchases ADD COLUMN seq BIGINT NOT NULL DEFAULT 0",
        "INSERT INTO codes (code, alipay, created_ms) SELECT DISTINCT code, '', 0 FROM purchases WHERE true "
        "ON CONFLICT (code) DO NOTHING",
        "UPDATE purchases SET seq = r.n FROM (SELECT id, ROW_NUMBER() OVER "
        "(PARTITION BY code ORDER BY created_ms, id) AS n FROM purchases) AS r WHERE purchases.id = r.id",
        "UPDATE codes SET purchase_count = (SELECT COUNT(*) FROM purchases p WHERE p.code = codes.code)",
        "CREATE INDEX purchases_code_seq ON purchases (code, seq)",
        "CREATE INDEX feedback_created ON feedback (created_ms)",
    },
};

// Any fixed number, the same in every process: the lock is the database's,
// taken by whoever changes its schema.
constexpr const char* schemaLockKey = "7164083152";

void ensureCode(StoreConnection& c, const QString& code)
{
    run(c, "record code",
        QStringLiteral("INSERT INTO codes (code, alipay, created_ms) VALUES (?, '', ?) "
                       "ON CONFLICT (code) DO NOTHING"),
        {code, big(nowMs())});
}

// Takes the code's row lock, so money moves of one code happen one at a time.
void lockCode(StoreConnection& c, const QString& code)
{
    run(c, "lock code", QStringLiteral("UPDATE codes SET alipay = alipay WHERE code = ?"), {code});
}

std::optional<Account> accountOn(StoreConnection& c, const QString& username)
{
    const Run q =
        run(c, "read account", QStringLiteral("SELECT username, pwhash, code, points FROM accounts WHERE username = ?"),
            {username});
    if (!q->next())
        return std::nullopt;
    return Account{q->value(0).toString(), q->value(1).toString(), q->value(2).toString(), q->value(3).toInt()};
}

bool codeHasAccountOn(StoreConnection& c, const QString& code)
{
    return singleNumber(
               run(c, "find code owner", QStringLiteral("SELECT COUNT(*) FROM accounts WHERE code = ?"), {code})) > 0;
}

std::int64_t purchaseCountOn(StoreConnection& c, const QString& code)
{
    return singleNumber(
        run(c, "count purchases", QStringLiteral("SELECT purchase_count FROM codes WHERE code = ?"), {code}));
}

// Numbers a code's purchases anew in the order they were made, and counts them.
void renumberPurchases(StoreConnection& c, const QString& code)
{
    run(c, "number purchases",
        QStringLiteral("UPDATE purchases SET seq = r.n FROM (SELECT id, ROW_NUMBER() OVER "
                       "(ORDER BY created_ms, id) AS n FROM purchases WHERE code = ?) AS r WHERE purchases.id = r.id"),
        {code});
    run(c, "count purchases",
        QStringLiteral("UPDATE codes SET purchase_count = (SELECT COUNT(*) FROM purchases WHERE code = ?) "
                       "WHERE code = ?"),
        {code, code});
}

Withdrawal withdrawalFrom(const QSqlQuery& q)
{
    Withdrawal w;
    w.id = q.value(0).toLongLong();
    w.code = q.value(1).toString();
    w.mail = q.value(2).toString();
    w.amountFen = q.value(3).toLongLong();
    w.createdMs = q.value(4).toLongLong();
    w.paid = q.value(5).toLongLong() != 0;
    return w;
}

// SQLite counts every allocation under one process-wide lock unless told not
// to; with a connection on each worker thread that lock was the service's
// bottleneck under load, and nothing reads the counts. The setting only takes
// before SQLite's first use, so it is made before the first connection opens
// (a later call is refused by SQLite and changes nothing).
void stopSqliteMemoryCounts()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// How long a SQLite writer waits for another: 30 s, or QUORRIN_DB_BUSY_MS.
int sqliteBusyMs()
{
    bool ok = false;
    const int busyMs = qEnvironmentVariableIntValue("QUORRIN_DB_BUSY_MS", &ok);
    return ok && busyMs >= 0 ? busyMs : 30000;
}

// Readers then never wait for the writer. The switch needs the file to
// itself and SQLite does not wait for that, so processes opening a new file
// at once try again until one of them made it, within the busy time.
void useWriteAheadLog(QSqlDatabase& d)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(sqliteBusyMs());
    for (;;) {
        QSqlQuery q(d);
        if (q.exec(QStringLiteral("PRAGMA journal_mode=WAL")))
            return;
        if (std::chrono::steady_clock::now() >= deadline)
            fail("enable write-ahead log", q.lastError());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Whether a failed call's connection still reaches its server. A SQLite file
// does not go away; a PostgreSQL connection is asked a trivial question.
bool reachesServer(StoreConnection& c)
{
    if (c.db.driverName() != QLatin1String("QPSQL"))
        return true;
    // Qt's driver knows once libpq has seen the connection end.
    if (!c.db.isOpen())
        return false;
    QSqlQuery q(c.db);
    return q.exec(QStringLiteral("SELECT 1"));
}

}  // namespace

// A connection taken from the pool for one call; given back when the call
// ends, or closed if its server dropped it.
class Store::Lease final {
public:
    explicit Lease(Store& store) : store_(store)
    {
        std::unique_lock<std::mutex> guard(store_.poolLock_);
        const auto deadline = std::chrono::steady_clock::now() + store_.options_.wait;
        for (;;) {
            if (!store_.idle_.empty()) {
                c_ = std::move(store_.idle_.back());
                store_.idle_.pop_back();
                break;
            }
            if (store_.open_ < store_.options_.poolSize) {
                ++store_.open_;
                guard.unlock();
                try {
                    c_ = store_.open();
                } catch (...) {
                    guard.lock();
                    --store_.open_;
                    store_.poolChanged_.notify_one();
                    throw;
                }
                break;
            }
            if (store_.poolChanged_.wait_until(guard, deadline) == std::cv_status::timeout && store_.idle_.empty() &&
                store_.open_ >= store_.options_.poolSize)
                throw StoreError("wait for a database connection: all are in use");
        }
        // A Qt SQL connection is used only in its object's thread; the pool
        // keeps idle ones in no thread, from where the caller takes it.
        if (c_->db.driver()->thread() != QThread::currentThread())
            c_->db.driver()->moveToThread(QThread::currentThread());
        c_->committing = false;
    }
    ~Lease()
    {
        if (c_)
            store_.giveBack(std::move(c_), keep_);
    }
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;

    StoreConnection& operator*() const { return *c_; }
    void drop() { keep_ = false; }

private:
    Store& store_;
    std::unique_ptr<StoreConnection> c_;
    bool keep_ = true;
};

template <typename Work>
auto Store::attempt(Access access, Work&& work)
{
    pageTotal.reset();
    for (int round = 0;; ++round) {
        Lease c(*this);
        try {
            return work(*c);
        } catch (const StoreError&) {
            if (reachesServer(*c))
                throw;
            // The server went away; so did every idle connection to it.
            c.drop();
            closeIdle(true);
            const bool unknownOutcome = access == Access::Write && (*c).committing;
            if (round > 0 || unknownOutcome)
                throw;
        }
    }
}

Store::Store(const QString& where, StoreOptions options) : serial_(nextSerial++), options_(options)
{
    options_.poolSize = std::max(1, options_.poolSize);
    const QUrl url(where);
    if (url.scheme() == QLatin1String("postgresql") || url.scheme() == QLatin1String("postgres")) {
        driver_ = QStringLiteral("QPSQL");
        host_ = url.host();
        port_ = url.port(5432);
        user_ = url.userName();
        password_ = url.password();
        database_ = url.path().mid(1);
        if (host_.isEmpty() || database_.isEmpty())
            throw StoreError("a PostgreSQL address reads postgresql://user@host:port/database");
    } else {
        driver_ = QStringLiteral("QSQLITE");
        stopSqliteMemoryCounts();
        database_ = where;
        const QFileInfo file(where);
        if (!QDir().mkpath(file.absolutePath()))
            throw StoreError("cannot create the folder " + file.absolutePath().toStdString());
        // SQLite writes beside the file too (its write-ahead log), so a file
        // in a folder the service cannot write is read-only as well.
        readOnly_ = file.exists() && (!file.isWritable() || !QFileInfo(file.absolutePath()).isWritable());
    }
    attempt(Access::Write, [this](StoreConnection& c) { upgradeSchema(c); });
    if (options_.idle.count() > 0)
        idleCloser_ = std::thread([this] {
            std::unique_lock<std::mutex> guard(poolLock_);
            while (!closing_) {
                closerWake_.wait_for(guard, std::clamp(options_.idle / 4, std::chrono::milliseconds(10),
                                                       std::chrono::milliseconds(5000)));
                if (closing_)
                    break;
                guard.unlock();
                closeIdle(false);
                guard.lock();
            }
        });
}

Store::~Store()
{
    {
        const std::lock_guard<std::mutex> guard(poolLock_);
        closing_ = true;
    }
    closerWake_.notify_all();
    if (idleCloser_.joinable())
        idleCloser_.join();
    closeIdle(true);
    if (pageTotal && pageTotal->serial == serial_)
        pageTotal.reset();
}

QString Store::defaultLocation()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty())
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return base + QStringLiteral("/quorrin-service/quorrin.sqlite");
}

int Store::schemaVersion()
{
    return static_cast<int>(migrations.size());
}

int Store::openConnections()
{
    const std::lock_guard<std::mutex> guard(poolLock_);
    return open_;
}

std::unique_ptr<StoreConnection> Store::open()
{
    const auto deadline = std::chrono::steady_clock::now() + options_.reconnect;
    for (;;) {
        try {
            std::unique_ptr<StoreConnection> c = openOnce();
            reached_ = true;
            return c;
        } catch (const StoreError&) {
            // A server never reached is misnamed or refuses us: that is said at once.
            if (!reached_ || driver_ != QLatin1String("QPSQL") || std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

std::unique_ptr<StoreConnection> Store::openOnce()
{
    int number = 0;
    {
        const std::lock_guard<std::mutex> guard(poolLock_);
        number = nextConnection_++;
    }
    const QString name = QStringLiteral("quorrin-%1-%2").arg(serial_).arg(number);
    QSqlDatabase d = QSqlDatabase::addDatabase(driver_, name);
    d.setDatabaseName(database_);
    if (driver_ == QLatin1String("QPSQL")) {
        d.setHostName(host_);
        d.setPort(port_);
        d.setUserName(user_);
        d.setPassword(password_);
        // A server that is down is reported at once; one that does not answer, soon.
        d.setConnectOptions(QStringLiteral("connect_timeout=5"));
    } else {
        // Writers from several threads wait for each other instead of failing,
        // for 30 s or QUORRIN_DB_BUSY_MS; past that a locked database fails the
        // request with an error reply.
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(sqliteBusyMs());
        if (readOnly_) {
            // Opened read-only and immutable: with no log or shared-memory
            // file beside it, and none allowed, SQLite could not otherwise
            // read a database kept in write-ahead-log mode.
            options += QStringLiteral(";QSQLITE_OPEN_READONLY;QSQLITE_OPEN_URI");
            d.setDatabaseName(QUrl::fromLocalFile(database_).toString(QUrl::FullyEncoded) +
                              QStringLiteral("?immutable=1"));
        }
        d.setConnectOptions(options);
    }
    if (!d.open()) {
        const QSqlError error = d.lastError();
        d = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        fail("open database", error);
    }
    auto c = std::make_unique<StoreConnection>();
    c->name = name;
    c->db = d;
    // Notices such as "relation already exists, skipping" are noise.
    if (driver_ == QLatin1String("QPSQL"))
        runFixed(c->db, "quiet notices", QStringLiteral("SET client_min_messages TO WARNING"));
    return c;
}

void Store::giveBack(std::unique_ptr<StoreConnection> c, bool keep)
{
    if (keep) {
        c->lastUsed = std::chrono::steady_clock::now();
        c->db.driver()->moveToThread(nullptr);
    }
    {
        const std::lock_guard<std::mutex> guard(poolLock_);
        if (keep) {
            idle_.push_back(std::move(c));
        } else {
            --open_;
        }
    }
    poolChanged_.notify_one();
    // A dropped connection closes here, outside the lock.
}

void Store::closeIdle(bool all)
{
    std::vector<std::unique_ptr<StoreConnection>> closing;
    {
        const std::lock_guard<std::mutex> guard(poolLock_);
        const auto before = std::chrono::steady_clock::now() - options_.idle;
        // The least recently used are at the front.
        auto keepFrom = idle_.begin();
        while (keepFrom != idle_.end() && (all || (*keepFrom)->lastUsed <= before))
            ++keepFrom;
        std::move(idle_.begin(), keepFrom, std::back_inserter(closing));
        idle_.erase(idle_.begin(), keepFrom);
        open_ -= static_cast<int>(closing.size());
    }
    if (!closing.empty())
        poolChanged_.notify_all();
}

void Store::upgradeSchema(StoreConnection& c)
{
    QSqlDatabase& d = c.db;
    const bool sqlite = driver_ == QLatin1String("QSQLITE");
    const auto version = [&c] {
        return static_cast<int>(
            singleNumber(run(c, "read schema version", QStringLiteral("SELECT MAX(version) FROM schema_version"))));
    };
    // Most starts find the schema up to date, and then need no lock: a writer
    // waiting for SQLite's lock can wait long behind a busy service.
    int seen = 0;
    try {
        seen = version();
    } catch (const StoreError&) {
        if (!reachesServer(c))
            throw;
        // No version recorded yet.
    }
    if (seen == schemaVersion())
        return;
    if (readOnly_)
        throw StoreError("the read-only database is of another schema version; open it writable once");
    if (sqlite)
        useWriteAheadLog(d);
    // One writer at a time: SQLite's write lock from the start, PostgreSQL's
    // advisory lock until the commit. Others wait, then find the work done.
    runFixed(d, "begin schema change", sqlite ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"));
    try {
        if (!sqlite)
            runFixed(d, "lock schema",
                     QStringLiteral("SELECT pg_advisory_xact_lock(%1)").arg(QLatin1String(schemaLockKey)));
        runFixed(d, "create schema",
                 QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
        const int from = version();
        if (from > schemaVersion())
            throw StoreError("the database is of schema version " + std::to_string(from) +
                             ", newer than this program's " + std::to_string(schemaVersion()));
        const QString id = sqlite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                                  : QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
        for (int step = from; step < schemaVersion(); ++step)
            for (const char* statement : migrations[static_cast<size_t>(step)])
                runFixed(d, "upgrade schema", QString::fromLatin1(statement).replace(QStringLiteral("%ID%"), id));
        if (from != schemaVersion()) {
            runFixed(d, "record schema version", QStringLiteral("DELETE FROM schema_version"));
            runFixed(d, "record schema version",
                     QStringLiteral("INSERT INTO schema_version (version) VALUES (%1)").arg(schemaVersion()));
        }
        c.committing = true;
        runFixed(d, "commit schema change", QStringLiteral("COMMIT"));
    } catch (...) {
        QSqlQuery(d).exec(QStringLiteral("ROLLBACK"));
        throw;
    }
}

void Store::putItem(const Item& item)
{
    attempt(Access::Write, [&](StoreConnection& c) {
        Transaction tx(c);
        run(c, "store item",
            QStringLiteral("INSERT INTO items (item_id, url, name, price_fen, ratio_bp) VALUES (?, ?, ?, ?, ?) "
                           "ON CONFLICT (item_id) DO UPDATE SET url = excluded.url, name = excluded.name, "
                           "price_fen = excluded.price_fen, ratio_bp = excluded.ratio_bp"),
            {item.id, item.url, item.name, big(item.priceFen), item.ratio});
        tx.commit();
    });
}

std::optional<Item> Store::item(const QString& id)
{
    return attempt(Access::Read, [&](StoreConnection& c) -> std::optional<Item> {
        const Run q =
            run(c, "read item",
                QStringLiteral("SELECT item_id, url, name, price_fen, ratio_bp FROM items WHERE item_id = ?"), {id});
        if (!q->next())
            return std::nullopt;
        return Item{q->value(0).toString(), q->value(1).toString(), q->value(2).toString(), q->value(3).toLongLong(),
                    q->value(4).toInt()};
    });
}

Store::CreateResult Store::createAccount(const Account& account)
{
    return attempt(Access::Write, [&](StoreConnection& c) {
        {
            Transaction tx(c);
            ensureCode(c, account.code);
            if (accountOn(c, account.username))
                return CreateResult::NameTaken;
            if (codeHasAccountOn(c, account.code))
                return CreateResult::CodeTaken;
            try {
                run(c, "create account",
                    QStringLiteral(
                        "INSERT INTO accounts (username, pwhash, code, points, created_ms) VALUES (?, ?, ?, ?, ?)"),
                    {account.username, account.passwordHash, account.code, account.points, big(nowMs())});
                tx.commit();
                return CreateResult::Created;
            } catch (const StoreError&) {
                if (c.committing)
                    throw;
                // Another registration won the race; find out which unique value it took.
            }
        }
        if (accountOn(c, account.username))
            return CreateResult::NameTaken;
        if (codeHasAccountOn(c, account.code))
            return CreateResult::CodeTaken;
        throw StoreError("create account: failed");
    });
}

std::optional<Account> Store::account(const QString& username)
{
    return attempt(Access::Read, [&](StoreConnection& c) { return accountOn(c, username); });
}

bool Store::codeHasAccount(const QString& code)
{
    return attempt(Access::Read, [&](StoreConnection& c) { return codeHasAccountOn(c, code); });
}

void Store::moveRecords(const QString& from, const QString& to)
{
    attempt(Access::Write, [&](StoreConnection& c) {
        Transaction tx(c);
        ensureCode(c, from);
        ensureCode(c, to);
        // A fixed lock order keeps two moves from waiting on each other.
        lockCode(c, std::min(from, to));
        lockCode(c, std::max(from, to));
        const bool purchasesMove = purchaseCountOn(c, from) > 0;
        for (const char* table : {"purchases", "clicks", "withdrawals"})
            run(c, "move records", QStringLiteral("UPDATE %1 SET code = ? WHERE code = ?").arg(QLatin1String(table)),
                {to, from});
        if (purchasesMove) {
            // The two histories interleave in time.
            renumberPurchases(c, to);
            run(c, "count purchases", QStringLiteral("UPDATE codes SET purchase_count = 0 WHERE code = ?"), {from});
        }
        tx.commit();
    });
}

QString Store::alipay(const QString& code)
{
    return attempt(Access::Read, [&](StoreConnection& c) {
        const Run q = run(c, "read alipay", QStringLiteral("SELECT alipay FROM codes WHERE code = ?"), {code});
        return q->next() ? q->value(0).toString() : QString();
    });
}

void Store::setAlipay(const QString& code, const QString& mail)
{
    attempt(Access::Write, [&](StoreConnection& c) {
        Transaction tx(c);
        ensureCode(c, code);
        run(c, "store alipay", QStringLiteral("UPDATE codes SET alipay = ? WHERE code = ?"), {mail, code});
        tx.commit();
    });
}

std::int64_t Store::addPurchase(const QString& code, const Item& item, std::int64_t cashFen)
{
    return attempt(Access::Write, [&](StoreConnection& c) {
        Transaction tx(c);
        ensureCode(c, code);
        // Takes the code's row lock too, so numbers are given out one at a time.
        const std::int64_t seq = singleNumber(
            run(c, "count purchase",
                QStringLiteral(
                    "UPDATE codes SET purchase_count = purchase_count + 1 WHERE code = ? RETURNING purchase_count"),
                {code}));
        const std::int64_t id = singleNumber(run(
            c, "credit purchase",
            QStringLiteral("INSERT INTO purchases (code, item_id, name, ratio_bp, cash_fen, created_ms, withdrawal_id, "
                           "seq) VALUES (?, ?, ?, ?, ?, ?, NULL, ?) RETURNING id"),
            {code, item.id, item.name, item.ratio, big(cashFen), big(nowMs()), big(seq)}));
        tx.commit();
        return id;
    });
}

int Store::purchaseCount(const QString& code)
{
    if (pageTotal && pageTotal->serial == serial_ && pageTotal->code == code)
        return static_cast<int>(std::exchange(pageTotal, std::nullopt)->total);
    return static_cast<int>(attempt(Access::Read, [&](StoreConnection& c) { return purchaseCountOn(c, code); }));
}

QList<Purchase> Store::purchases(const QString& code, int offset, int limit)
{
    std::int64_t total = -1;
    QList<Purchase> out = attempt(Access::Read, [&](StoreConnection& c) {
        // Newest first: the page is the range of numbers below the count
        // less the offset, and the count comes with each row.
        const Run q =
            run(c, "list purchases",
                QStringLiteral("SELECT p.id, p.name, p.ratio_bp, p.cash_fen, COALESCE(w.paid, 0), n.purchase_count "
                               "FROM codes n JOIN purchases p ON p.code = n.code "
                               "LEFT JOIN withdrawals w ON w.id = p.withdrawal_id "
                               "WHERE n.code = ? AND p.code = ? AND p.seq <= n.purchase_count - ? "
                               "AND p.seq > n.purchase_count - ? ORDER BY p.seq DESC"),
                {code, code, big(offset), big(std::int64_t{offset} + limit)});
        QList<Purchase> page;
        while (q->next()) {
            page.append(Purchase{q->value(0).toLongLong(), q->value(1).toString(), q->value(2).toInt(),
                                 q->value(3).toLongLong(), q->value(4).toLongLong() != 0});
            total = q->value(5).toLongLong();
        }
        return page;
    });
    // An empty page carries no count, unless it is the first: then there is none.
    if (total >= 0 || (offset == 0 && limit > 0))
        pageTotal = PageTotal{serial_, code, std::max<std::int64_t>(total, 0)};
    return out;
}

std::int64_t Store::withdrawable(const QString& code)
{
    return attempt(Access::Read, [&](StoreConnection& c) {
        return singleNumber(run(c, "sum withdrawable",
                                QStringLiteral("SELECT CAST(COALESCE(SUM(cash_fen), 0) AS BIGINT) FROM purchases "
                                               "WHERE code = ? AND withdrawal_id IS NULL"),
                                {code}));
    });
}

std::optional<std::int64_t> Store::withdrawAll(const QString& code, const QString& mail)
{
    return attempt(Access::Write, [&](StoreConnection& c) -> std::optional<std::int64_t> {
        Transaction tx(c);
        ensureCode(c, code);
        lockCode(c, code);
        const std::int64_t amount =
            singleNumber(run(c, "sum withdrawable",
                             QStringLiteral("SELECT CAST(COALESCE(SUM(cash_fen), 0) AS BIGINT) FROM purchases "
                                            "WHERE code = ? AND withdrawal_id IS NULL"),
                             {code}));
        if (amount <= 0)
            return std::nullopt;
        const std::int64_t id =
            singleNumber(run(c, "file withdrawal",
                             QStringLiteral("INSERT INTO withdrawals (code, mail, amount_fen, created_ms, paid) "
                                            "VALUES (?, ?, ?, ?, 0) RETURNING id"),
                             {code, mail, big(amount), big(nowMs())}));
        run(c, "claim purchases",
            QStringLiteral("UPDATE purchases SET withdrawal_id = ? WHERE code = ? AND withdrawal_id IS NULL"),
            {big(id), code});
        tx.commit();
        return amount;
    });
}

QList<Withdrawal> Store::withdrawals(const QString& code, int limit)
{
    return attempt(Access::Read, [&](StoreConnection& c) {
        const Run q = run(c, "list withdrawals",
                          QStringLiteral("SELECT id, code, mail, amount_fen, created_ms, paid FROM withdrawals "
                                         "WHERE code = ? ORDER BY created_ms DESC, id DESC LIMIT ?"),
                          {code, limit});
        QList<Withdrawal> out;
        while (q->next())
            out.append(withdrawalFrom(*q));
        return out;
    });
}

QList<Withdrawal> Store::allWithdrawals()
{
    return attempt(Access::Read, [&](StoreConnection& c) {
        const Run q =
            run(c, "list withdrawals",
                QStringLiteral("SELECT id, code, mail, amount_fen, created_ms, paid FROM withdrawals ORDER BY id"));
        QList<Withdrawal> out;
        while (q->next())
            out.append(withdrawalFrom(*q));
        return out;
    });
}

Store::PayResult Store::pay(std::int64_t withdrawalId)
{
    return attempt(Access::Write, [&](StoreConnection& c) {
        Transaction tx(c);
        const Run changed =
            run(c, "mark withdrawal paid", QStringLiteral("UPDATE withdrawals SET paid = 1 WHERE id = ? AND paid = 0"),
                {big(withdrawalId)});
        if (changed->numRowsAffected() == 1) {
            tx.commit();
            return PayResult::Paid;
        }
        const bool exists =
            singleNumber(run(c, "find withdrawal", QStringLiteral("SELECT COUNT(*) FROM withdrawals WHERE id = ?"),
                             {big(withdrawalId)})) > 0;
        return exists ? PayResult::AlreadyPaid : PayResult::NotFound;
    });
}

void Store::addClick(const QString& itemId, const QString& code)
{
    attempt(Access::Write, [&](StoreConnection& c) {
        Transaction tx(c);
        run(c, "record click", QStringLiteral("INSERT INTO clicks (item_id, code, created_ms) VALUES (?, ?, ?)"),
            {itemId, code, big(nowMs())});
        tx.commit();
    });
}

int Store::clickCount(const QString& itemId, const QString& code)
{
    return attempt(Access::Read, [&](StoreConnection& c) {
        return static_cast<int>(singleNumber(
            run(c, "count clicks", QStringLiteral("SELECT COUNT(*) FROM clicks WHERE item_id = ? AND code = ?"),
                {itemId, code})));
    });
}

void Store::addFeedback(const QString& contact, const QString& message)
{
    attempt(Access::Write, [&](StoreConnection& c) {
        Transaction tx(c);
        run(c, "store feedback", QStringLiteral("INSERT INTO feedback (contact, message, created_ms) VALUES (?, ?, ?)"),
            {contact, message, big(nowMs())});
        tx.commit();
    });
}

int Store::feedbackCount()
{
    return attempt(Access::Read, [&](StoreConnection& c) {
        return static_cast<int>(
            singleNumber(run(c, "count feedback", QStringLiteral("SELECT COUNT(*) FROM feedback"))));
    });
}

QList<Feedback> Store::feedback(int limit)
{
    return attempt(Access::Read, [&](StoreConnection& c) {
        const Run q = run(c, "list feedback",
                          QStringLiteral("SELECT contact, message, created_ms FROM feedback "
                                         "ORDER BY created_ms DESC, id DESC LIMIT ?"),
                          {limit});
        QList<Feedback> out;
        while (q->next())
            out.append(Feedback{q->value(0).toString(), q->value(1).toString(), q->value(2).toLongLong()});
        return out;
    });
}

}  // namespace quorrin
