#include "journal/journalstore.h"

#include "journal/pricetable.h"
#include "platform/filefailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVariant>

#include <atomic>

namespace quorrin {

namespace {

// SQLite's primary result codes: a statement that does not fit the file's
// tables, and a file that is not a sound database.
constexpr int kSqliteError = 1;
constexpr int kSqliteCorrupt = 11;
constexpr int kSqliteNotADatabase = 26;

// The columns of each version's entries table.
const QString kColumnsV1 = QStringLiteral(
    "id, time_ms, item_address, name, price, ratio, saving, link, client_code, credited, record_page, record_row");
const QString kColumnsV2 = kColumnsV1 + QStringLiteral(", order_number, order_date");
// What entries() reads, in its order: a check's columns first, then the rest.
const QString kCheckColumns = QStringLiteral(
    "id, time_ms, name, ratio, saving, client_code, credited, record_page, record_row, order_date, credited_cash, "
    "paid_back");
const QString kColumns = kCheckColumns + QStringLiteral(", item_address, price, link, order_number, credited_ms");
// The price history's and the watched items' columns, in the order they are read.
const QString kReadingColumns =
    QStringLiteral("id, time_ms, item_id, item_address, name, price_fen, ratio, saving_fen");
const QString kWatchColumns =
    QStringLiteral("item_id, item_address, name, target_fen, target_told, lowest_told_fen, last_stepped_id");

// A new journal: version 1's tables, then the upgrades from each version to
// the next, in one transaction.
const char* const kSchemaV1[] = {
    "CREATE TABLE entries ("
    " id INTEGER PRIMARY KEY,"
    " time_ms INTEGER NOT NULL,"  // milliseconds since 1970 UTC
    " item_address TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " price TEXT NOT NULL,"
    " ratio TEXT NOT NULL,"
    " saving TEXT NOT NULL,"
    " link TEXT NOT NULL,"
    " client_code TEXT NOT NULL,"
    " credited INTEGER NOT NULL DEFAULT 0,"
    " record_page INTEGER NOT NULL DEFAULT 0,"
    " record_row INTEGER NOT NULL DEFAULT 0)",
    "CREATE INDEX entries_by_time ON entries (time_ms, id)",
};
// Version 2: the marketplace's order of each entry, and the journal's own
// options (what its features keep between runs). A journal of version 1
// may hold the options already: builds before version 2 made the table
// without changing the version, so that version 1 programs leave it alone.
const char* const kUpgradeToV2[] = {
    "ALTER TABLE entries ADD COLUMN order_number TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE entries ADD COLUMN order_date TEXT NOT NULL DEFAULT ''",  // yyyy-MM-dd, or empty
    "CREATE TABLE IF NOT EXISTS options (name TEXT PRIMARY KEY, value TEXT NOT NULL)",
};
// Version 3: what the matched record of the purchased-items list says (its
// cash and paid-back flag) and when an entry was first found credited; the
// price history of the user's lookups, and the items watched for a lower
// price. Entries credited before version 3 were credited at a time not
// known (-1), which the expected credit date leaves out.
const char* const kUpgradeToV3[] = {
    "ALTER TABLE entries ADD COLUMN credited_cash TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE entries ADD COLUMN paid_back INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE entries ADD COLUMN credited_ms INTEGER NOT NULL DEFAULT 0",  // 0: not credited, -1: not known
    "UPDATE entries SET credited_ms = -1 WHERE credited <> 0",
    "CREATE TABLE lookups ("
    " id INTEGER PRIMARY KEY,"
    " time_ms INTEGER NOT NULL,"
    " item_id TEXT NOT NULL,"
    " item_address TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " price_fen INTEGER NOT NULL,"
    " ratio TEXT NOT NULL,"
    " saving_fen INTEGER NOT NULL,"
    " net_fen INTEGER NOT NULL)",  // the price after the rebate, price_fen - saving_fen
    "CREATE INDEX lookups_by_item ON lookups (item_id, time_ms, id)",
    "CREATE TABLE watches ("
    " item_id TEXT PRIMARY KEY,"
    " item_address TEXT NOT NULL,"
    " name TEXT NOT NULL,"
    " target_fen INTEGER,"  // NULL: no target
    " target_told INTEGER NOT NULL DEFAULT 0,"
    " lowest_told_fen INTEGER,"
    " last_stepped_id INTEGER NOT NULL DEFAULT 0)",
};
// Version 4: what logins and registrations did to this machine's client
// code, so that a purchase made under a code a login replaced is looked
// for in the list of the code that holds it now.
const char* const kUpgradeToV4[] = {
    "CREATE TABLE code_changes ("
    " id INTEGER PRIMARY KEY,"
    " time_ms INTEGER NOT NULL,"
    " kind TEXT NOT NULL,"  // 'login' or 'registration'
    " code TEXT NOT NULL,"
    " new_code TEXT NOT NULL)",
};
const QString kCodeChangeColumns = QStringLiteral("time_ms, kind, code, new_code");
const QString kDateFormat = QStringLiteral("yyyy-MM-dd");

int sqliteCode(const QSqlError& error)
{
    bool number = false;
    const int code = error.nativeErrorCode().toInt(&number);
    return number ? code & 0xff : -1;  // an extended code's low byte is its primary code
}

bool isDamage(const QSqlError& error)
{
    const int code = sqliteCode(error);
    return code == kSqliteCorrupt || code == kSqliteNotADatabase;
}

QString shown(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

}  // namespace

JournalStore::JournalStore(QString path) : path_(std::move(path))
{
    static std::atomic<int> count = 0;
    connection_ = QStringLiteral("quorrin-journal-%1").arg(++count);
}

JournalStore::~JournalStore()
{
    closeConnection();
}

QString JournalStore::defaultPath()
{
    // Not AppDataLocation: the application is named "Quorrin", which would
    // give ~/.local/share/Quorrin on Linux and the roaming folder on Windows.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/quorrin/journal.sqlite");
}

void JournalStore::closeConnection()
{
    open_ = false;
    if (!QSqlDatabase::contains(connection_))
        return;
    {
        QSqlDatabase db = QSqlDatabase::database(connection_, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_);
}

JournalStore::Opened JournalStore::open()
{
    closeConnection();
    // With the system's reason where it can be found (a full disk, no
    // permission, a read-only disk), so the user knows what to free or fix.
    const auto unusable = [this] {
        return withFailureReason(QStringLiteral("无法打开购买记录文件 %1，购买记录暂时不能使用。").arg(shown(path_)),
                                 probeWriteFailure(path_));
    };
    if (QFileInfo(path_).isDir() || !QDir().mkpath(QFileInfo(path_).absolutePath()))
        return {false, unusable()};

    Outcome outcome = tryOpen();
    if (outcome == Outcome::Ready)
        return {true, QString()};
    if (outcome == Outcome::Failed)
        return {false, unusable()};
    if (outcome == Outcome::UpgradeFailed) {
        closeConnection();
        return {false,
                QStringLiteral("无法将购买记录文件 %1 升级到本版本的格式，原文件保持不变。购买记录暂时不能使用。")
                    .arg(shown(path_))};
    }

    const bool newer = outcome == Outcome::Newer;
    closeConnection();
    const std::optional<QString> aside = moveAside(newer ? QStringLiteral("newer") : QStringLiteral("damaged"));
    if (!aside) {
        return {false, withFailureReason(
                           newer ? QStringLiteral("购买记录文件 %1 由更新版本的 Quorrin 写入，本版本不能读取，"
                                                  "也无法将它改名保留。购买记录暂时不能使用。")
                                       .arg(shown(path_))
                                 : QStringLiteral("购买记录文件 %1 已损坏，也无法将它改名保留。购买记录暂时不能使用。")
                                       .arg(shown(path_)),
                           probeWriteFailure(path_))};
    }
    if (tryOpen() != Outcome::Ready)
        return {false, unusable()};
    return {true, newer ? QStringLiteral("购买记录文件由更新版本的 Quorrin 写入，本版本不能读取。"
                                         "原文件已改名为 %1 保留，购买记录从空白重新开始。")
                              .arg(shown(*aside))
                        : QStringLiteral("购买记录文件已损坏，无法读取。原文件已改名为 %1 保留，"
                                         "购买记录从空白重新开始。")
                              .arg(shown(*aside))};
}

JournalStore::Outcome JournalStore::inspect()
{
    // Read-only: nothing is written to a file before it is known to be a
    // sound journal of this version, and closing leaves its write-ahead log
    // as it was, so that a file moved aside is kept exactly as it was found.
    const QString name = connection_ + QStringLiteral("-inspect");
    Outcome outcome = Outcome::Failed;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path_);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        outcome = [&db] {
            if (!db.open())
                return isDamage(db.lastError()) ? Outcome::Damaged : Outcome::Failed;
            QSqlQuery query(db);
            const auto failure = [&query] { return isDamage(query.lastError()) ? Outcome::Damaged : Outcome::Failed; };
            if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next())
                return failure();
            const int version = query.value(0).toInt();
            if (version > kSchemaVersion)
                return Outcome::Newer;
            if (!query.exec(QStringLiteral("PRAGMA quick_check")))
                return failure();
            while (query.next())
                if (query.value(0).toString() != QLatin1String("ok"))
                    return Outcome::Damaged;
            if (version == 0) {
                // A new file; one that holds tables without a version is not a journal.
                if (!query.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !query.next())
                    return failure();
                return query.value(0).toInt() == 0 ? Outcome::Ready : Outcome::Damaged;
            }
            // A file of a known version must hold that version's tables with
            // their columns; one of an older version is upgraded on opening.
            QStringList checks = {QStringLiteral("SELECT %1 FROM entries LIMIT 0")
                                      .arg(version == 1   ? kColumnsV1
                                           : version == 2 ? kColumnsV2
                                                          : kColumns)};
            if (version >= 2)
                checks.append(QStringLiteral("SELECT name, value FROM options LIMIT 0"));
            if (version >= 3) {
                checks.append(QStringLiteral("SELECT %1, net_fen FROM lookups LIMIT 0").arg(kReadingColumns));
                checks.append(QStringLiteral("SELECT %1 FROM watches LIMIT 0").arg(kWatchColumns));
            }
            if (version >= 4)
                checks.append(QStringLiteral("SELECT %1 FROM code_changes LIMIT 0").arg(kCodeChangeColumns));
            for (const QString& check : checks)
                if (!query.exec(check))
                    return sqliteCode(query.lastError()) == kSqliteError ? Outcome::Damaged : failure();
            return Outcome::Ready;
        }();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return outcome;
}

JournalStore::Outcome JournalStore::tryOpen()
{
    // A missing or empty file is a new journal; anything else is looked at first.
    if (QFileInfo(path_).size() > 0 || QFileInfo::exists(path_ + QStringLiteral("-wal"))) {
        const Outcome found = inspect();
        if (found != Outcome::Ready)
            return found;
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection_);
    db.setDatabaseName(path_);
    if (!db.open())
        return Outcome::Failed;
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("PRAGMA journal_mode = WAL")))
        return Outcome::Failed;
    // Full syncing makes each commit durable against a power cut as well;
    // the journal writes a few rows a day. Secure delete overwrites what is
    // deleted, so that clearing the journal removes the texts from the file.
    for (const char* pragma : {"PRAGMA synchronous = FULL", "PRAGMA secure_delete = ON"})
        if (!query.exec(QString::fromLatin1(pragma)))
            return Outcome::Failed;

    // The schema is made, or upgraded, in one transaction together with the
    // version, so a kill or a failure during it leaves the file as it was: an
    // empty file is simply made again, an older journal is kept whole.
    if (!db.transaction())
        return Outcome::Failed;
    if (!query.exec(QStringLiteral("PRAGMA user_version")) || !query.next()) {
        db.rollback();
        return Outcome::Failed;
    }
    const int version = query.value(0).toInt();
    QList<const char*> statements;
    if (version == 0)
        for (const char* statement : kSchemaV1)
            statements.append(statement);
    if (version <= 1)
        for (const char* statement : kUpgradeToV2)
            statements.append(statement);
    if (version <= 2)
        for (const char* statement : kUpgradeToV3)
            statements.append(statement);
    if (version <= 3)
        for (const char* statement : kUpgradeToV4)
            statements.append(statement);
    const Outcome failure = version == 0 ? Outcome::Failed : Outcome::UpgradeFailed;
    for (const char* statement : statements)
        if (!query.exec(QString::fromLatin1(statement))) {
            db.rollback();
            return failure;
        }
    if (version != kSchemaVersion && !query.exec(QStringLiteral("PRAGMA user_version = %1").arg(kSchemaVersion))) {
        db.rollback();
        return failure;
    }
    if (!db.commit()) {
        db.rollback();
        return failure;
    }
    open_ = true;
    return Outcome::Ready;
}

