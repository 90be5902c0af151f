// The store's queries: the same SQL on SQLite and PostgreSQL, run through the
// backend of the store's database (database.h) on a pooled connection.

#include "store.h"

#include "filemodes.h"
#include "storeschema.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <unistd.h>

namespace quorrin {
namespace {

std::int64_t nowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// The first column of the last row, or 0 when there is none.
std::int64_t number(DbConnection& c, const char* purpose, const char* sql, std::initializer_list<DbValue> values = {})
{
    std::int64_t n = 0;
    c.run(purpose, sql, values, [&](const DbRow& r) { n = r.integer(0); });
    return n;
}

// Gives the rows changed.
std::int64_t change(DbConnection& c, const char* purpose, const char* sql, std::initializer_list<DbValue> values)
{
    return c.run(purpose, sql, values, {});
}

// The client this thread's changes are made for, if any.
thread_local Store::ForClient* clientHere = nullptr;

bool clientGone()
{
    return clientHere && clientHere->gone();
}

// A writing transaction; rolls back unless committed. Once begun (a lock
// may have been waited for), a change whose client has gone goes no further;
// the store's own upkeep (folding, pruning) is no client's change.
class Transaction final {
public:
    enum class For { Client, Upkeep };
    explicit Transaction(DbConnection& c, For what = For::Client) : c_(c)
    {
        c_.begin(true);
        if (what == For::Client && clientGone()) {
            c_.rollback();
            throw ClientGone();
        }
    }
    ~Transaction()
    {
        if (!done_)
            c_.rollback();
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit()
    {
        // From here a lost connection leaves the outcome unknown.
        c_.committing = true;
        c_.commit();
        done_ = true;
    }

private:
    DbConnection& c_;
    bool done_ = false;
};

// A transaction that only reads: its statements read one moment of the
// database, whatever commits meanwhile. Reading changes nothing to commit.
class ReadTransaction final {
public:
    explicit ReadTransaction(DbConnection& c) : c_(c) { c_.begin(false); }
    ~ReadTransaction() { c_.rollback(); }
    ReadTransaction(const ReadTransaction&) = delete;
    ReadTransaction& operator=(const ReadTransaction&) = delete;

private:
    DbConnection& c_;
};

// Fixed numbers, the same in every process: one tidier (folding old clicks,
// pruning unused codes) at a time.
constexpr std::int64_t kFoldLockKey = 7164083153;
// The store folds old clicks and prunes unused codes each at most this
// often, unless a batch left more.
constexpr std::int64_t kTidyEveryMs = 10 * 60 * 1000;

// Records the code as used now, and takes its row's lock: a prune that
// comes later waits for this change and then finds what it added.
void ensureCode(DbConnection& c, const std::string& code)
{
    const std::int64_t now = nowMs();
    change(c, "record code",
           "INSERT INTO codes (code, alipay, created_ms, used_ms) VALUES (?, '', ?, ?) "
           "ON CONFLICT (code) DO UPDATE SET used_ms = excluded.used_ms",
           {code, now, now});
}

// Takes the code's row lock, so money moves of one code happen one at a
// time; a change whose client went while it waited goes no further (its
// transaction rolls back).
void lockCode(DbConnection& c, const std::string& code)
{
    change(c, "lock code", "UPDATE codes SET alipay = alipay WHERE code = ?", {code});
    if (clientGone())
        throw ClientGone();
}

std::optional<Account> accountOn(DbConnection& c, const std::string& username)
{
    std::optional<Account> found;
    c.run("read account", "SELECT username, pwhash, code, points FROM accounts WHERE username = ?", {username},
          [&](const DbRow& r) {
              found = Account{r.text(0), r.text(1), r.text(2), static_cast<int>(r.integer(3))};
          });
    return found;
}

bool codeHasAccountOn(DbConnection& c, const std::string& code)
{
    return number(c, "find code owner", "SELECT COUNT(*) FROM accounts WHERE code = ?", {code}) > 0;
}

std::int64_t purchaseCountOn(DbConnection& c, const std::string& code)
{
    return number(c, "count purchases", "SELECT purchase_count FROM codes WHERE code = ?", {code});
}

std::int64_t withdrawableOn(DbConnection& c, const std::string& code)
{
    return number(c, "sum withdrawable",
                  "SELECT CAST(COALESCE(SUM(cash_fen), 0) AS BIGINT) FROM purchases "
                  "WHERE code = ? AND withdrawal_id IS NULL",
                  {code});
}

// Numbers a code's purchases anew in the order they were made, and counts them.
void renumberPurchases(DbConnection& c, const std::string& code)
{
    change(c, "number purchases",
           "UPDATE purchases SET seq = r.n FROM (SELECT id, ROW_NUMBER() OVER "
           "(ORDER BY created_ms, id) AS n FROM purchases WHERE code = ?) AS r WHERE purchases.id = r.id",
           {code});
    change(c, "count purchases",
           "UPDATE codes SET purchase_count = (SELECT COUNT(*) FROM purchases WHERE code = ?) WHERE code = ?",
           {code, code});
}

Withdrawal withdrawalFrom(const DbRow& r)
{
    return Withdrawal{r.integer(0), r.text(1), r.text(2), r.integer(3), r.integer(4), r.integer(5) != 0};
}

std::vector<Withdrawal> withdrawalsOn(DbConnection& c, const std::string& code, int limit)
{
    std::vector<Withdrawal> out;
    c.run("list withdrawals",
          "SELECT id, code, mail, amount_fen, created_ms, paid FROM withdrawals "
          "WHERE code = ? ORDER BY created_ms DESC, id DESC LIMIT ?",
          {code, std::int64_t{limit}}, [&](const DbRow& r) { out.push_back(withdrawalFrom(r)); });
    return out;
}

bool isPostgresAddress(const std::string& where)
{
    return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

// postgresql://[user[:password]@]host[:port]/database[?options]: host and
// database must be there; libpq reads the rest.
bool namesHostAndDatabase(const std::string& where)
{
    const std::string rest = where.substr(where.find("://") + 3);
    const size_t slash = rest.find('/');
    if (slash == std::string::npos)
        return false;
    const std::string authority = rest.substr(0, slash);
    const std::string host = authority.substr(authority.find('@') == std::string::npos ? 0 : authority.find('@') + 1);
    const std::string database = rest.substr(slash + 1, rest.find('?', slash) - slash - 1);
    return !host.empty() && host[0] != ':' && !database.empty();
}

// The connection this thread holds for its calls, if any.
thread_local Store::Held* heldHere = nullptr;

}  // namespace

Store::ForClient::ForClient(std::function<bool()> gone) : gone_(std::move(gone)), outer_(clientHere)
{
    clientHere = this;
}

Store::ForClient::~ForClient()
{
    clientHere = outer_;
}

Store::Held::Held(Store& store) : store_(store), lease_(*store.pool_, std::try_to_lock), outer_(heldHere)
{
    if (lease_.held()) {
        (*lease_).waitForLocks(false);
        heldHere = this;
    }
}

Store::Held::~Held()
{
    if (lease_.held())
        (*lease_).waitForLocks(true);
    if (heldHere == this)
        heldHere = outer_;
}

template <typename Work>
auto Store::attempt(Access access, Work&& work)
{
    if (Held* held = heldHere; held && &held->store_ == this) {
        // Not tried again on a new connection: a held one is meant for
        // SQLite, whose connections have no server to lose.
        try {
            return work(*held->lease_);
        } catch (const ClientGone&) {
            throw;
        } catch (const DatabaseBusy&) {
            throw;
        } catch (const StoreError&) {
            if (!(*held->lease_).reachable())
                held->lease_.drop();
            throw;
        }
    }
    for (int round = 0;; ++round) {
        ConnectionPool::Lease c(*pool_);
        try {
            return work(*c);
        } catch (const ClientGone&) {
            throw;
        } catch (const StoreError&) {
            if ((*c).reachable())
                throw;
            // The server went away; so did every idle connection to it.
            c.drop();
            pool_->closeIdle(true);
            const bool unknownOutcome = access == Access::Write && (*c).committing;
            if (round > 0 || unknownOutcome)
                throw;
        }
    }
}

Store::Store(const std::string& where, StoreOptions options) : where_(where), options_(options)
{
    sqlite_ = !isPostgresAddress(where_);
    if (!sqlite_) {
        if (!namesHostAndDatabase(where_))
            throw StoreError("a PostgreSQL address reads postgresql://user@host:port/database");
    } else {
        namespace fs = std::filesystem;
        const fs::path file = fs::absolute(fs::path(where_));
        makePrivateFolder(file.parent_path());
        makePrivateDatabaseFile(file);
        // SQLite writes beside the file too (its write-ahead log), so a file
        // in a folder the service cannot write is read-only as well.
        readOnly_ =
            fs::exists(file) && (::access(file.c_str(), W_OK) != 0 || ::access(file.parent_path().c_str(), W_OK) != 0);
    }
    ConnectionPool::Opener open;
    if (sqlite_) {
        open = [path = where_, readOnly = readOnly_] { return openSqlite(path, readOnly); };
    } else {
        // A server that is down is reported at once; one that does not answer, soon.
        const std::string address = where_ + (where_.find('?') == std::string::npos ? "?" : "&") + "connect_timeout=5";
        open = [address] { return openPostgres(address); };
    }
    pool_ = std::make_unique<ConnectionPool>(options_, std::move(open), !sqlite_);
    attempt(Access::Write, [this](DbConnection& c) { upgradeSchema(c, sqlite_, readOnly_); });
}

Store::~Store() = default;

std::string Store::defaultLocation()
{
    const char* data = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    const std::string base = data && *data ? std::string(data) : std::string(home ? home : "") + "/.local/share";
    return base + "/quorrin-service/quorrin.sqlite";
}

int Store::schemaVersion()
{
    return quorrin::schemaVersion();
}

int Store::openConnections()
{
    return pool_->openConnections();
}

void Store::putItem(const Item& item)
{
    attempt(Access::Write, [&](DbConnection& c) {
        Transaction tx(c);
        change(c, "store item",
               "INSERT INTO items (item_id, url, name, price_fen, ratio_bp) VALUES (?, ?, ?, ?, ?) "
               "ON CONFLICT (item_id) DO UPDATE SET url = excluded.url, name = excluded.name, "
               "price_fen = excluded.price_fen, ratio_bp = excluded.ratio_bp",
               {item.id, item.url, item.name, item.priceFen, std::int64_t{item.ratio}});
        tx.commit();
    });
}

std::optional<Item> Store::item(const std::string& id)
{
    return attempt(Access::Read, [&](DbConnection& c) {
        std::optional<Item> found;
        c.run("read item", "SELECT item_id, url, name, price_fen, ratio_bp FROM items WHERE item_id = ?", {id},
              [&](const DbRow& r) {
                  found = Item{r.text(0), r.text(1), r.text(2), r.integer(3), static_cast<int>(r.integer(4))};
              });
        return found;
    });
}

Store::CreateResult Store::createAccount(const Account& account)
{
    const std::string username = account.username;
    const std::string code = account.code;
    return attempt(Access::Write, [&](DbConnection& c) {
        {
            Transaction tx(c);
            ensureCode(c, code);
            if (accountOn(c, username))
                return CreateResult::NameTaken;
            if (codeHasAccountOn(c, code))
                return CreateResult::CodeTaken;
            try {
                change(c, "create account",
                       "INSERT INTO accounts (username, pwhash, code, points, created_ms) VALUES (?, ?, ?, ?, ?)",
                       {username, account.passwordHash, code, std::int64_t{account.points}, nowMs()});
                tx.commit();
                return CreateResult::Created;
            } catch (const StoreError&) {
                if (c.committing)
                    throw;
                // Another registration won the race; find out which unique value it took.
            }
        }
        if (accountOn(c, username))
            return CreateResult::NameTaken;
        if (codeHasAccountOn(c, code))
            return CreateResult::CodeTaken;
        throw StoreError("create account: failed");
    });
}

std::optional<Account> Store::account(const std::string& username)
{
    return attempt(Access::Read, [&](DbConnection& c) { return accountOn(c, username); });
}

bool Store::codeHasAccount(const std::string& code)
{
    return attempt(Access::Read, [&](DbConnection& c) { return codeHasAccountOn(c, code); });
}

void Store::moveRecords(const std::string& fromCode, const std::string& toCode)
{
    const std::string from = fromCode;
    const std::string to = toCode;
    if (from == to)
        return;
    attempt(Access::Write, [&](DbConnection& c) {
        Transaction tx(c);
        ensureCode(c, from);
        ensureCode(c, to);
        // A fixed lock order keeps two moves from waiting on each other.
        lockCode(c, std::min(from, to));
        lockCode(c, std::max(from, to));
        const bool purchasesMove = purchaseCountOn(c, from) > 0;
        change(c, "move purchases", "UPDATE purchases SET code = ? WHERE code = ?", {to, from});
        change(c, "move withdrawals", "UPDATE withdrawals SET code = ? WHERE code = ?", {to, from});
        change(c, "move clicks", "UPDATE clicks SET code = ? WHERE code = ?", {to, from});
        change(c, "move click counts",
               "INSERT INTO click_counts (code, item_id, clicks, last_ms) SELECT CAST(? AS TEXT), item_id, clicks, "
               "last_ms FROM click_counts WHERE code = ? ON CONFLICT (code, item_id) DO UPDATE SET "
               "clicks = click_counts.clicks + excluded.clicks, last_ms = CASE WHEN excluded.last_ms > "
               "click_counts.last_ms THEN excluded.last_ms ELSE click_counts.last_ms END",
               {to, from});
        change(c, "move click counts", "DELETE FROM click_counts WHERE code = ?", {from});
        if (purchasesMove) {
            // The two histories interleave in time.
            renumberPurchases(c, to);
            change(c, "count purchases", "UPDATE codes SET purchase_count = 0 WHERE code = ?", {from});
        }
        tx.commit();
    });
    pruneNowAndThen();
}

std::string Store::alipay(const std::string& code)
{
    return attempt(Access::Read, [&](DbConnection& c) {
        std::string mail;
        c.run("read alipay", "SELECT alipay FROM codes WHERE code = ?", {code},
              [&](const DbRow& r) { mail = r.text(0); });
        return mail;
    });
}

void Store::setAlipay(const std::string& code, const std::string& mail)
{
    attempt(Access::Write, [&](DbConnection& c) {
        Transaction tx(c);
        ensureCode(c, code);
        change(c, "store alipay", "UPDATE codes SET alipay = ? WHERE code = ?", {mail, code});
        tx.commit();
    });
    pruneNowAndThen();
}

std::int64_t Store::addPurchase(const std::string& codeText, const Item& item, std::int64_t cashFen)
{
    const std::string code = codeText;
    return attempt(Access::Write, [&](DbConnection& c) {
        Transaction tx(c);
        ensureCode(c, code);
        // Takes the code's row lock too, so numbers are given out one at a time.
        const std::int64_t seq = number(
            c, "count purchase",
            "UPDATE codes SET purchase_count = purchase_count + 1 WHERE code = ? RETURNING purchase_count", {code});
        const std::int64_t id =
            number(c, "credit purchase",
                   "INSERT INTO purchases (code, item_id, name, ratio_bp, cash_fen, created_ms, withdrawal_id, seq) "
                   "VALUES (?, ?, ?, ?, ?, ?, NULL, ?) RETURNING id",
                   {code, item.id, item.name, std::int64_t{item.ratio}, cashFen, nowMs(), seq});
        tx.commit();
        return id;
    });
}

int Store::purchaseCount(const std::string& code)
{
    return static_cast<int>(attempt(Access::Read, [&](DbConnection& c) { return purchaseCountOn(c, code); }));
}

PurchasePage Store::purchases(const std::string& codeText, int offset, int limit)
{
    const std::string code = codeText;
    return attempt(Access::Read, [&](DbConnection& c) {
        // Newest first: the page is the range of numbers below the count
        // less the offset, and the count comes with each row.
        PurchasePage page;
        page.purchases.reserve(static_cast<size_t>(std::clamp(limit, 0, 64)));
        std::int64_t total = -1;
        const auto readPage = [&] {
            page.purchases.clear();
            c.run("list purchases",
                  "SELECT p.id, p.name, p.ratio_bp, p.cash_fen, COALESCE(w.paid, 0), n.purchase_count "
                  "FROM codes n JOIN purchases p ON p.code = n.code "
                  "LEFT JOIN withdrawals w ON w.id = p.withdrawal_id "
                  "WHERE n.code = ? AND p.code = ? AND p.seq <= n.purchase_count - ? "
                  "AND p.seq > n.purchase_count - ? ORDER BY p.seq DESC",
                  {code, code, std::int64_t{offset}, std::int64_t{offset} + limit}, [&](const DbRow& r) {
                      page.purchases.push_back(Purchase{r.integer(0), r.text(1), static_cast<int>(r.integer(2)),
                                                        r.integer(3), r.integer(4) != 0});
                      total = r.integer(5);
                  });
        };
        readPage();
        if (total < 0) {
            // An empty page carries no count: the page and the count are
            // read again at one moment (a purchase may have come between).
            const ReadTransaction moment(c);
            readPage();
            if (total < 0)
                total = purchaseCountOn(c, code);
        }
        page.total = static_cast<int>(total);
        return page;
    });
}

std::int64_t Store::withdrawable(const std::string& code)
{
    return attempt(Access::Read, [&](DbConnection& c) { return withdrawableOn(c, code); });
}

std::optional<std::int64_t> Store::withdrawAll(const std::string& codeText, const std::string& mail)
{
    const std::string code = codeText;
    return attempt(Access::Write, [&](DbConnection& c) -> std::optional<std::int64_t> {
        Transaction tx(c);
        ensureCode(c, code);
        lockCode(c, code);
        const std::int64_t amount = withdrawableOn(c, code);
        if (amount <= 0)
            return std::nullopt;
        const std::int64_t id = number(c, "file withdrawal",
                                       "INSERT INTO withdrawals (code, mail, amount_fen, created_ms, paid) "
                                       "VALUES (?, ?, ?, ?, 0) RETURNING id",
                                       {code, mail, amount, nowMs()});
        change(c, "claim purchases", "UPDATE purchases SET withdrawal_id = ? WHERE code = ? AND withdrawal_id IS NULL",
               {id, code});
        tx.commit();
        return amount;
    });
}

std::vector<Withdrawal> Store::withdrawals(const std::string& code, int limit)
{
    return attempt(Access::Read, [&](DbConnection& c) { return withdrawalsOn(c, code, limit); });
}

Store::WithdrawalList Store::withdrawalList(const std::string& code, int limit)
{
    return attempt(Access::Read, [&](DbConnection& c) {
        const ReadTransaction moment(c);
        WithdrawalList list;
        list.withdrawals = withdrawalsOn(c, code, limit);
        list.withdrawableFen = withdrawableOn(c, code);
        return list;
    });
}

std::vector<Withdrawal> Store::allWithdrawals()
{
    return attempt(Access::Read, [&](DbConnection& c) {
        std::vector<Withdrawal> out;
        c.run("list withdrawals", "SELECT id, code, mail, amount_fen, created_ms, paid FROM withdrawals ORDER BY id",
              {}, [&](const DbRow& r) { out.push_back(withdrawalFrom(r)); });
        return out;
    });
}

Store::PayResult Store::pay(std::int64_t withdrawalId)
{
    return attempt(Access::Write, [&](DbConnection& c) {
        Transaction tx(c);
        if (change(c, "mark withdrawal paid", "UPDATE withdrawals SET paid = 1 WHERE id = ? AND paid = 0",
                   {withdrawalId}) == 1) {
            tx.commit();
            return PayResult::Paid;
        }
        const bool exists =
            number(c, "find withdrawal", "SELECT COUNT(*) FROM withdrawals WHERE id = ?", {withdrawalId}) > 0;
        return exists ? PayResult::AlreadyPaid : PayResult::NotFound;
    });
}

void Store::addClick(const std::string& itemId, const std::string& code)
{
    attempt(Access::Write, [&](DbConnection& c) {
        Transaction tx(c);
        change(c, "record click", "INSERT INTO clicks (item_id, code, created_ms) VALUES (?, ?, ?)",
               {itemId, code, nowMs()});
        tx.commit();
    });
    // The old clicks are folded as new ones come, a batch at a time, so that
    // no click waits long behind a fold.
    const std::int64_t now = nowMs();
    std::int64_t due = nextFoldMs_;
    if (!isReadOnly() && now >= due && nextFoldMs_.compare_exchange_strong(due, now + kTidyEveryMs)) {
        constexpr int kBatch = 5000;
        try {
            if (foldOldClicks(kBatch) >= kBatch)
                nextFoldMs_ = 0;  // more are left: the next click goes on
        } catch (const StoreError&) {
            // The click is recorded; the fold is tried again later.
        }
    }
    pruneNowAndThen();
}

void Store::pruneNowAndThen()
{
    const std::int64_t now = nowMs();
    std::int64_t due = nextPruneMs_;
    if (isReadOnly() || now < due || !nextPruneMs_.compare_exchange_strong(due, now + kTidyEveryMs))
        return;
    constexpr int kBatch = 200;
    try {
        if (pruneUnusedCodes(kBatch) >= kBatch)
            nextPruneMs_ = 0;  // more are left: the next change goes on
    } catch (const StoreError&) {
        // The change is made; the prune is tried again later.
    }
}

int Store::clickCount(const std::string& itemId, const std::string& code)
{
    return attempt(Access::Read, [&](DbConnection& c) {
        return static_cast<int>(number(c, "count clicks",
                                       "SELECT (SELECT COUNT(*) FROM clicks WHERE code = ? AND item_id = ?) + "
                                       "COALESCE((SELECT clicks FROM click_counts WHERE code = ? AND item_id = ?), 0)",
                                       {code, itemId, code, itemId}));
    });
}

int Store::foldOldClicks(int batch)
{
    const std::int64_t before =
        nowMs() - std::chrono::duration_cast<std::chrono::milliseconds>(options_.keepClicks).count();
    return attempt(Access::Write, [&](DbConnection& c) {
        Transaction tx(c, Transaction::For::Upkeep);
        c.lockUntilCommit(kFoldLockKey);
        // The batch: the oldest clicks before the one that follows it, by
        // time and then id; or all before the kept period if fewer are left.
        std::int64_t boundMs = before;
        std::int64_t boundId = 0;
        c.run("find old clicks",
              "SELECT created_ms, id FROM clicks WHERE created_ms < ? ORDER BY created_ms, id LIMIT 1 OFFSET ?",
              {before, std::int64_t{std::max(batch, 1)}}, [&](const DbRow& r) {
                  boundMs = r.integer(0);
                  boundId = r.integer(1);
              });
        change(c, "count old clicks",
               "INSERT INTO click_counts (code, item_id, clicks, last_ms) SELECT code, item_id, COUNT(*), "
               "MAX(created_ms) FROM clicks WHERE created_ms <= ? AND (created_ms < ? OR id < ?) "
               "GROUP BY code, item_id ON CONFLICT (code, item_id) DO UPDATE SET "
               "clicks = click_counts.clicks + excluded.clicks, last_ms = CASE WHEN excluded.last_ms > "
               "click_counts.last_ms THEN excluded.last_ms ELSE click_counts.last_ms END",
               {boundMs, boundMs, boundId});
        const std::int64_t folded =
            change(c, "remove old clicks", "DELETE FROM clicks WHERE created_ms <= ? AND (created_ms < ? OR id < ?)",
                   {boundMs, boundMs, boundId});
        tx.commit();
        return static_cast<int>(folded);
    });
}

int Store::pruneUnusedCodes(int batch)
{
    const std::int64_t before =
        nowMs() - std::chrono::duration_cast<std::chrono::milliseconds>(options_.keepUnusedCodes).count();
    return attempt(Access::Write, [&](DbConnection& c) {
        Transaction tx(c, Transaction::For::Upkeep);
        c.lockUntilCommit(kFoldLockKey);
        std::vector<std::string> candidates;
        // Codes with an account are passed over, not found again and again
        // ahead of the rest.
        c.run("find unused codes",
              "SELECT code FROM codes n WHERE purchase_count = 0 AND used_ms < ? "
              "AND NOT EXISTS (SELECT 1 FROM accounts a WHERE a.code = n.code) ORDER BY used_ms LIMIT ?",
              {before, std::int64_t{std::max(batch, 1)}}, [&](const DbRow& r) { candidates.push_back(r.text(0)); });
        std::int64_t pruned = 0;
        for (const std::string& code : candidates) {
            // The row's lock first: a change of the code under way holds it
            // from its start (ensureCode), and what it added is seen once
            // it is done.
            change(c, "lock code", "UPDATE codes SET alipay = alipay WHERE code = ?", {code});
            pruned += change(c, "prune unused code",
                             "DELETE FROM codes WHERE code = ? AND purchase_count = 0 AND used_ms < ? "
                             "AND NOT EXISTS (SELECT 1 FROM purchases WHERE code = ?) "
                             "AND NOT EXISTS (SELECT 1 FROM withdrawals WHERE code = ?) "
                             "AND NOT EXISTS (SELECT 1 FROM accounts WHERE code = ?)",
                             {code, before, code, code, code});
        }
        // The click counts of codes that never gained a purchase, an
        // account or a withdrawal: their clicks led to nothing.
        pruned += change(c, "prune unused click counts",
                         "DELETE FROM click_counts WHERE (code, item_id) IN (SELECT k.code, k.item_id FROM "
                         "click_counts k WHERE k.last_ms < ? "
                         "AND NOT EXISTS (SELECT 1 FROM purchases p WHERE p.code = k.code) "
                         "AND NOT EXISTS (SELECT 1 FROM withdrawals w WHERE w.code = k.code) "
                         "AND NOT EXISTS (SELECT 1 FROM accounts a WHERE a.code = k.code) LIMIT ?)",
                         {before, std::int64_t{std::max(batch, 1)}});
        tx.commit();
        return static_cast<int>(pruned);
    });
}

bool Store::takeAttempt(const std::vector<AttemptKey>& keys)
{
    constexpr std::int64_t kWindowMs = 60'000;
    const std::int64_t now = nowMs();
    // Each key's lock, taken in one order everywhere so that two attempts
    // never wait on each other: the same number in every process.
    const auto lockOf = [](const std::string& key) {
        std::uint64_t h = 14695981039346656037u;  // FNV-1a
        for (const char ch : key)
            h = (h ^ static_cast<unsigned char>(ch)) * 1099511628211u;
        return static_cast<std::int64_t>(h >> 1);
    };
    std::vector<AttemptKey> sorted = keys;
    std::sort(sorted.begin(), sorted.end(),
              [&](const AttemptKey& a, const AttemptKey& b) { return lockOf(a.key) < lockOf(b.key); });
    return attempt(Access::Write, [&](DbConnection& c) {
        {
            Transaction tx(c);
            for (const AttemptKey& k : sorted) {
                c.lockUntilCommit(lockOf(k.key));
                const std::int64_t recent =
                    number(c, "count attempts", "SELECT COUNT(*) FROM login_attempts WHERE key = ? AND at_ms > ?",
                           {k.key, now - kWindowMs});
                if (recent >= k.perMinute)
                    return false;  // rolled back: counted for none
                change(c, "count attempt", "INSERT INTO login_attempts (key, at_ms) VALUES (?, ?)", {k.key, now});
            }
            tx.commit();
        }
        // Attempts past the longest window are no longer read: removed once
        // a minute.
        std::int64_t swept = attemptsSweptMs_;
        if (now - swept >= kWindowMs && attemptsSweptMs_.compare_exchange_strong(swept, now)) {
            try {
                change(c, "remove old attempts", "DELETE FROM login_attempts WHERE at_ms <= ?",
                       {now - kAttemptsKeptMs});
            } catch (const StoreError&) {
                attemptsSweptMs_ = 0;  // the attempt is counted; the sweep is tried again
            }
        }
        return true;
    });
}

int Store::recentAttempts(const std::string& key, std::int64_t windowMs)
{
    const std::int64_t since = nowMs() - std::min(windowMs, kAttemptsKeptMs);
    return attempt(Access::Read, [&](DbConnection& c) {
        return static_cast<int>(number(
            c, "count attempts", "SELECT COUNT(*) FROM login_attempts WHERE key = ? AND at_ms > ?", {key, since}));
    });
}

void Store::addAttempts(const std::vector<std::string>& keys)
{
    const std::int64_t now = nowMs();
    attempt(Access::Write, [&](DbConnection& c) {
        Transaction tx(c);
        for (const std::string& key : keys)
            change(c, "count attempt", "INSERT INTO login_attempts (key, at_ms) VALUES (?, ?)", {key, now});
        tx.commit();
    });
}

void Store::addFeedback(const std::string& contact, const std::string& message)
{
    attempt(Access::Write, [&](DbConnection& c) {
        Transaction tx(c);
        change(c, "store feedback", "INSERT INTO feedback (contact, message, created_ms) VALUES (?, ?, ?)",
               {contact, message, nowMs()});
        tx.commit();
    });
}

int Store::feedbackCount()
{
    return attempt(Access::Read, [&](DbConnection& c) {
        return static_cast<int>(number(c, "count feedback", "SELECT COUNT(*) FROM feedback"));
    });
}

std::vector<Feedback> Store::feedback(int limit)
{
    return attempt(Access::Read, [&](DbConnection& c) {
        std::vector<Feedback> out;
        c.run("list feedback",
              "SELECT contact, message, created_ms FROM feedback ORDER BY created_ms DESC, id DESC LIMIT ?",
              {std::int64_t{limit}}, [&](const DbRow& r) {
                  out.push_back(Feedback{r.text(0), r.text(1), r.integer(2)});
              });
        return out;
    });
}

}  // namespace quorrin
