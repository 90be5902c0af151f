#include "store.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUrl>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <initializer_list>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

namespace quorrin {

struct StoreConnection {
    QString name;
    QSqlDatabase db;  // kept, so a statement needs no look-up in Qt's shared list
    // By SQL; each prepared once and reused, as preparing cost more than running.
    std::map<QString, QSqlQuery> statements;

    ~StoreConnection()
    {
        // The queries and handles first, or Qt reports the connection still in use.
        statements.clear();
        db = QSqlDatabase();
        if (!name.isEmpty())
            QSqlDatabase::removeDatabase(name);
    }
};

namespace {

std::atomic<int> nextSerial{1};
std::atomic<int> nextThreadTag{1};

// The connections one thread opened, removed when the thread ends.
struct ThreadConnections {
    int tag = nextThreadTag++;
    std::map<int, StoreConnection> bySerial;
};
thread_local ThreadConnections threadConnections;

// The count purchases() read with its page, for the purchaseCount() that
// follows; any other statement on the thread drops it.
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
    pageTotal.reset();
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
    explicit Transaction(QSqlDatabase& d) : d_(d)
    {
        if (!d_.transaction())
            fail("begin transaction", d_.lastError());
    }
    ~Transaction()
    {
        if (!done_)
            d_.rollback();
    }
    void commit()
    {
        if (!d_.commit())
            fail("commit", d_.lastError());
        done_ = true;
    }

private:
    QSqlDatabase& d_;
    bool done_ = false;
};

const char* const schema[] = {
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
};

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

}  // namespace

Store::Store(const QString& where) : where_(where), serial_(nextSerial++)
{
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
    if (!readOnly_)
        createSchema();
}