std::optional<QString> JournalStore::moveAside(const QString& kind)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = QStringLiteral("%1.%2-%3").arg(path_, kind, stamp);
    for (int n = 2; QFile::exists(aside) || QFile::exists(aside + QStringLiteral("-wal")); ++n)
        aside = QStringLiteral("%1.%2-%3-%4").arg(path_, kind, stamp).arg(n);
    if (!QFile::rename(path_, aside))
        return std::nullopt;
    // The write-ahead log belongs to the old file: left here it would be
    // read into the new one.
    for (const QString& companion : {QStringLiteral("-wal"), QStringLiteral("-shm")})
        if (QFile::exists(path_ + companion) && !QFile::rename(path_ + companion, aside + companion))
            return std::nullopt;
    return aside;
}

bool JournalStore::failed(const QString& text) const
{
    errorText_ = withFailureReason(text, probeWriteFailure(path_));
    return false;
}

bool JournalStore::add(JournalEntry& entry)
{
    const QString text = QStringLiteral("无法写入购买记录文件 %1。").arg(shown(path_));
    if (!open_)
        return failed(text);
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral(
        "INSERT INTO entries (time_ms, item_address, name, price, ratio, saving, link, client_code, credited, "
        "record_page, record_row, order_number, order_date, credited_cash, paid_back, credited_ms) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // A text never given is stored empty: the columns hold no NULL.
    const auto stored = [](const QString& value) { return QVariant(value.isNull() ? QStringLiteral("") : value); };
    const qint64 creditedMs = !entry.credited                ? 0
                              : entry.creditedTime.isValid() ? entry.creditedTime.toMSecsSinceEpoch()
                                                             : -1;
    for (const QVariant& value :
         {QVariant(entry.time.toMSecsSinceEpoch()), stored(entry.itemAddress), stored(entry.name), stored(entry.price),
          stored(entry.ratio), stored(entry.saving), stored(entry.link), stored(entry.clientCode),
          QVariant(entry.credited ? 1 : 0), QVariant(entry.recordPage), QVariant(entry.recordRow),
          stored(entry.orderNumber), stored(entry.orderDate.toString(kDateFormat)), stored(entry.creditedCash),
          QVariant(entry.paidBack ? 1 : 0), QVariant(creditedMs)})
        query.addBindValue(value);
    if (!query.exec())
        return failed(text);
    entry.id = query.lastInsertId().toLongLong();
    return true;
}

namespace {

// Texts that repeat from entry to entry (a ratio, a saving, the client
// code), for a check each kept once and shared by the entries that have
// it: a copy per entry would be freed one by one wherever the list ends,
// which for the regular check is its main thread, after the last reply.
// The whole read (the window's, on the thread that keeps the list) leaves
// them as they are: the look-up costs it 5 % and saves it nothing.
class SharedTexts final {
public:
    explicit SharedTexts(bool on) : on_(on) {}
    QString operator()(QString text)
    {
        if (!on_)
            return text;
        const auto known = texts_.constFind(text);
        if (known != texts_.cend())
            return *known;
        texts_.insert(text);
        return text;
    }

private:
    bool on_;
    QSet<QString> texts_;
};

// Every entry on `db`, newest first; nothing on a failure.
std::optional<QList<JournalEntry>> readEntries(const QSqlDatabase& db, JournalStore::Fields fields)
{
    const bool all = fields == JournalStore::Fields::All;
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Each text column read costs its conversion to UTF-16 in SQLite and a
    // copy in Qt: a check leaves out those it does not look at.
    if (!query.exec(QStringLiteral("SELECT %1 FROM entries ORDER BY time_ms DESC, id DESC")
                        .arg(all ? kColumns : kCheckColumns)))
        return std::nullopt;
    QList<JournalEntry> out;
    SharedTexts shared(!all);
    while (query.next()) {
        JournalEntry& e = out.emplace_back();
        e.id = query.value(0).toLongLong();
        e.time = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
        e.name = query.value(2).toString();
        e.ratio = shared(query.value(3).toString());
        e.saving = shared(query.value(4).toString());
        e.clientCode = shared(query.value(5).toString());
        e.credited = query.value(6).toInt() != 0;
        e.recordPage = query.value(7).toInt();
        e.recordRow = query.value(8).toInt();
        // Most entries have no order: an empty text is no day, without
        // QDate::fromString's reading of its format each time.
        const QString orderDate = query.value(9).toString();
        if (!orderDate.isEmpty())
            e.orderDate = QDate::fromString(orderDate, kDateFormat);
        e.creditedCash = shared(query.value(10).toString());
        e.paidBack = query.value(11).toInt() != 0;
        if (all) {
            e.itemAddress = query.value(12).toString();
            e.price = query.value(13).toString();
            e.link = query.value(14).toString();
            e.orderNumber = query.value(15).toString();
            const qint64 creditedMs = query.value(16).toLongLong();
            if (creditedMs > 0)
                e.creditedTime = QDateTime::fromMSecsSinceEpoch(creditedMs, Qt::UTC);
        }
    }
    if (query.lastError().isValid())
        return std::nullopt;
    return out;
}

}  // namespace

std::optional<QList<JournalEntry>> JournalStore::entries(Fields fields) const
{
    std::optional<QList<JournalEntry>> read;
    if (open_)
        read = readEntries(QSqlDatabase::database(connection_, false), fields);
    if (!read)
        failed(QStringLiteral("无法读取购买记录文件 %1。").arg(shown(path_)));
    return read;
}

std::optional<QList<JournalEntry>> JournalStore::entriesOnOwnConnection(const QString& path, Fields fields)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    static std::atomic<int> count = 0;
    const QString connection = QStringLiteral("quorrin-journal-reader-%1").arg(++count);
    std::optional<QList<JournalEntry>> read;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open())
            read = readEntries(db, fields);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return read;
}

