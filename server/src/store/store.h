#pragma once

#include "database.h"
#include "storepool.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorrin {

struct Item {
    std::string id;
    std::string url;
    std::string name;
    std::int64_t priceFen = 0;
    int ratio = 0;  // hundredths of a percent
};

struct Account {
    std::string username;
    std::string passwordHash;
    std::string code;
    int points = 0;
};

struct Purchase {
    std::int64_t id = 0;
    std::string name;
    int ratio = 0;
    std::int64_t cashFen = 0;
    bool paid = false;  // its cash went out in a processed withdrawal
};

// A page of a code's purchases, with how many the code has in all.
struct PurchasePage {
    std::vector<Purchase> purchases;
    int total = 0;
};

struct Feedback {
    std::string contact;
    std::string message;
    std::int64_t createdMs = 0;
};

// How a store keeps its connections and its clicks.
struct StoreOptions : PoolOptions {
    // Clicks older than this are folded into a count per code and item.
    std::chrono::hours keepClicks{24 * 90};
    // A code that never gained a purchase, an account or a withdrawal is
    // pruned, with its click counts, once unused this long: long past the
    // time a purchase takes to be confirmed and credited.
    std::chrono::hours keepUnusedCodes{24 * 180};
};

struct Withdrawal {
    std::int64_t id = 0;
    std::string code;
    std::string mail;
    std::int64_t amountFen = 0;
    std::int64_t createdMs = 0;
    bool paid = false;
};

// One key of a rate limit counted in the database, and its attempts a minute.
struct AttemptKey {
    std::string key;
    int perMinute = 0;
};

// Thrown by a change made for a client that has gone (Store::ForClient):
// nothing of it was done.
struct ClientGone : StoreError {
    ClientGone() : StoreError("the client has gone") {}
};

