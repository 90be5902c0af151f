#pragma once

#include "journal/journalentry.h"
#include "protocol/replies.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>

#include <optional>
#include <utility>

namespace quorrin {

// Checking the journal against the purchased-items list, as plain functions.

// One record of the purchased-items list as matching sees it: the item's
// name and ratio, and where it stood (page and row, both from 1).
struct ListRecord {
    QString name;
    QString ratio;  // e.g. "5%"
    int page = 0;
    int row = 0;
    QString cash;  // the rebate cash credited, as listed
    bool paidBack = false;
};

// The complete records of one page of the list, as protocol::parsePurchasePage
// read them, numbered by page and row.
void appendListRecords(const protocol::PurchasePage& read, int page, QList<ListRecord>& into);

// The client code whose purchased-items list holds the entry's purchase
// now, from the code changes oldest first: the entry's own code, unless a
// login made after the purchase replaced that code while it was no
// account's (no login had given it and no registration was made with it):
// the service then moved the purchase to the code that login gave.
QString holdingCode(const JournalEntry& entry, const QList<CodeChange>& changes);

// A record matches an entry held by the list's client code (holdingCode)
// with the same item name and the same ratio; each record matches at most
// one entry, and the oldest entries are matched first. Names are compared
// as texts with blanks at either end left out; ratios as numbers where both
// read as one ("5", "5%" and "5.00 %" are one ratio), else as texts.
//
// Gives one update per entry held by `clientCode`, in the order given;
// entries held by other client codes are not in the list read, and get none.
QList<JournalStatusUpdate> matchEntries(const QList<JournalEntry>& entries, const QList<ListRecord>& records,
                                        const QString& clientCode, const QList<CodeChange>& changes);

// matchEntries in steps: the entries' side made first (their keys,
// grouped, oldest first), on any thread, then matched against the records
// as they are read, in list order. Within a key, the oldest entry takes the
// key's first record, the next the second, and so on: so each record, in
// list order, takes the oldest entry of its key not yet taken, and the
// records' side is one look in a table per record.
class EntryMatcher final {
public:
    EntryMatcher(const QList<JournalEntry>& entries, const QString& clientCode, const QList<CodeChange>& changes);
    // Matches records[from] onwards, which follow in list order the records
    // matched before.
    void match(const QList<ListRecord>& records, qsizetype from = 0);
    // What matchEntries(entries, the records matched so far, clientCode, changes) gives.
    const QList<JournalStatusUpdate>& updates() const { return updates_; }

private:
    // The name trimmed, and the class of its ratio: one class for all the
    // texts of one ratio ("5", "5%", "5.00 %").
    struct Key {
        QString name;
        int ratio = 0;
        friend bool operator==(const Key&, const Key&) = default;
        friend size_t qHash(const Key& key, size_t seed) { return qHashMulti(seed, key.name, key.ratio); }
    };
    // The class of an entry's ratio, made when new.
    int entryRatioClass(const QString& ratio);
    // The class of a record's ratio; -1 when no entry has that ratio.
    int recordRatioClass(const QString& ratio);

    // A list holds few distinct ratio texts ("5%", "12%"): each is read once.
    QHash<QString, int> ratioClasses_;     // a ratio's text, as given: its class (-1: no entry's)
    QHash<QString, int> classOfRatioKey_;  // a ratio read as a number, or as a text: its class
    QHash<Key, qsizetype> groups_;         // the entries of each key: their group
    QList<JournalStatusUpdate> updates_;   // for the entries of the client code, in the order given
    QList<qsizetype> untaken_;             // each group's oldest entry not yet taken (a place in updates_); -1
    QList<qsizetype> nextInGroup_;         // for each entry, the next younger of its group; -1 for none
};

// The updates that change their entry's statuses, in the order given: what
// the store needs to write after a check (each written row costs, and a
// check after the first changes few).
QList<JournalStatusUpdate> changedStatuses(const QList<JournalEntry>& entries,
                                           const QList<JournalStatusUpdate>& updates);
// The update applied to its entry, as the store writes it: an entry newly
// credited was first found so `at`.
void applyStatus(JournalEntry& entry, const JournalStatusUpdate& update, const QDateTime& at);

enum class JournalStatus { Credited, Waiting, Overdue };

// The marketplace confirms receipt by itself after 10 days; a few more for
// the service to list the purchase.
constexpr int kDefaultOverdueDays = 15;
// The journal's option that keeps the days the user set.
inline const QString kOverdueDaysOption = QStringLiteral("overdue_days");

// Credited when the last check matched the entry; overdue once `overdueDays`
// days have passed since the entry's time without that, or for an entry
// with an order date, once its expected credit day (below) has passed in
// the local time; waiting before.
JournalStatus statusOf(const JournalEntry& entry, const QDateTime& now, int overdueDays);

// The day by which the entry is expected in the purchased-items list: its
// order's day when given, else `purchaseDay` (the local day of its time),
// plus `overdueDays`.
QDate expectedCreditDate(const JournalEntry& entry, const QDate& purchaseDay, int overdueDays);
// The days from `today` to the expected day, as the journal shows them:
// "还剩3天", "今天", "已逾期2天" (days past it called by `pastWord`); empty
// for a credited entry.
QString daysLeftText(const JournalEntry& entry, const QDate& expected, const QDate& today,
                     const QString& pastWord = QStringLiteral("已逾期"));
// "已记入", "等待记入", "逾期未记入".
QString statusText(JournalStatus status);

// A money text as shown, in fen: decimal digits with at most one point, with
// blanks, a leading "¥"/"￥" and a trailing "元" allowed around them; more
// than two decimals are rounded half up. Nothing for any other text.
std::optional<qint64> moneyFen(const QString& text);
// Fen as yuan with two decimals: 1234 gives "12.34".
QString yuanText(qint64 fen);

// The expected rebates (the entries' saving) added up by status, in fen;
// entries whose saving does not read as money are counted, not added.
struct JournalTotals {
    qint64 creditedFen = 0;
    qint64 waitingFen = 0;
    qint64 overdueFen = 0;
    int unreadable = 0;

    friend bool operator==(const JournalTotals&, const JournalTotals&) = default;
};
JournalTotals totalsOf(const QList<JournalEntry>& entries, const QDateTime& now, int overdueDays);

}  // namespace quorrin
