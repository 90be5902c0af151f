#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>

namespace quorrin {

// A database failure; the text names the statement's purpose, never a value.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A statement that would have had to wait for another connection's lock,
// on a connection told not to wait (DbConnection::waitForLocks).
struct DatabaseBusy : StoreError {
    using StoreError::StoreError;
};

// A value bound to a statement's "?": a number or a UTF-8 text.
using DbValue = std::variant<std::int64_t, std::string>;

// One row of a statement's result, valid only while it is being read.
class DbRow {
public:
    virtual std::int64_t integer(int column) const = 0;
    virtual std::string text(int column) const = 0;

protected:
    ~DbRow() = default;
};

using RowReader = std::function<void(const DbRow&)>;

// One open connection to SQLite or PostgreSQL, used by one thread at a time.
// The store's SQL is written once, with "?" for each bound value; each
// backend gives it to its database as that one expects.
class DbConnection {
public:
    virtual ~DbConnection() = default;

    // Runs a statement with bound values, handing each row to `each`, and
    // gives the number of rows it changed. `sql` must be a string literal: it
    // is prepared on its first use and kept, by its address, for the life of
    // the connection (preparing costs more than running).
    virtual std::int64_t run(const char* purpose, const char* sql, std::initializer_list<DbValue> values,
                             const RowReader& each) = 0;
    // A statement made at run time with nothing bound (schema changes, which
    // PostgreSQL cannot prepare), run once.
    virtual void runFixed(const char* purpose, const std::string& sql) = 0;

    // A transaction; one that will write takes SQLite's write lock at once,
    // so that writers queue instead of failing when a reader would upgrade.
    // One that only reads sees one moment of the database throughout.
    virtual void begin(bool write) = 0;
    virtual void commit() = 0;
    virtual void rollback() noexcept = 0;
    // Until the transaction ends, no other connection passes the same key:
    // PostgreSQL's advisory lock; SQLite's write lock does that already.
    virtual void lockUntilCommit(std::int64_t key) = 0;

    // Whether a statement waits for another connection's lock (SQLite's
    // busy time) or fails at once with DatabaseBusy.
    virtual void waitForLocks(bool wait) = 0;

    // Whether the connection still reaches its server after a failure. A
    // SQLite file does not go away; PostgreSQL is asked a trivial question.
    virtual bool reachable() = 0;

    bool committing = false;  // the current transaction has sent its commit
    std::chrono::steady_clock::time_point lastUsed;
};

// How long a SQLite writer waits for another: 30 s, or QUORRIN_DB_BUSY_MS.
int sqliteBusyMs();

std::unique_ptr<DbConnection> openSqlite(const std::string& path, bool readOnly);
// address: a postgresql:// address as libpq reads it.
std::unique_ptr<DbConnection> openPostgres(const std::string& address);

}  // namespace quorrin
