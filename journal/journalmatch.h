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
};

// The complete records of one page of the list, as protocol::parsePurchasePage
// read them, numbered by page and row.
void appendListRecords(const protocol::PurchasePage& read, int page, QList<ListRecord>& into);

// A record matches an entry of the list's client code with the same item
// name and the same ratio; each record matches at most one entry, and the
// oldest entries are matched first. Names are compared as texts with blanks
// at either end left out; ratios as numbers where both read as one ("5",
// "5%" and "5.00 %" are one ratio), else as texts.
//
// Gives one update per entry of `clientCode`, in the order given; entries of
// other client codes are not in the list read, and get none.
QList<JournalStatusUpdate> matchEntries(const QList<JournalEntry>& entries, const QList<ListRecord>& records,
                                        const QString& clientCode);

// matchEntries in two steps: the entries' side made first (their keys and
// order), on any thread, then matched against the records read.
class EntryMatcher final {
public:
    EntryMatcher(const QList<JournalEntry>& entries, const QString& clientCode);
    // What matchEntries(entries, records, clientCode) gives.
    QList<JournalStatusUpdate> match(const QList<ListRecord>& records);

private:
    using Key = std::pair<QString, QString>;  // the name trimmed, the ratio's key
    struct Entry {
        qint64 id = 0;
        qint64 timeMs = 0;
        Key key;
    };
    // A list holds few distinct ratios ("5%", "12%"): each is made into its
    // key once.
    Key keyOf(const QString& name, const QString& ratio);

    QHash<QString, QString> ratioKeys_;
    QList<Entry> entries_;          // those of the client code, in the order given
    QList<qsizetype> oldestFirst_;  // entries_'s places, oldest first
};

// The updates that change their entry's statuses, in the order given: what
// the store needs to write after a check (each written row costs, and a
// check after the first changes few).
QList<JournalStatusUpdate> changedStatuses(const QList<JournalEntry>& entries,
                                           const QList<JournalStatusUpdate>& updates);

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
// "还剩3天", "今天", "已逾期2天"; empty for a credited entry.
QString daysLeftText(const JournalEntry& entry, const QDate& expected, const QDate& today);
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
