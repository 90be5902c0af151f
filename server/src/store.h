#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorrin {

struct StoreConnection;  // one open connection of a store's pool, in store.cpp

// A database failure; the text names the statement's purpose, never a value.
struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct Item {
    QString id;
    QString url;
    QString name;
    std::int64_t priceFen = 0;
    int ratio = 0;  // hundredths of a percent
};

struct Account {
    QString username;
    QString passwordHash;
    QString code;
    int points = 0;
};

struct Purchase {
    std::int64_t id = 0;
    QString name;
    int ratio = 0;
    std::int64_t cashFen = 0;
    bool paid = false;  // its cash went out in a processed withdrawal
};

struct Feedback {
    QString contact;
    QString message;
    std::int64_t createdMs = 0;
};

// How a store keeps its connections.
struct StoreOptions {
    int poolSize = 8;                        // connections open at most at once
    std::chrono::milliseconds idle{60'000};  // an unused connection is closed after this
    std::chrono::milliseconds wait{10'000};  // a call waits this long for a free connection
    // A server reached before that cannot be reached now is waited for this
    // long (it may be restarting) before the call fails.
    std::chrono::milliseconds reconnect{5'000};
};

struct Withdrawal {
    std::int64_t id = 0;
    QString code;
    QString mail;
    std::int64_t amountFen = 0;
    std::int64_t createdMs = 0;
    bool paid = false;
};

// The service's data, in SQLite or PostgreSQL through one schema and the same
// statements. Every statement is prepared with bound values, once per
// connection. Calls from any thread share a small pool of connections; a
// call holds one connection for its duration. A connection the server
// dropped (PostgreSQL restarted) is closed and a new one opened, once the
// server is back: a read is then tried once more, and so is a write whose
// transaction had not reached its commit. Opening a store brings its schema up to date, under a lock that
// lets any number of processes open one database at once.
class Store final {
public:
    // where: a SQLite file path, or postgresql://user[:password]@host[:port]/db.
    explicit Store(const QString& where, StoreOptions options = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // The default SQLite file in the user's data folder.
    static QString defaultLocation();

    // A SQLite file the service may read but not write: reads are answered,
    // every write fails (and its request gets an error reply).
    bool isReadOnly() const { return readOnly_; }

    // Catalogue.
    void putItem(const Item& item);
    std::optional<Item> item(const QString& id);

    // Accounts: a user name and a code belong to one account each.
    enum class CreateResult { Created, NameTaken, CodeTaken };
    CreateResult createAccount(const Account& account);
    std::optional<Account> account(const QString& username);
    bool codeHasAccount(const QString& code);
    // Moves the purchases, clicks and withdrawals of one code to another.
    void moveRecords(const QString& from, const QString& to);

    // The Alipay account a code is paid to.
    QString alipay(const QString& code);
    void setAlipay(const QString& code, const QString& mail);

    // Purchases, newest first. Each code keeps its count and numbers its
    // purchases, so a page costs the same however long the history.
    // purchases() reads the code's count with its page; a purchaseCount() of
    // the same code that follows on the same thread, with no call between,
    // answers that count without a query.
    std::int64_t addPurchase(const QString& code, const Item& item, std::int64_t cashFen);
    int purchaseCount(const QString& code);
    QList<Purchase> purchases(const QString& code, int offset, int limit);
    std::int64_t withdrawable(const QString& code);

    // Moves the whole withdrawable amount into one withdrawal; gives its
    // amount, or nothing when there was nothing to withdraw.
    std::optional<std::int64_t> withdrawAll(const QString& code, const QString& mail);
    QList<Withdrawal> withdrawals(const QString& code, int limit);
    QList<Withdrawal> allWithdrawals();
    enum class PayResult { Paid, AlreadyPaid, NotFound };
    PayResult pay(std::int64_t withdrawalId);

    void addClick(const QString& itemId, const QString& code);
    int clickCount(const QString& itemId, const QString& code);

    void addFeedback(const QString& contact, const QString& message);
    int feedbackCount();
    QList<Feedback> feedback(int limit);  // newest first

    // The schema version this program writes and reads.
    static int schemaVersion();
    // Connections open now, in use or idle.
    int openConnections();

private:
    class Lease;
    enum class Access { Read, Write };
    // Runs work on a leased connection, trying once more on a new connection
    // when the server dropped the old one and trying again is safe.
    template <typename Work>
    auto attempt(Access access, Work&& work);
    std::unique_ptr<StoreConnection> open();
    std::unique_ptr<StoreConnection> openOnce();
    void giveBack(std::unique_ptr<StoreConnection> c, bool keep);
    void closeIdle(bool all);
    void upgradeSchema(StoreConnection& c);

    QString driver_;
    QString host_, user_, password_, database_;
    int port_ = 0;
    int serial_ = 0;
    bool readOnly_ = false;
    StoreOptions options_;
    std::atomic<bool> reached_{false};  // a connection was opened once

    std::mutex poolLock_;
    std::condition_variable poolChanged_;                 // a connection was given back or closed
    std::condition_variable closerWake_;                  // the store is closing
    std::vector<std::unique_ptr<StoreConnection>> idle_;  // the last given back at the end
    int open_ = 0;                                        // idle or leased
    int nextConnection_ = 1;
    bool closing_ = false;
    std::thread idleCloser_;
};

}  // namespace quorrin