// The service's data, in SQLite or PostgreSQL through one schema and the same
// statements, each through its own client library. Every statement is
// prepared with bound values, once per connection. Calls from any thread
// share a small pool of connections; a call holds one connection for its
// duration. A connection the server dropped (PostgreSQL restarted) is closed
// and a new one opened, once the server is back: a read is then tried once
// more, and so is a write whose transaction had not reached its commit.
// Opening a store brings its schema up to date.
class Store final {
public:
    // where: a SQLite file path, or postgresql://user[:password]@host[:port]/db.
    explicit Store(const std::string& where, StoreOptions options = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The default SQLite file in the user's data folder.
    static std::string defaultLocation();

    // A SQLite file the service may read but not write: reads are answered,
    // every write fails (and its request gets an error reply).
    bool isReadOnly() const { return readOnly_; }
    // Whether other processes on other machines may share the database
    // (PostgreSQL), so that what they must agree on is kept in it.
    bool isShared() const { return !sqlite_; }

    // Catalogue.
    void putItem(const Item& item);
    std::optional<Item> item(const std::string& id);

    // Accounts: a user name and a code belong to one account each.
    enum class CreateResult { Created, NameTaken, CodeTaken };
    CreateResult createAccount(const Account& account);
    std::optional<Account> account(const std::string& username);
    bool codeHasAccount(const std::string& code);
    // Moves the purchases, clicks and withdrawals of one code to another.
    void moveRecords(const std::string& from, const std::string& to);

    // The Alipay account a code is paid to.
    std::string alipay(const std::string& code);
    void setAlipay(const std::string& code, const std::string& mail);

    // Purchases, newest first. Each code keeps its count and numbers its
    // purchases, so a page costs the same however long the history.
    std::int64_t addPurchase(const std::string& code, const Item& item, std::int64_t cashFen);
    int purchaseCount(const std::string& code);
    PurchasePage purchases(const std::string& code, int offset, int limit);
    std::int64_t withdrawable(const std::string& code);

    // Moves the whole withdrawable amount into one withdrawal; gives its
    // amount, or nothing when there was nothing to withdraw.
    std::optional<std::int64_t> withdrawAll(const std::string& code, const std::string& mail);
    std::vector<Withdrawal> withdrawals(const std::string& code, int limit);
    // The code's latest withdrawals (newest first) and its withdrawable
    // cash, read at one moment: a withdrawal is filed wholly before or after.
    struct WithdrawalList {
        std::vector<Withdrawal> withdrawals;
        std::int64_t withdrawableFen = 0;
    };
    WithdrawalList withdrawalList(const std::string& code, int limit);
    std::vector<Withdrawal> allWithdrawals();
    enum class PayResult { Paid, AlreadyPaid, NotFound };
    PayResult pay(std::int64_t withdrawalId);

    // Records a followed purchase link. Now and then it also folds a batch
    // of the clicks past the kept period (foldOldClicks) and prunes unused
    // codes (pruneUnusedCodes).
    void addClick(const std::string& itemId, const std::string& code);
    // The code's clicks of the item, folded ones included.
    int clickCount(const std::string& itemId, const std::string& code);
    // Folds up to `batch` of the oldest clicks past the kept period into the
    // counts per code and item; gives how many it folded.
    int foldOldClicks(int batch = 5000);
    // Prunes up to `batch` codes unused past their kept time (StoreOptions)
    // that never gained a purchase, an account or a withdrawal, and as many
    // of such codes' click counts; gives how many rows it pruned. Nothing
    // the books need goes. Clicks, Alipay accounts and logins run it now and
    // then, with the fold.
    int pruneUnusedCodes(int batch = 200);

    // Rate limits shared by every process on the database: gives true when
    // every key had fewer attempts than its limit in the last 60 s (then the
    // attempt counts for each), else false (and it counts for none).
    bool takeAttempt(const std::vector<AttemptKey>& keys);
    // The attempts of a key in the last windowMs (at most kAttemptsKeptMs),
    // and an attempt counted for each key with no limit (a failed login).
    int recentAttempts(const std::string& key, std::int64_t windowMs);
    void addAttempts(const std::vector<std::string>& keys);
    static constexpr std::int64_t kAttemptsKeptMs = 15 * 60'000;

    void addFeedback(const std::string& contact, const std::string& message);
    int feedbackCount();
    std::vector<Feedback> feedback(int limit);  // newest first

    // A connection kept for the calls this thread makes on the store while
    // it lives, taken only if one is free at once (held() tells): a thread
    // that must not wait for a connection in use, as an I/O thread serving
    // many clients, hands its work on when none is. Nor do its statements
    // wait for another connection's lock (another process's write on
    // SQLite): one that would throws DatabaseBusy, and the work is handed
    // on as well.
    class Held final {
    public:
        explicit Held(Store& store);
        ~Held();
        Held(const Held&) = delete;
        Held& operator=(const Held&) = delete;
        bool held() const { return lease_.held(); }

    private:
        friend class Store;
        Store& store_;
        ConnectionPool::Lease lease_;
        Held* outer_;
    };

    // A change made for a client who may give up (or whose time may run
    // out) while it waits: while one lives, every transaction this thread
    // begins asks `gone` once it holds its locks (the pool's connection,
    // SQLite's write lock, a code's row), and if so rolls back and throws
    // ClientGone before it changes anything.
    class ForClient final {
    public:
        explicit ForClient(std::function<bool()> gone);
        ~ForClient();
        ForClient(const ForClient&) = delete;
        ForClient& operator=(const ForClient&) = delete;
        bool gone() const { return gone_(); }

    private:
        std::function<bool()> gone_;
        ForClient* outer_;
    };

    // The schema version this program writes and reads.
    static int schemaVersion();
    // Connections open now, in use or idle.
    int openConnections();

private:
    enum class Access { Read, Write };
    // Runs work on a leased connection, trying once more on a new connection
    // when the server dropped the old one and trying again is safe.
    template <typename Work>
    auto attempt(Access access, Work&& work);

    // Prunes a batch of unused codes at most every ten minutes (sooner
    // while a batch leaves more): as codes come, as clicks are folded.
    void pruneNowAndThen();

    std::string where_;
    bool sqlite_ = true;
    bool readOnly_ = false;
    StoreOptions options_;
    std::unique_ptr<ConnectionPool> pool_;
    std::atomic<std::int64_t> nextFoldMs_{0};       // when addClick next folds old clicks
    std::atomic<std::int64_t> nextPruneMs_{0};      // when unused codes are next pruned
    std::atomic<std::int64_t> attemptsSweptMs_{0};  // when attempts past their minute were last removed
};

}  // namespace quorrin