bool JournalStore::setStatuses(const QList<JournalStatusUpdate>& updates, const QList<OptionValue>& options)
{
    CheckWrite write;
    write.statuses = updates;
    write.options = options;
    return writeCheck(write);
}

bool JournalStore::writeCheck(CheckWrite& write)
{
    const QString text = QStringLiteral("无法写入购买记录文件 %1，核对的结果没有保存。").arg(shown(path_));
    if (!open_)
        return failed(text);
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction())
        return failed(text);
    const QDateTime at = write.at.isValid() ? write.at : QDateTime::currentDateTimeUtc();
    const bool written = [&] {
        QSqlQuery query(db);
        // An entry keeps the time it was first found credited while it stays so.
        query.prepare(QStringLiteral(
            "UPDATE entries SET credited = ?, record_page = ?, record_row = ?, credited_cash = ?, paid_back = ?, "
            "credited_ms = CASE WHEN ? = 0 THEN 0 WHEN credited_ms <> 0 THEN credited_ms ELSE ? END WHERE id = ?"));
        for (const JournalStatusUpdate& u : write.statuses) {
            query.addBindValue(u.credited ? 1 : 0);
            query.addBindValue(u.recordPage);
            query.addBindValue(u.recordRow);
            query.addBindValue(u.creditedCash.isNull() ? QStringLiteral("") : u.creditedCash);
            query.addBindValue(u.paidBack ? 1 : 0);
            query.addBindValue(u.credited ? 1 : 0);
            query.addBindValue(at.toMSecsSinceEpoch());
            query.addBindValue(u.entryId);
            if (!query.exec())
                return false;
        }
        query.prepare(
            QStringLiteral("INSERT INTO options (name, value) VALUES (?, ?) "
                           "ON CONFLICT (name) DO UPDATE SET value = excluded.value"));
        for (const OptionValue& option : write.options) {
            query.addBindValue(option.name);
            query.addBindValue(option.value.isNull() ? QStringLiteral("") : option.value);
            if (!query.exec())
                return false;
        }
        if (!insertReadings(query, write.readings))
            return false;
        // A watch stepped through a reading of this write takes its id.
        for (WatchedItem& w : write.watches)
            if (w.lastSteppedId == 0)
                for (const PriceReading& r : write.readings)
                    if (r.itemId == w.itemId)
                        w.lastSteppedId = r.id;
        return updateWatchStates(query, write.watches);
    }();
    if (!written || !db.commit()) {
        db.rollback();
        return failed(text);
    }
    return true;
}

