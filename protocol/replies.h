#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// The readers of the service's replies. A reply is read by position: records
// by "|", fields by ","; nothing is escaped, converted or checked beyond what
// each reader says. A reader never fails: what a page makes of a short
// record or a count that is no number is in the result.
namespace quorrin::protocol {

// The most records of a list reply that are kept, and so the most rows a
// report list shows. The service pages its lists 20 records at a time; a
// reply with more records than this says nothing a user could read, and
// keeping them all would let one reply take gigabytes.
inline constexpr int kMaxListRows = 100000;

// getshopinfo: empty (the item earns no rebate), or name, link, price, ratio
// and saving, split at ",". Fields after the fifth are ignored.
struct Lookup {
    bool noRebate = false;  // the reply was empty
    // The fields the reply has, in order: each one is set only when all
    // before it are. A reply that is not empty always has a name.
    QString name;
    std::optional<QString> link;
    std::optional<QString> price;
    std::optional<QString> ratio;
    std::optional<QString> saving;

    // All five fields are there.
    bool complete() const { return saving.has_value(); }
};
Lookup parseLookup(const QString& reply);

// A record with fewer fields than its list's records have: the fields it
// has (at least one) and the text of the error that ends the read there.
struct ShortRecord {
    QStringList fields;
    QString error;  // "List index out of bounds (N)", N the 0-based index of the first missing field
    // It came within keepAtMost records, so the list shows it as a row, its
    // fields in their columns.
    bool kept = false;
};

// The text a flag field shows: "已返" for a field of exactly "1", else "否".
QString flagText(bool set);

// getlist: records of name, ratio, cash and paid-back flag, then the total
// record count.
struct PurchaseRecord {
    QString name;
    QString ratio;
    QString cash;
    bool paidBack = false;  // the flag field was exactly "1"
};
struct PurchasePage {
    // The complete records in order, at most keepAtMost of them; every
    // record is read all the same, so a short one is found wherever it
    // stands.
    QList<PurchaseRecord> records;
    qsizetype recordsRead = 0;  // complete records read, kept or not
    // Set when a record ran short: the read stopped there, so the count
    // below is not read.
    std::optional<ShortRecord> shortRecord;
    // The last piece as an integer (the text-to-integer rule, not trimmed);
    // unset when it is no number, with the error's text in countError.
    std::optional<qint32> recordCount;
    QString countError;  // "'PIECE' is not a valid integer value"
};
PurchasePage parsePurchasePage(const QString& reply, qsizetype keepAtMost);

// The pages a record count fills at 20 records a page; never fewer than 1.
qint32 pageCount(qint32 recordCount);

// gettxlist: records of time, amount and processed flag, then the amount
// that can be withdrawn.
struct WithdrawalRecord {
    QString time;
    QString amount;
    bool processed = false;  // the flag field was exactly "1"
};
struct Withdrawals {
    // As for PurchasePage.
    QList<WithdrawalRecord> records;
    qsizetype recordsRead = 0;
    std::optional<ShortRecord> shortRecord;
    // The last piece, unchanged and never read as a number; empty when a
    // record ran short, since the read stopped there.
    QString withdrawable;
};
Withdrawals parseWithdrawals(const QString& reply, qsizetype keepAtMost);

// login: a reply with "|" signs in and reads points "|" Alipay account "^"
// client code, cut by the text-copy rule with L the reply's length, P the
// 1-based position of its first "|" and C that of its first "^" (0 if none):
// the account from P + 1 for C - P - 1, the points from 1 for P - 1, and the
// code from C + 1 for L - P (counted from the bar, as the reply has always
// been read). Nullopt for a refusal: a reply without "|".
struct Login {
    QString points;
    QString alipayAccount;
    QString clientCode;
};
std::optional<Login> parseLogin(const QString& reply);

// reg: exactly "0", and nothing else, means the account was created.
bool accountCreated(const QString& reply);

}  // namespace quorrin::protocol
