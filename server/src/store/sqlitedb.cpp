// The store's SQLite backend, on SQLite's C API.

#include "database.h"

#include <sqlite3.h>

#include <cstdlib>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace quorrin {
namespace {

// SQLite counts every allocation under one process-wide lock unless told not
// to; with a connection on each worker thread that lock was the service's
// bottleneck under load, and nothing reads the counts. The setting only takes
// before SQLite's first use, so it is made before the first connection opens.
void stopMemoryCounts()
{
    static std::once_flag once;
    std::call_once(once, [] { sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0); });
}

// A database file as a URI: "?", "#" and "%" are escaped.
std::string fileUri(const std::string& path)
{
    std::string uri = "file:";
    for (const char ch : path) {
        if (ch == '?' || ch == '#' || ch == '%') {
            static const char hex[] = "0123456789ABCDEF";
            uri += '%';
            uri += hex[(static_cast<unsigned char>(ch) >> 4) & 0xF];
            uri += hex[static_cast<unsigned char>(ch) & 0xF];
        } else {
            uri += ch;
        }
    }
    return uri;
}

class SqliteRow final : public DbRow {
public:
    explicit SqliteRow(sqlite3_stmt* s) : s_(s) {}
    std::int64_t integer(int column) const override { return sqlite3_column_int64(s_, column); }
    std::string text(int column) const override
    {
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(s_, column));
        return data ? std::string(data, static_cast<size_t>(sqlite3_column_bytes(s_, column))) : std::string();
    }

private:
    sqlite3_stmt* s_;
};

class SqliteConnection final : public DbConnection {
public:
    SqliteConnection(const std::string& path, bool readOnly)
    {
        stopMemoryCounts();
        // Read-only opens it immutable: with no log or shared-memory file
        // beside it, and none allowed, SQLite could not otherwise read a
        // database kept in write-ahead-log mode.
        const int flags =
            (readOnly ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE) |
            SQLITE_OPEN_NOMUTEX;
        const std::string name = readOnly ? fileUri(path) + "?immutable=1" : path;
        if (sqlite3_open_v2(name.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
            const std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
            sqlite3_close(db_);
            throw StoreError("open database: " + why);
        }
        sqlite3_extended_result_codes(db_, 0);
        // Writers wait for each other instead of failing, up to the busy
        // time; past that a locked database fails the request.
        sqlite3_busy_timeout(db_, busyMs_);
    }
    ~SqliteConnection() override
    {
        for (auto& [sql, statement] : statements_)
            sqlite3_finalize(statement);
        sqlite3_close(db_);
    }
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;

    std::int64_t run(const char* purpose, const char* sql, std::initializer_list<DbValue> values,
                     const RowReader& each) override
    {
        sqlite3_stmt*& s = statements_[sql];
        if (!s && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr) != SQLITE_OK) {
            statements_.erase(sql);
            fail(purpose);
        }
        // Reset when done, so that the statement lets go of its read
        // snapshot and later reads see later writes.
        struct Reset {
            sqlite3_stmt* s;
            ~Reset() { sqlite3_reset(s); }
        } reset{s};
        int position = 1;
        for (const DbValue& v : values) {
            if (const auto* number = std::get_if<std::int64_t>(&v))
                sqlite3_bind_int64(s, position, *number);
            else {
                const std::string& text = std::get<std::string>(v);
                sqlite3_bind_text(s, position, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
            }
            ++position;
        }
        const SqliteRow row(s);
        for (;;) {
            const int status = sqlite3_step(s);
            if (status == SQLITE_DONE)
                break;
            if (status != SQLITE_ROW)
                fail(purpose);
            if (each)
                each(row);
        }
        return sqlite3_changes64(db_);
    }

    void runFixed(const char* purpose, const std::string& sql) override
    {
        if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK)
            fail(purpose);
    }

    void begin(bool write) override { runFixed("begin transaction", write ? "BEGIN IMMEDIATE" : "BEGIN"); }
    void commit() override { runFixed("commit", "COMMIT"); }
    void rollback() noexcept override
    {
        if (!sqlite3_get_autocommit(db_))
            sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void lockUntilCommit(std::int64_t) override {}
    void waitForLocks(bool wait) override { sqlite3_busy_timeout(db_, wait ? busyMs_ : 0); }
    bool reachable() override { return true; }

private:
    [[noreturn]] void fail(const char* purpose)
    {
        const std::string why = std::string(purpose) + ": " + sqlite3_errmsg(db_);
        const int code = sqlite3_errcode(db_);
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED)
            throw DatabaseBusy(why);
        throw StoreError(why);
    }

    sqlite3* db_ = nullptr;
    const int busyMs_ = sqliteBusyMs();  // read once: a read on an I/O thread sets it back each time
    std::unordered_map<const char*, sqlite3_stmt*> statements_;
};

}  // namespace

int sqliteBusyMs()
{
    const char* text = std::getenv("QUORRIN_DB_BUSY_MS");
    if (!text || !*text)
        return 30000;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    return *end == '\0' && ms >= 0 && ms <= 24L * 3600 * 1000 ? static_cast<int>(ms) : 30000;
}

std::unique_ptr<DbConnection> openSqlite(const std::string& path, bool readOnly)
{
    return std::make_unique<SqliteConnection>(path, readOnly);
}

}  // namespace quorrin