bool JournalStore::addReadings(QList<PriceReading>& readings)
{
    const QString text = QStringLiteral("无法写入购买记录文件 %1，查询的价格没有保存。").arg(shown(path_));
    if (!open_)
        return failed(text);
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction())
        return failed(text);
    QSqlQuery query(db);
    if (!insertReadings(query, readings) || !db.commit()) {
        db.rollback();
        return failed(text);
    }
    return true;
}

std::optional<QList<PriceReading>> JournalStore::readings(const QStringList& itemIds) const
{
    std::optional<QList<PriceReading>> read;
    if (open_) {
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        read = readReadings(query, itemIds);
    }
    if (!read)
        failed(QStringLiteral("无法读取购买记录文件 %1。").arg(shown(path_)));
    return read;
}

std::optional<QList<WatchedItem>> JournalStore::watchedItems() const
{
    std::optional<QList<WatchedItem>> read;
    if (open_) {
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        read = readWatches(query);
    }
    if (!read)
        failed(QStringLiteral("无法读取购买记录文件 %1。").arg(shown(path_)));
    return read;
}

bool JournalStore::watch(const WatchedItem& item)
{
    const QString text = QStringLiteral("无法写入购买记录文件 %1，降价提醒没有保存。").arg(shown(path_));
    if (!open_)
        return failed(text);
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction())
        return failed(text);
    QSqlQuery query(db);
    // The limit is kept here, in the transaction, so that two windows
    // (two running clients) cannot pass it together.
    enum class Kept { Yes, Full, Failed };
    const Kept kept = [&] {
        query.prepare(QStringLiteral("SELECT count(*) FROM watches WHERE item_id <> ?"));
        query.addBindValue(item.itemId);
        if (!query.exec() || !query.next())
            return Kept::Failed;
        if (query.value(0).toInt() >= kMaxWatchedItems)
            return Kept::Full;
        return upsertWatch(query, item) ? Kept::Yes : Kept::Failed;
    }();
    if (kept == Kept::Yes && db.commit())
        return true;
    db.rollback();
    if (kept != Kept::Full)
        return failed(text);
    errorText_ = QStringLiteral("最多只能为%1件宝贝设置降价提醒。").arg(kMaxWatchedItems);
    return false;
}

