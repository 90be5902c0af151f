/*
 * Works out which journal entries a page-by-page list of credited purchases accounts for, and
 * turns entries, days and amounts into statuses, texts and totals. EntryMatcher's constructor
 * sorts the entries held by one client code into groups by name and ratio, each chained from
 * oldest to youngest; match() then lets records in list order take entries off those chains. The
 * entries must all be classed before the first record, since a record never makes a ratio class.
 * The resulting updates pass through changedStatuses, which drops those that say nothing new, and
 * applyStatus, which puts one into its entry; statusOf reads the entry afterwards.
 */
#include "journal/journalmatch.h"

#include <QHash>

#include <algorithm>
#include <numeric>
#include <utility>

namespace quorrin {

namespace {

// ASCII digits only: QChar::isDigit also accepts the digits of other scripts, which would spoil
// the subtraction of '0' in moneyFen.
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
    // Split at the first point: a second one stays in the fraction and fails the digit test, so
    // "1.2.3" is kept as text.
    const qsizetype point = t.indexOf(u'.');
    QStringView whole = point < 0 ? t : t.left(point);
    QStringView fraction = point < 0 ? QStringView() : t.mid(point + 1);
    // all_of holds for an empty range, so both parts being empty is ruled out by itself: "", "%"
    // and "." would otherwise count as the number 0. One empty part is allowed: ".5" and "5." are
    // numbers.
    const bool number = !(whole.isEmpty() && fraction.isEmpty()) && std::all_of(whole.begin(), whole.end(), isDigit) &&
                        std::all_of(fraction.begin(), fraction.end(), isDigit);
    // The first letter keeps the two kinds of key apart, so no text can equal a number's key. The
    // text keeps its percent sign.
    if (!number)
        return u't' + text.trimmed();
    // The last zero stays, so "0.5" and "00.5" meet ".5" at "n0.5".
    while (whole.size() > 1 && whole.startsWith(u'0'))
        whole = whole.mid(1);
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

// Rows restart from 1 at every call, so a call has to bring a whole page. Pages are to be appended
// in list order, because matching gives earlier records the older entries.
void appendListRecords(const protocol::PurchasePage& read, int page, QList<ListRecord>& into)
{
    int row = 0;
    for (const protocol::PurchaseRecord& record : read.records)
        into.append({record.name, record.ratio, page, ++row, record.cash, record.paidBack});
}

// Looks up the text first and its canonical key second: after "5%" has made class 0, "5.00%"
// misses by text, finds "n5" and is remembered as class 0 too.
int EntryMatcher::entryRatioClass(const QString& ratio)
{
    auto known = ratioClasses_.constFind(ratio);
    if (known == ratioClasses_.cend()) {
        const QString key = ratioKey(ratio);
        auto ofKey = classOfRatioKey_.constFind(key);
        // The size before the insertion is the next free number, so the classes run 0, 1, 2 and so
        // on.
        if (ofKey == classOfRatioKey_.cend())
            ofKey = classOfRatioKey_.insert(key, static_cast<int>(classOfRatioKey_.size()));
        known = ratioClasses_.insert(ratio, *ofKey);
    }
    return *known;
}

// An unknown ratio is remembered as -1 in the same table the entries use. An entry classed after
// that would get -1 for this text, which is why the constructor classes every entry beforehand.
int EntryMatcher::recordRatioClass(const QString& ratio)
{
    auto known = ratioClasses_.constFind(ratio);
    if (known == ratioClasses_.cend())
        known = ratioClasses_.insert(ratio, classOfRatioKey_.value(ratioKey(ratio), -1));
    return *known;
}

// One pass, with `accounts` telling what the changes so far made of the code. For a purchase under
// A at time 10, a login A to B at 12 gives B; had a login X to A come at 5, the answer would be A.
// The first such login decides: later changes of B are not followed.
QString holdingCode(const JournalEntry& entry, const QList<CodeChange>& changes)
{
    const QString& own = entry.clientCode;
    bool accounts = false;  // whether the code is an account's, as of the change looked at
    for (const CodeChange& change : changes) {
        if (change.kind == CodeChange::Kind::Login && change.code == own && change.newCode != own &&
            change.time >= entry.time)
            return accounts ? own : change.newCode;
        if (change.newCode == own)
            accounts = true;
    }
    return own;
}

EntryMatcher::EntryMatcher(const QList<JournalEntry>& entries, const QString& clientCode,
                           const QList<CodeChange>& changes)
{
    // The pointer leads into the caller's list and is used only while the constructor runs.
    struct Given {
        qint64 timeMs = 0;
        qint64 id = 0;
        const JournalEntry* entry = nullptr;
    };
    QList<Given> given;
    // Without code changes holdingCode would return the entry's own code, so the call is spared.
    for (const JournalEntry& e : entries)
        if (changes.isEmpty() ? e.clientCode == clientCode : holdingCode(e, changes) == clientCode)
            given.append({e.time.toMSecsSinceEpoch(), e.id, &e});
    // Each time taken once above: a local time's conversion costs more than the sort.
    QList<qsizetype> oldestFirst(given.size());
    const auto older = [&given](qsizetype a, qsizetype b) {
        return given[a].timeMs != given[b].timeMs ? given[a].timeMs < given[b].timeMs : given[a].id < given[b].id;
    };
    // Entries come newest first as the store reads them: reversed, they are
    // in order already (strictly, so that no tie's order is changed).
    std::iota(oldestFirst.rbegin(), oldestFirst.rend(), 0);
    const auto notOlder = [&](qsizetype a, qsizetype b) { return !older(a, b); };
    if (std::adjacent_find(oldestFirst.begin(), oldestFirst.end(), notOlder) != oldestFirst.end()) {
        // Starting again from the given order lets the stable sort leave entries with equal time
        // and id as they were given.
        std::iota(oldestFirst.begin(), oldestFirst.end(), 0);
        std::stable_sort(oldestFirst.begin(), oldestFirst.end(), older);
    }

    // Default updates say "not credited": an entry that no record takes keeps that, which also
    // withdraws a credit from an earlier check.
    updates_.resize(given.size());
    nextInGroup_.fill(-1, given.size());
    // The end of each group's chain, needed only while the chains are built. It grows together
    // with untaken_, so one group number serves both.
    QList<qsizetype> youngestOfGroup;
    for (const qsizetype i : oldestFirst) {
        const JournalEntry& e = *given[i].entry;
        updates_[i].entryId = e.id;
        Key key{e.name.trimmed(), entryRatioClass(e.ratio)};
        const auto group = groups_.constFind(key);
        if (group == groups_.cend()) {
            groups_.insert(std::move(key), untaken_.size());
            untaken_.append(i);
            youngestOfGroup.append(i);
        } else {
            // With places 0, 1 and 2 of one key, newest first, the group starts at 2 and the links
            // run 2 to 1, 1 to 0, and 0 to -1.
            nextInGroup_[youngestOfGroup[*group]] = i;
            youngestOfGroup[*group] = i;
        }
    }
}

// The chains keep their state between calls. For a growing list, `from` must be the count already
// matched: a record seen twice would take a second entry.
void EntryMatcher::match(const QList<ListRecord>& records, qsizetype from)
{
    for (qsizetype r = from; r < records.size(); ++r) {
        const ListRecord& record = records[r];
        const int ratio = recordRatioClass(record.ratio);
        if (ratio < 0)
            continue;
        const auto group = groups_.constFind(Key{record.name.trimmed(), ratio});
        if (group == groups_.cend())
            continue;
        // A reference, so that moving it on below advances the group itself.
        qsizetype& next = untaken_[*group];
        // More records than entries for this key: the surplus ones are passed over.
        if (next < 0)
            continue;
        JournalStatusUpdate& update = updates_[next];
        update.credited = true;
        update.recordPage = record.page;
        update.recordRow = record.row;
        update.creditedCash = record.cash;
        update.paidBack = record.paidBack;
        next = nextInGroup_[next];
    }
}

QList<JournalStatusUpdate> matchEntries(const QList<JournalEntry>& entries, const QList<ListRecord>& records,
                                        const QString& clientCode, const QList<CodeChange>& changes)
{
    EntryMatcher matcher(entries, clientCode, changes);
    matcher.match(records);
    return matcher.updates();
}

QList<JournalStatusUpdate> changedStatuses(const QList<JournalEntry>& entries,
                                           const QList<JournalStatusUpdate>& updates)
{
    // matchEntries gives the updates in the entries' order: each entry is
    // found by walking on, and by id only once that fails.
    qsizetype at = 0;
    QHash<qint64, const JournalEntry*> byId;
    const auto entryOf = [&](qint64 id) -> const JournalEntry* {
        // For entries 5, 4, 3 the updates 5, 3 are found by walking past 4. Updates 3, 5 run off
        // the end at 5; `at` then stays there and the rest go through byId.
        while (at < entries.size() && entries[at].id != id)
            ++at;
        if (at < entries.size())
            return &entries[at++];
        if (byId.isEmpty())
            for (const JournalEntry& e : entries)
                byId.insert(e.id, &e);
        return byId.value(id);
    };
    QList<JournalStatusUpdate> changed;
    for (const JournalStatusUpdate& u : updates) {
        const JournalEntry* e = entryOf(u.entryId);
        // An update without an entry in the list counts as changed, so it is not lost.
        if (!e || e->credited != u.credited || e->recordPage != u.recordPage || e->recordRow != u.recordRow ||
            e->creditedCash != u.creditedCash || e->paidBack != u.paidBack)
            changed.append(u);
    }
    return changed;
}

void applyStatus(JournalEntry& entry, const JournalStatusUpdate& update, const QDateTime& at)
{
    // Must come before `credited` is overwritten, since it compares the old flag with the new. An
    // entry that stays credited keeps its first time; one no longer credited loses it.
    if (!update.credited)
        entry.creditedTime = QDateTime();
    else if (!entry.credited)
        entry.creditedTime = at.toUTC();
    entry.credited = update.credited;
    entry.recordPage = update.recordPage;
    entry.recordRow = update.recordRow;
    entry.creditedCash = update.creditedCash;
    entry.paidBack = update.paidBack;
}

JournalStatus statusOf(const JournalEntry& entry, const QDateTime& now, int overdueDays)
{
    if (entry.credited)
        return JournalStatus::Credited;
    // The expected day itself still counts as waiting: an order of 1 March with 15 days is overdue
    // from 17 March. Without an order the span is exact: a link of 1 March 10:00 UTC is overdue
    // from 16 March 10:00.
    if (entry.orderDate.isValid())
        return now.toLocalTime().date() > entry.orderDate.addDays(overdueDays) ? JournalStatus::Overdue
                                                                               : JournalStatus::Waiting;
    if (!entry.time.isValid())
        return JournalStatus::Waiting;
    // A day in UTC is always 24 hours: the store's times (UTC) are compared
    // as milliseconds, without addDays's calendar arithmetic (a check asks
    // this of every entry, twice).
    if (entry.time.timeSpec() == Qt::UTC && now.isValid()) {
        // 64 bits are needed for the product: 25 days in milliseconds already exceed a 32-bit int.
        constexpr qint64 kDayMs = qint64(24) * 3600 * 1000;
        return now.toMSecsSinceEpoch() - entry.time.toMSecsSinceEpoch() >= overdueDays * kDayMs
                   ? JournalStatus::Overdue
                   : JournalStatus::Waiting;
    }
    return now >= entry.time.addDays(overdueDays) ? JournalStatus::Overdue : JournalStatus::Waiting;
}

// With neither day valid the result is an invalid date, for which daysLeftText gives an empty
// text.
QDate expectedCreditDate(const JournalEntry& entry, const QDate& purchaseDay, int overdueDays)
{
    return (entry.orderDate.isValid() ? entry.orderDate : purchaseDay).addDays(overdueDays);
}

QString daysLeftText(const JournalEntry& entry, const QDate& expected, const QDate& today, const QString& pastWord)
{
    if (entry.credited || !expected.isValid())
        return QString();
    const qint64 days = today.daysTo(expected);
    if (days == 0)
        return QStringLiteral("今天");
    // Both texts go in with one arg call, so a "%2" inside pastWord would not be taken for a place
    // to fill.
    return days > 0 ? QStringLiteral("还剩%1天").arg(days)
                    : QStringLiteral("%1%2天").arg(pastWord, QString::number(-days));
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
    return QString();
}

std::optional<qint64> moneyFen(const QString& text)
{
    QString t = text.trimmed();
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
    // Whole numbers throughout, so no binary fraction can shift a cent.
    qint64 fen = 0;
    for (const QChar c : whole)
        fen = fen * 10 + (c.unicode() - u'0');
    // Missing decimals count as zeros: "12" gives 1200 and "0.5" gives 50.
    for (qsizetype i = 0; i < 2; ++i)
        fen = fen * 10 + (i < fraction.size() ? fraction[i].unicode() - u'0' : 0);
    // The third decimal alone decides: "0.635" gives 64, "0.6349" gives 63.
    if (fraction.size() > 2 && fraction[2] >= u'5')
        ++fen;
    return fen;
}

QString yuanText(qint64 fen)
{
    const bool negative = fen < 0;
    // Negated as unsigned, because the lowest qint64 has no positive counterpart. The sign is
    // written separately, so -5 gives "-0.05" although its yuan part is 0.
    const quint64 magnitude = negative ? 0 - static_cast<quint64>(fen) : static_cast<quint64>(fen);
    return QStringLiteral("%1%2.%3")
        .arg(negative ? QStringLiteral("-") : QString())
        .arg(magnitude / 100)
        .arg(magnitude % 100, 2, 10, QLatin1Char('0'));
}

// Credited entries too are added by the saving shown at lookup, not by the cash their record
// lists. An unreadable saving is counted whatever the entry's status.
JournalTotals totalsOf(const QList<JournalEntry>& entries, const QDateTime& now, int overdueDays)
{
    JournalTotals totals;
    for (const JournalEntry& entry : entries) {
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
