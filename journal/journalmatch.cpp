/*
 * Decides which journal entries the purchased-items list confirms, and derives status, dates and
 * money sums from the result. Entries and list records are both reduced to a key of name and
 * ratio; the matcher then walks its entries from the oldest and hands each the next unused record
 * with the same key. The updates are compared with the entries to find those worth storing. Status
 * rests on the stored credited flag first and on elapsed days only after that, and the totals sort
 * each readable saving by that status. Money is handled as whole fen, so sums carry no rounding
 * drift.
 */
#include "journal/journalmatch.h"

#include <QHash>

#include <algorithm>
#include <numeric>
#include <utility>

namespace quorrin {

namespace {

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

// A ratio as a key: the number in a canonical form ("5", "5.00 %" and "05%"
// all give "n5", "12.50%" gives "n12.5"), or the text itself when it is not
// a plain decimal number. Read through views, making only the key: each
// check makes one for every entry and every record of the list.
QString ratioKey(const QString& text)
{
    QStringView t = QStringView(text).trimmed();
    if (t.endsWith(u'%') || t.endsWith(u'％'))
        t = t.chopped(1).trimmed();
    const qsizetype point = t.indexOf(u'.');
    QStringView whole = point < 0 ? t : t.left(point);
    QStringView fraction = point < 0 ? QStringView() : t.mid(point + 1);
    const bool number = !(whole.isEmpty() && fraction.isEmpty()) && std::all_of(whole.begin(), whole.end(), isDigit) &&
                        std::all_of(fraction.begin(), fraction.end(), isDigit);
    // The prefixes keep the two kinds of key apart: a ratio shown as the text "n5" becomes "tn5"
    // and cannot meet the number 5.
    if (!number)
        return u't' + text.trimmed();
    // One digit is always left, so "00" becomes "0". ".0" ends at the same key, "n0", through the
    // empty whole part below.
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole = whole.mid(1);
    // "5.00" loses its whole fraction here, and the point is then left out of the key as well.
    while (fraction.endsWith(u'0'))
        fraction.chop(1);
    QString key;
    key.reserve(2 + whole.size() + fraction.size());
    key.append(u'n');
    if (whole.isEmpty())
        key.append(u'0');
    else
        key.append(whole);
    if (!fraction.isEmpty()) {
        key.append(u'.');
        key.append(fraction);
    }
    return key;
}

}  // namespace

void appendListRecords(const protocol::PurchasePage& read, int page, QList<ListRecord>& into)
{
    // Rows start again at 1 with each call, so a page has to be passed in one piece. The order of
    // the calls is the order in which equal records are later used up.
    int row = 0;
    for (const protocol::PurchaseRecord& record : read.records)
        into.append({record.name, record.ratio, page, ++row});
}

EntryMatcher::Key EntryMatcher::keyOf(const QString& name, const QString& ratio)
{
    // The cache is looked up by the ratio exactly as shown, so "5%" and "5.00%" are two cache
    // entries holding the same key. Matching fills it too, which means one matcher must not be
    // used by two threads at once.
    auto known = ratioKeys_.constFind(ratio);
    if (known == ratioKeys_.cend())
        known = ratioKeys_.insert(ratio, ratioKey(ratio));
    return {name.trimmed(), *known};
}

EntryMatcher::EntryMatcher(const QList<JournalEntry>& entries, const QString& clientCode)
{
    // From here on, places count within the kept entries and not within the list passed in.
    for (const JournalEntry& e : entries)
        if (e.clientCode == clientCode)
            entries_.append({e.id, e.time.toMSecsSinceEpoch(), keyOf(e.name, e.ratio)});
    // Each time taken once above: a local time's conversion costs more than the sort.
    oldestFirst_.resize(entries_.size());
    // Entries of the same millisecond are ordered by id, the smaller one counting as older.
    const auto older = [this](qsizetype a, qsizetype b) {
        return entries_[a].timeMs != entries_[b].timeMs ? entries_[a].timeMs < entries_[b].timeMs
                                                        : entries_[a].id < entries_[b].id;
    };
    // Entries come newest first as the store reads them: reversed, they are
    // in order already (strictly, so that no tie's order is changed).
    std::iota(oldestFirst_.rbegin(), oldestFirst_.rend(), 0);
    // Looks for a neighbouring pair that is not strictly in order; a full tie counts as one and
    // leads to the sort.
    const auto notOlder = [&](qsizetype a, qsizetype b) { return !older(a, b); };
    if (std::adjacent_find(oldestFirst_.begin(), oldestFirst_.end(), notOlder) != oldestFirst_.end()) {
        // The places are laid out forwards again before sorting, so that the stable sort leaves
        // full ties in the order given.
        std::iota(oldestFirst_.begin(), oldestFirst_.end(), 0);
        std::stable_sort(oldestFirst_.begin(), oldestFirst_.end(), older);
    }
}

QList<JournalStatusUpdate> EntryMatcher::match(const QList<ListRecord>& records)
{
    // Each key's records in list order, and how many of them are matched.
    struct Records {
        QList<qsizetype> places;
        qsizetype taken = 0;
    };
    QHash<Key, Records> byKey;
    for (qsizetype r = 0; r < records.size(); ++r)
        byKey[keyOf(records[r].name, records[r].ratio)].places.append(r);

    // Every update starts as not credited with page and row 0, which is what an unmatched entry
    // keeps. Writing by place keeps the result in the order given although the loop runs from the
    // oldest.
    QList<JournalStatusUpdate> updates(entries_.size());
    for (const qsizetype i : oldestFirst_) {
        const Entry& entry = entries_[i];
        JournalStatusUpdate& update = updates[i];
        update.entryId = entry.id;
        const auto candidates = byKey.find(entry.key);
        // With two records and three entries of one key, the two oldest entries are credited and
        // the newest finds taken at 2 of 2 and stays unmatched.
        if (candidates == byKey.end() || candidates->taken >= candidates->places.size())
            continue;
        // Advancing the count here is what keeps a record from being given to a second entry.
        const ListRecord& record = records[candidates->places[candidates->taken++]];
        update.credited = true;
        update.recordPage = record.page;
        update.recordRow = record.row;
    }
    return updates;
}

QList<JournalStatusUpdate> matchEntries(const QList<JournalEntry>& entries, const QList<ListRecord>& records,
                                        const QString& clientCode)
{
    return EntryMatcher(entries, clientCode).match(records);
}

QList<JournalStatusUpdate> changedStatuses(const QList<JournalEntry>& entries,
                                           const QList<JournalStatusUpdate>& updates)
{
    // The pointers lead into the caller's list, which stays unchanged for as long as they are
    // used.
    QHash<qint64, const JournalEntry*> byId;
    byId.reserve(entries.size());
    for (const JournalEntry& e : entries)
        byId.insert(e.id, &e);
    QList<JournalStatusUpdate> changed;
    for (const JournalStatusUpdate& u : updates) {
        const JournalEntry* e = byId.value(u.entryId);
        // An update whose id is not among the entries is passed on as changed.
        if (!e || e->credited != u.credited || e->recordPage != u.recordPage || e->recordRow != u.recordRow)
            changed.append(u);
    }
    return changed;
}

JournalStatus statusOf(const JournalEntry& entry, const QDateTime& now, int overdueDays)
{
    if (entry.credited)
        return JournalStatus::Credited;
    // Whole days are compared here, and the last day still counts as waiting: ordered on 1 March
    // with 15 days, the entry is overdue from 17 March.
    if (entry.orderDate.isValid())
        return now.toLocalTime().date() > entry.orderDate.addDays(overdueDays) ? JournalStatus::Overdue
                                                                               : JournalStatus::Waiting;
    if (!entry.time.isValid())
        return JournalStatus::Waiting;
    // A day in UTC is always 24 hours: the store's times (UTC) are compared
    // as milliseconds, without addDays's calendar arithmetic (a check asks
    // this of every entry, twice).
    if (entry.time.timeSpec() == Qt::UTC && now.isValid()) {
        // The 64-bit constant makes the product below 64-bit as well; in 32-bit arithmetic it
        // would overflow from 25 days on. Here the limit itself is already overdue, at exactly 15
        // times 24 hours for 15 days.
        constexpr qint64 kDayMs = qint64(24) * 3600 * 1000;
        return now.toMSecsSinceEpoch() - entry.time.toMSecsSinceEpoch() >= overdueDays * kDayMs
                   ? JournalStatus::Overdue
                   : JournalStatus::Waiting;
    }
    // For other time specs a calendar day may last 23 or 25 hours where clocks change, so the days
    // are added by calendar.
    return now >= entry.time.addDays(overdueDays) ? JournalStatus::Overdue : JournalStatus::Waiting;
}

QDate expectedCreditDate(const JournalEntry& entry, const QDate& purchaseDay, int overdueDays)
{
    return (entry.orderDate.isValid() ? entry.orderDate : purchaseDay).addDays(overdueDays);
}

QString daysLeftText(const JournalEntry& entry, const QDate& expected, const QDate& today)
{
    if (entry.credited || !expected.isValid())
        return QString();
    const qint64 days = today.daysTo(expected);
    if (days == 0)
        return QStringLiteral("今天");
    return days > 0 ? QStringLiteral("还剩%1天").arg(days) : QStringLiteral("已逾期%1天").arg(-days);
}

QString statusText(JournalStatus status)
{
    switch (status) {
        case JournalStatus::Credited:
            return QStringLiteral("已记入");
        case JournalStatus::Waiting:
            return QStringLiteral("等待记入");
        case JournalStatus::Overdue:
            return QStringLiteral("逾期未记入");
    }
    // Reached only by a value outside the enumerators; without a default case, compilers can warn
    // when a new status is not handled.
    return QString();
}

std::optional<qint64> moneyFen(const QString& text)
{
    QString t = text.trimmed();
    // One currency sign is taken off at each end. A minus sign is not a digit and fails the check
    // below, so a parsed amount is never negative.
    if (t.startsWith(u'¥') || t.startsWith(u'￥'))
        t = t.mid(1).trimmed();
    if (t.endsWith(u'元'))
        t = t.chopped(1).trimmed();
    const qsizetype point = t.indexOf(u'.');
    const QString whole = point < 0 ? t : t.left(point);
    const QString fraction = point < 0 ? QString() : t.mid(point + 1);
    // Up to a trillion yuan: far above any price, and the sum of any number
    // of entries a journal holds stays inside 64 bits.
    if ((whole.isEmpty() && fraction.isEmpty()) || whole.size() > 12 ||
        !std::all_of(whole.begin(), whole.end(), isDigit) || !std::all_of(fraction.begin(), fraction.end(), isDigit))
        return std::nullopt;
    qint64 fen = 0;
    for (const QChar c : whole)
        fen = fen * 10 + (c.unicode() - u'0');
    // Missing decimals count as zeros: "12.5" gives 12, then 125, then 1250.
    for (qsizetype i = 0; i < 2; ++i)
        fen = fen * 10 + (i < fraction.size() ? fraction[i].unicode() - u'0' : 0);
    // The third decimal alone settles rounding half up: "0.635" gives 64 fen, "0.6349" gives 63.
    if (fraction.size() > 2 && fraction[2] >= u'5')
        ++fen;
    return fen;
}

QString yuanText(qint64 fen)
{
    const bool negative = fen < 0;
    // Negated as unsigned, because the smallest 64-bit value has no positive counterpart. The sign
    // is written separately, so -5 gives "-0.05".
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(fen) : static_cast<quint64>(fen);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

JournalTotals totalsOf(const QList<JournalEntry>& entries, const QDateTime& now, int overdueDays)
{
    JournalTotals totals;
    for (const JournalEntry& entry : entries) {
        // Tested before the status, so an unreadable saving is counted whether or not its entry is
        // credited.
        const std::optional<qint64> fen = moneyFen(entry.saving);
        if (!fen) {
            ++totals.unreadable;
            continue;
        }
        switch (statusOf(entry, now, overdueDays)) {
            case JournalStatus::Credited:
                totals.creditedFen += *fen;
                break;
            case JournalStatus::Waiting:
                totals.waitingFen += *fen;
                break;
            case JournalStatus::Overdue:
                totals.overdueFen += *fen;
                break;
        }
    }
    return totals;
}

}  // namespace quorrin