bool JournalStore::unwatch(const QString& itemId)
{
    const QString text = QStringLiteral("无法写入购买记录文件 %1，降价提醒没有取消。").arg(shown(path_));
    if (!open_)
        return failed(text);
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("DELETE FROM watches WHERE item_id = ?"));
    query.addBindValue(itemId);
    return query.exec() || failed(text);
}

bool JournalStore::clearPriceHistory()
{
    const QString text = QStringLiteral("无法清除购买记录文件 %1 中的价格记录。").arg(shown(path_));
    if (!open_)
        return failed(text);
    QSqlDatabase db = QSqlDatabase::database(connection_, false);
    if (!db.transaction())
        return failed(text);
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("DELETE FROM lookups")) || !query.exec(QStringLiteral("DELETE FROM watches")) ||
        !db.commit()) {
        db.rollback();
        return failed(text);
    }
    // As clear(): the deleted rows' pages leave the write-ahead log too.
    query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return true;
}

bool JournalStore::setOrder(qint64 entryId, const QString& number, const QDate& date)
{
    const QString text = QStringLiteral("无法写入购买记录文件 %1，订单号没有保存。").arg(shown(path_));
    if (!open_)
        return failed(text);
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("UPDATE entries SET order_number = ?, order_date = ? WHERE id = ?"));
    query.addBindValue(number.isNull() ? QStringLiteral("") : number);
    query.addBindValue(date.isValid() ? date.toString(kDateFormat) : QStringLiteral(""));
    query.addBindValue(entryId);
    if (!query.exec() || query.numRowsAffected() != 1)
        return failed(text);
    return true;
}

