#include "storeschema.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace quorrin {
namespace {

// The schema, step by step: a database at version N has had the first N
// steps. Version 1 is the first layout, which databases made before the
// version was recorded have too (so its tables are made only if missing).
// Never change a step once released: add one.
const std::vector<std::vector<const char*>> kMigrations = {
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
    {
        // A login moves a code's clicks, and the credit command counts a
        // code's clicks of an item: neither reads the whole table.
        "CREATE INDEX clicks_code_item ON clicks (code, item_id)",
        // Clicks past the kept period are folded into a count per code and
        // item, oldest first.
        "CREATE INDEX clicks_created ON clicks (created_ms)",
        "CREATE TABLE click_counts (code TEXT NOT NULL, item_id TEXT NOT NULL, clicks BIGINT NOT NULL, "
        "PRIMARY KEY (code, item_id))",
        // Login and registration attempts of the last minute, by key, shared
        // by the instances on one PostgreSQL database.
        "CREATE TABLE login_attempts (key TEXT NOT NULL, at_ms BIGINT NOT NULL)",
        "CREATE INDEX login_attempts_key ON login_attempts (key, at_ms)",
    },
    {
        // A code that never gains a purchase, an account or a withdrawal is
        // pruned once unused for a while, and so are its click counts: each
        // keeps when it was last used. Those of before count from the upgrade.
        "ALTER TABLE codes ADD COLUMN used_ms BIGINT NOT NULL DEFAULT 0",
        "UPDATE codes SET used_ms = %NOW_MS%",
        "CREATE INDEX codes_unused ON codes (used_ms) WHERE purchase_count = 0",
        "ALTER TABLE click_counts ADD COLUMN last_ms BIGINT NOT NULL DEFAULT 0",
        "UPDATE click_counts SET last_ms = %NOW_MS%",
        "CREATE INDEX click_counts_last ON click_counts (last_ms)",
    },
};

// Any fixed number, the same in every process: the lock is the database's,
// taken by whoever changes its schema.
constexpr std::int64_t kSchemaLockKey = 7164083152;

int versionOf(DbConnection& c)
{
    std::int64_t version = 0;
    c.run("read schema version", "SELECT MAX(version) FROM schema_version", {},
          [&](const DbRow& r) { version = r.integer(0); });
    return static_cast<int>(version);
}

// Readers then never wait for the writer. The switch needs the file to
// itself and SQLite does not wait for that, so processes opening a new file
// at once try again until one of them made it, within the busy time.
void useWriteAheadLog(DbConnection& c)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(sqliteBusyMs());
    for (;;) {
        try {
            c.runFixed("enable write-ahead log", "PRAGMA journal_mode=WAL");
            return;
        } catch (const StoreError&) {
            if (std::chrono::steady_clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

int schemaVersion()
{
    return static_cast<int>(kMigrations.size());
}

void upgradeSchema(DbConnection& c, bool sqlite, bool readOnly)
{
    // Most starts find the schema up to date, and then need no lock: a writer
    // waiting for SQLite's lock can wait long behind a busy service.
    int seen = 0;
    try {
        seen = versionOf(c);
    } catch (const StoreError&) {
        if (!c.reachable())
            throw;
        // No version recorded yet.
    }
    if (seen == schemaVersion())
        return;
    if (readOnly)
        throw StoreError("the read-only database is of another schema version; open it writable once");
    if (sqlite)
        useWriteAheadLog(c);
    // One writer at a time: SQLite's write lock from the start, PostgreSQL's
    // advisory lock until the commit. Others wait, then find the work done.
    c.begin(true);
    try {
        c.lockUntilCommit(kSchemaLockKey);
        c.runFixed("create schema", "CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
        const int from = versionOf(c);
        if (from > schemaVersion())
            throw StoreError("the database is of schema version " + std::to_string(from) +
                             ", newer than this program's " + std::to_string(schemaVersion()));
        const std::string id =
            sqlite ? "INTEGER PRIMARY KEY AUTOINCREMENT" : "BIGINT GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY";
        const std::int64_t nowMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
                .count();
        for (int step = from; step < schemaVersion(); ++step)
            for (const char* statement : kMigrations[static_cast<size_t>(step)]) {
                std::string sql = statement;
                if (const size_t at = sql.find("%ID%"); at != std::string::npos)
                    sql.replace(at, 4, id);
                if (const size_t at = sql.find("%NOW_MS%"); at != std::string::npos)
                    sql.replace(at, 8, std::to_string(nowMs));
                c.runFixed("upgrade schema", sql);
            }
        if (from != schemaVersion()) {
            c.runFixed("record schema version", "DELETE FROM schema_version");
            c.runFixed("record schema version",
                       "INSERT INTO schema_version (version) VALUES (" + std::to_string(schemaVersion()) + ")");
        }
        c.committing = true;
        c.commit();
    } catch (...) {
        c.rollback();
        throw;
    }
}

}  // namespace quorrin
