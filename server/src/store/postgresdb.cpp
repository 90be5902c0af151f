// The store's PostgreSQL backend, on libpqxx.

#include "database.h"

#include <pqxx/pqxx>

#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

namespace quorrin {
namespace {

// Runs the store's shared SQL on PostgreSQL for one connection. A statement has its placeholders
// renumbered, is prepared on first use under a name cached for the session, and is then run with
// its values sent as text; rows reach the caller through a reader. Statements join the transaction
// opened by begin until commit or rollback ends it, and otherwise each commits by itself. libpqxx
// errors come out of these calls as StoreError carrying the first line of the message.
std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// The store's "?" become PostgreSQL's $1, $2, ... in order. The store's SQL
// holds no "?" inside a quoted text.
std::string numbered(const char* sql)
{
    std::string out;
    int n = 0;
    // For example, "code = ? AND id < ?" becomes "code = $1 AND id < $2".
    for (const char* p = sql; *p; ++p) {
        if (*p == '?')
            out += '$' + std::to_string(++n);
        else
            out += *p;
    }
    return out;
}

// Refers to the result's row without copying it, so it is good only during the reader's call.
class PostgresRow final : public DbRow {
public:
    explicit PostgresRow(const pqxx::row& r) : r_(r) {}
    std::int64_t integer(int column) const override
    {
        const pqxx::field f = r_[column];
        // NULL reads as 0 here and as an empty string in text(), as with SQLite's rows.
        return f.is_null() ? 0 : f.as<std::int64_t>();
    }
    std::string text(int column) const override
    {
        const pqxx::field f = r_[column];
        return f.is_null() ? std::string() : std::string(f.c_str(), f.size());
    }

private:
    const pqxx::row& r_;
};

class PostgresConnection final : public DbConnection {
public:
    explicit PostgresConnection(const std::string& address)
    {
        try {
            connection_.emplace(address);
            // Notices such as "relation already exists, skipping" are noise.
            pqxx::nontransaction(*connection_).exec("SET client_min_messages TO WARNING");
        } catch (const std::exception& e) {
            throw StoreError("open database: " + firstLine(e.what()));
        }
    }

    std::int64_t run(const char* purpose, const char* sql, std::initializer_list<DbValue> values,
                     const RowReader& each) override
    {
        try {
            // The key is the pointer, not the characters: SQL must be passed as literals that
            // outlive the connection. The same text at another address is prepared again.
            auto [it, added] = statements_.try_emplace(sql);
            if (added) {
                // A name never given before, even to a statement that failed.
                it->second = std::to_string(++named_);
                it->second.insert(it->second.begin(), 's');
                try {
                    connection_->prepare(it->second, numbered(sql));
                } catch (...) {
                    // Without this the next call would find the entry and run a name the server
                    // never prepared.
                    statements_.erase(it);
                    throw;
                }
            }
            // Integers travel as text too (7 as "7"), and the server infers each type from the
            // SQL, which needs a CAST where the context gives none. The vector must outlive
            // params, which refers to its elements.
            std::vector<std::string> texts;
            texts.reserve(values.size());
            for (const DbValue& v : values)
                texts.push_back(std::holds_alternative<std::int64_t>(v) ? std::to_string(std::get<std::int64_t>(v))
                                                                        : std::get<std::string>(v));
            const auto params = pqxx::prepare::make_dynamic_params(texts);
            pqxx::result result;
            if (tx_) {
                result = tx_->exec_prepared(it->second, params);
            } else {
                // This ends before the rows are read, so a reader may run another statement; the
                // result keeps its own data.
                pqxx::nontransaction once(*connection_);
                result = once.exec_prepared(it->second, params);
            }
            if (each)
                for (const pqxx::row& r : result)
                    each(PostgresRow(r));
            return static_cast<std::int64_t>(result.affected_rows());
        } catch (const StoreError&) {
            // An error thrown by the reader keeps its type and gets no second prefix.
            throw;
        } catch (const std::exception& e) {
            throw StoreError(std::string(purpose) + ": " + firstLine(e.what()));
        }
    }

    void runFixed(const char* purpose, const std::string& sql) override
    {
        try {
            if (tx_) {
                tx_->exec(sql);
            } else {
                pqxx::nontransaction once(*connection_);
                once.exec(sql);
            }
        } catch (const std::exception& e) {
            throw StoreError(std::string(purpose) + ": " + firstLine(e.what()));
        }
    }

    // A reading transaction reads one snapshot (repeatable read): read
    // committed would give each statement its own.
    void begin(bool write) override
    {
        try {
            // Writes use read committed, so a statement that follows a wait for a row lock sees
            // what the lock's last holder committed. An earlier transaction must have ended:
            // libpqxx allows one at a time on a connection.
            if (write)
                tx_ = std::make_unique<pqxx::work>(*connection_);
            else
                tx_ = std::make_unique<pqxx::transaction<pqxx::repeatable_read, pqxx::read_only>>(*connection_);
        } catch (const std::exception& e) {
            throw StoreError("begin transaction: " + firstLine(e.what()));
        }
    }
    void commit() override
    {
        try {
            tx_->commit();
            tx_.reset();
        } catch (const std::exception& e) {
            // Cleared on failure too, so a later rollback finds nothing to end.
            tx_.reset();
            throw StoreError("commit: " + firstLine(e.what()));
        }
    }
    void rollback() noexcept override
    {
        try {
            if (tx_)
                tx_->abort();
        } catch (...) {
            // A connection that is gone has ended its transaction already.
        }
        tx_.reset();
    }
    void lockUntilCommit(std::int64_t key) override
    {
        // PostgreSQL frees this lock when the transaction ends, so it needs one begun first;
        // outside one it would be freed at once.
        run("lock", "SELECT pg_advisory_xact_lock(CAST(? AS BIGINT))", {key}, {});
    }
    // A pooled connection is taken or not at once (Store::Held); its
    // statements are not held back by SQLite's kind of lock.
    void waitForLocks(bool) override {}
    bool reachable() override
    {
        if (!connection_->is_open())
            return false;
        try {
            // An open transaction would keep the probe below from starting, so asking this
            // question also abandons any unfinished work. The probe is needed because is_open()
            // can still say yes after the server has gone.
            rollback();
            pqxx::nontransaction(*connection_).exec("SELECT 1");
            return true;
        } catch (...) {
            return false;
        }
    }

private:
    std::optional<pqxx::connection> connection_;
    std::unique_ptr<pqxx::transaction_base> tx_;               // after the connection: ends first
    std::unordered_map<const char*, std::string> statements_;  // prepared names by SQL
    int named_ = 0;
};

}  // namespace

std::unique_ptr<DbConnection> openPostgres(const std::string& address)
{
    // Connects at once, and throws StoreError if that fails.
    return std::make_unique<PostgresConnection>(address);
}

}  // namespace quorrin