std::optional<QString> JournalStore::peekOption(const QString& path, const QString& name)
{
    if (!QFileInfo(path).isFile())
        return std::nullopt;
    static std::atomic<int> count = 0;
    const QString connection = QStringLiteral("quorrin-journal-peek-%1").arg(++count);
    std::optional<QString> value;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (db.open()) {
            QSqlQuery query(db);
            query.prepare(QStringLiteral("SELECT value FROM options WHERE name = ?"));
            query.addBindValue(name);
            if (query.exec() && query.next())
                value = query.value(0).toString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection);
    return value;
}

std::optional<qint64> JournalStore::dataVersion() const
{
    if (!open_)
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(QStringLiteral("PRAGMA data_version")) || !query.next())
        return std::nullopt;
    return query.value(0).toLongLong();
}

bool JournalStore::clear()
{
    const QString text = QStringLiteral("无法清除购买记录文件 %1 中的记录。").arg(shown(path_));
    if (!open_)
        return failed(text);
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    if (!query.exec(QStringLiteral("DELETE FROM entries")))
        return failed(text);
    // The deleted rows' old pages still stand in the write-ahead log until
    // it is written back and emptied. Best effort: another reader of the
    // file can keep the log from being emptied, and the rows are gone anyway.
    query.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    return true;
}