Store::~Store()
{
    threadConnections.bySerial.erase(serial_);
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

StoreConnection& Store::connection()
{
    auto it = threadConnections.bySerial.find(serial_);
    if (it != threadConnections.bySerial.end())
        return it->second;

    const QString name = QStringLiteral("quorrin-%1-%2").arg(serial_).arg(threadConnections.tag);
    QSqlDatabase d = QSqlDatabase::addDatabase(driver_, name);
    d.setDatabaseName(database_);
    if (driver_ == QLatin1String("QPSQL")) {
        d.setHostName(host_);
        d.setPort(port_);
        d.setUserName(user_);
        d.setPassword(password_);
    } else {
        // Writers from several threads wait for each other instead of failing,
        // for 30 s or QUORRIN_DB_BUSY_MS; past that a locked database fails the
        // request with an error reply.
        bool ok = false;
        const int busyMs = qEnvironmentVariableIntValue("QUORRIN_DB_BUSY_MS", &ok);
        QString options = QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(ok && busyMs >= 0 ? busyMs : 30000);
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
    // Notices such as "relation already exists, skipping" are noise.
    if (driver_ == QLatin1String("QPSQL"))
        runFixed(d, "quiet notices", QStringLiteral("SET client_min_messages TO WARNING"));
    StoreConnection& c = threadConnections.bySerial[serial_];
    c.name = name;
    c.db = d;
    return c;
}

void Store::createSchema()
{
    QSqlDatabase& d = connection().db;
    const bool sqlite = driver_ == QLatin1String("QSQLITE");
    // Readers then never wait for the writer.
    if (sqlite)
        runFixed(d, "enable write-ahead log", QStringLiteral("PRAGMA journal_mode=WAL"));
    const QString id = sqlite ? QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")
                              : QStringLiteral("BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY");
    for (const char* statement : schema)
        runFixed(d, "create schema", QString::fromLatin1(statement).replace(QStringLiteral("%ID%"), id));
}

void Store::putItem(const Item& item)
{
    StoreConnection& c = connection();
    run(c, "store item",
        QStringLiteral("INSERT INTO items (item_id, url, name, price_fen, ratio_bp) VALUES (?, ?, ?, ?, ?) "
                       "ON CONFLICT (item_id) DO UPDATE SET url = excluded.url, name = excluded.name, "
                       "price_fen = excluded.price_fen, ratio_bp = excluded.ratio_bp"),
        {item.id, item.url, item.name, big(item.priceFen), item.ratio});
}

std::optional<Item> Store::item(const QString& id)
{
    StoreConnection& c = connection();
    const Run q =
        run(c, "read item",
            QStringLiteral("SELECT item_id, url, name, price_fen, ratio_bp FROM items WHERE item_id = ?"), {id});
    if (!q->next())
        return std::nullopt;
    return Item{q->value(0).toString(), q->value(1).toString(), q->value(2).toString(), q->value(3).toLongLong(),
                q->value(4).toInt()};
}

Store::CreateResult Store::createAccount(const Account& account)
{
    StoreConnection& c = connection();
    {
        Transaction tx(c.db);
        ensureCode(c, account.code);
        const bool nameTaken =
            singleNumber(run(c, "find account", QStringLiteral("SELECT COUNT(*) FROM accounts WHERE username = ?"),
                             {account.username})) > 0;
        if (nameTaken)
            return CreateResult::NameTaken;
        if (codeHasAccount(account.code))
            return CreateResult::CodeTaken;
        try {
            run(c, "create account",
                QStringLiteral(
                    "INSERT INTO accounts (username, pwhash, code, points, created_ms) VALUES (?, ?, ?, ?, ?)"),
                {account.username, account.passwordHash, account.code, account.points, big(nowMs())});
            tx.commit();
            return CreateResult::Created;
        } catch (const StoreError&) {
            // Another registration won the race; find out which unique value it took.
        }
    }
    if (this->account(account.username))
        return CreateResult::NameTaken;
    if (codeHasAccount(account.code))
        return CreateResult::CodeTaken;
    throw StoreError("create account: failed");
}

std::optional<Account> Store::account(const QString& username)
{
    StoreConnection& c = connection();
    const Run q =
        run(c, "read account", QStringLiteral("SELECT username, pwhash, code, points FROM accounts WHERE username = ?"),
            {username});
    if (!q->next())
        return std::nullopt;
    return Account{q->value(0).toString(), q->value(1).toString(), q->value(2).toString(), q->value(3).toInt()};
}

bool Store::codeHasAccount(const QString& code)
{
    StoreConnection& c = connection();
    return singleNumber(
               run(c, "find code owner", QStringLiteral("SELECT COUNT(*) FROM accounts WHERE code = ?"), {code})) > 0;
}

void Store::moveRecords(const QString& from, const QString& to)
{
    StoreConnection& c = connection();
    Transaction tx(c.db);
    ensureCode(c, from);
    ensureCode(c, to);
    // A fixed lock order keeps two moves from waiting on each other.
    lockCode(c, std::min(from, to));
    lockCode(c, std::max(from, to));
    for (const char* table : {"purchases", "clicks", "withdrawals"})
        run(c, "move records", QStringLiteral("UPDATE %1 SET code = ? WHERE code = ?").arg(QLatin1String(table)),
            {to, from});
    tx.commit();
}

QString Store::alipay(const QString& code)
{
    StoreConnection& c = connection();
    const Run q = run(c, "read alipay", QStringLiteral("SELECT alipay FROM codes WHERE code = ?"), {code});
    return q->next() ? q->value(0).toString() : QString();
}

void Store::setAlipay(const QString& code, const QString& mail)
{
    StoreConnection& c = connection();
    Transaction tx(c.db);
    ensureCode(c, code);
    run(c, "store alipay", QStringLiteral("UPDATE codes SET alipay = ? WHERE code = ?"), {mail, code});
    tx.commit();
}

std::int64_t Store::addPurchase(const QString& code, const Item& item, std::int64_t cashFen)
{
    StoreConnection& c = connection();
    Transaction tx(c.db);
    ensureCode(c, code);
    lockCode(c, code);
    const std::int64_t id = singleNumber(
        run(c, "credit purchase",
            QStringLiteral("INSERT INTO purchases (code, item_id, name, ratio_bp, cash_fen, created_ms, withdrawal_id) "
                           "VALUES (?, ?, ?, ?, ?, ?, NULL) RETURNING id"),
            {code, item.id, item.name, item.ratio, big(cashFen), big(nowMs())}));
    tx.commit();
    return id;
}

int Store::purchaseCount(const QString& code)
{
    if (pageTotal && pageTotal->serial == serial_ && pageTotal->code == code)
        return static_cast<int>(std::exchange(pageTotal, std::nullopt)->total);
    StoreConnection& c = connection();
    return static_cast<int>(singleNumber(
        run(c, "count purchases", QStringLiteral("SELECT COUNT(*) FROM purchases WHERE code = ?"), {code})));
}

QList<Purchase> Store::purchases(const QString& code, int offset, int limit)
{
    StoreConnection& c = connection();
    // The window counts all the code's rows before LIMIT, so the page brings
    // the count along.
    const Run q =
        run(c, "list purchases",
            QStringLiteral("SELECT p.id, p.name, p.ratio_bp, p.cash_fen, COALESCE(w.paid, 0), COUNT(*) OVER () "
                           "FROM purchases p LEFT JOIN withdrawals w ON w.id = p.withdrawal_id "
                           "WHERE p.code = ? ORDER BY p.created_ms DESC, p.id DESC LIMIT ? OFFSET ?"),
            {code, limit, offset});
    QList<Purchase> out;
    std::int64_t total = 0;
    while (q->next()) {
        out.append(Purchase{q->value(0).toLongLong(), q->value(1).toString(), q->value(2).toInt(),
                            q->value(3).toLongLong(), q->value(4).toLongLong() != 0});
        total = q->value(5).toLongLong();
    }
    // An empty page carries no count, unless it is the first: then there is none.
    if (!out.isEmpty() || (offset == 0 && limit > 0))
        pageTotal = PageTotal{serial_, code, total};
    return out;
}

std::int64_t Store::withdrawable(const QString& code)
{
    StoreConnection& c = connection();
    return singleNumber(run(c, "sum withdrawable",
                            QStringLiteral("SELECT CAST(COALESCE(SUM(cash_fen), 0) AS BIGINT) FROM purchases "
                                           "WHERE code = ? AND withdrawal_id IS NULL"),
                            {code}));
}

std::optional<std::int64_t> Store::withdrawAll(const QString& code, const QString& mail)
{
    StoreConnection& c = connection();
    Transaction tx(c.db);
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
}

QList<Withdrawal> Store::withdrawals(const QString& code, int limit)
{
    StoreConnection& c = connection();
    const Run q = run(c, "list withdrawals",
                      QStringLiteral("SELECT id, code, mail, amount_fen, created_ms, paid FROM withdrawals "
                                     "WHERE code = ? ORDER BY created_ms DESC, id DESC LIMIT ?"),
                      {code, limit});
    QList<Withdrawal> out;
    while (q->next())
        out.append(withdrawalFrom(*q));
    return out;
}

QList<Withdrawal> Store::allWithdrawals()
{
    StoreConnection& c = connection();
    const Run q =
        run(c, "list withdrawals",
            QStringLiteral("SELECT id, code, mail, amount_fen, created_ms, paid FROM withdrawals ORDER BY id"));
    QList<Withdrawal> out;
    while (q->next())
        out.append(withdrawalFrom(*q));
    return out;
}

Store::PayResult Store::pay(std::int64_t withdrawalId)
{
    StoreConnection& c = connection();
    Transaction tx(c.db);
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
}

void Store::addClick(const QString& itemId, const QString& code)
{
    StoreConnection& c = connection();
    run(c, "record click", QStringLiteral("INSERT INTO clicks (item_id, code, created_ms) VALUES (?, ?, ?)"),
        {itemId, code, big(nowMs())});
}

int Store::clickCount(const QString& itemId, const QString& code)
{
    StoreConnection& c = connection();
    return static_cast<int>(singleNumber(
        run(c, "count clicks", QStringLiteral("SELECT COUNT(*) FROM clicks WHERE item_id = ? AND code = ?"),
            {itemId, code})));
}

void Store::addFeedback(const QString& contact, const QString& message)
{
    StoreConnection& c = connection();
    run(c, "store feedback", QStringLiteral("INSERT INTO feedback (contact, message, created_ms) VALUES (?, ?, ?)"),
        {contact, message, big(nowMs())});
}

int Store::feedbackCount()
{
    StoreConnection& c = connection();
    return static_cast<int>(singleNumber(run(c, "count feedback", QStringLiteral("SELECT COUNT(*) FROM feedback"))));
}

}  // namespace quorrin