bool JournalStore::addCodeChange(const CodeChange& change)
{
    const QString text = QStringLiteral("无法写入购买记录文件 %1，登录后客户端编号的变化没有记下。").arg(shown(path_));
    if (!open_)
        return failed(text);
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("INSERT INTO code_changes (%1) VALUES (?, ?, ?, ?)").arg(kCodeChangeColumns));
    query.addBindValue(change.time.toMSecsSinceEpoch());
    query.addBindValue(change.kind == CodeChange::Kind::Login ? QStringLiteral("login")
                                                              : QStringLiteral("registration"));
    query.addBindValue(change.code.isNull() ? QStringLiteral("") : change.code);
    query.addBindValue(change.newCode.isNull() ? QStringLiteral("") : change.newCode);
    return query.exec() || failed(text);
}

std::optional<QList<CodeChange>> JournalStore::codeChanges() const
{
    std::optional<QList<CodeChange>> read;
    if (open_) {
        QSqlQuery query(QSqlDatabase::database(connection_, false));
        query.setForwardOnly(true);
        if (query.exec(QStringLiteral("SELECT %1 FROM code_changes ORDER BY time_ms, id").arg(kCodeChangeColumns))) {
            read.emplace();
            while (query.next())
                read->append({query.value(1).toString() == QLatin1String("registration")
                                  ? CodeChange::Kind::Registration
                                  : CodeChange::Kind::Login,
                              QDateTime::fromMSecsSinceEpoch(query.value(0).toLongLong(), Qt::UTC),
                              query.value(2).toString(), query.value(3).toString()});
            if (query.lastError().isValid())
                read.reset();
        }
    }
    if (!read)
        failed(QStringLiteral("无法读取购买记录文件 %1。").arg(shown(path_)));
    return read;
}

std::optional<QString> JournalStore::option(const QString& name) const
{
    if (!open_)
        return std::nullopt;
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(QStringLiteral("SELECT value FROM options WHERE name = ?"));
    query.addBindValue(name);
    if (!query.exec() || !query.next())
        return std::nullopt;
    return query.value(0).toString();
}

bool JournalStore::setOption(const QString& name, const QString& value)
{
    const QString text = QStringLiteral("无法写入购买记录文件 %1，设置没有保存。").arg(shown(path_));
    if (!open_)
        return failed(text);
    QSqlQuery query(QSqlDatabase::database(connection_, false));
    query.prepare(
        QStringLiteral("INSERT INTO options (name, value) VALUES (?, ?) "
                       "ON CONFLICT (name) DO UPDATE SET value = excluded.value"));
    query.addBindValue(name);
    // A text never given is kept empty: the column holds no NULL.
    query.addBindValue(value.isNull() ? QStringLiteral("") : value);
    return query.exec() || failed(text);
}

}  // namespace quorrin
