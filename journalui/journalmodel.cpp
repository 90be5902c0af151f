/*
 * Turns purchase entries into the cells, colours and tips of a table, working each one out when
 * the view asks for it. Statuses and expected days also rest on values shared by the rows: the
 * moment looked at, the overdue days and the median days to credit. setEntries() replaces the rows
 * and these values together; the other setters change part of them in place and signal the rows
 * they touched. Nothing here writes to the journal, so a caller saves a change first and then
 * tells the model. Entry times are UTC and pass through localClock() before a day is taken from
 * them.
 */
#include "journalui/journalmodel.h"

#include "journal/journalmatch.h"
#include "journal/shortfall.h"

#include <QBrush>
#include <QColor>
#include <QHash>
#include <QTimeZone>

#include <algorithm>

namespace quorrin {

namespace {

// Overdue rows stand out in a pale red with dark red text.
const QColor kOverdueBackground(255, 228, 228);
const QColor kOverdueText(150, 0, 0);
// A shortfall is red in its cell.
const QColor kShortfallText(210, 0, 0);

}  // namespace

QString creditedText(const JournalEntry& entry)
{
    if (!entry.credited || entry.creditedCash.isEmpty())
        return QString();
    // Cash that does not read as an amount is shown as the record gave it, without a unit, rather
    // than dropped.
    const std::optional<qint64> cash = moneyFen(entry.creditedCash);
    QString text = cash ? yuanText(*cash) + QStringLiteral("元") : entry.creditedCash;
    if (const std::optional<Shortfall> shortfall = shortfallOf(entry))
        text += u' ' + shortfallText(*shortfall);
    if (entry.paidBack)
        text += QStringLiteral("，已返");
    return text;
}

// Every zone's offset, and every change of it, falls on a quarter hour, so
// the offset is looked up once per UTC quarter hour: a window of ten
// thousand entries would otherwise spend most of its time in the zone's
// rules.
QDateTime localClock(const QDateTime& utc)
{
    // The zone is taken once, at the first call, and the cached offsets belong to it. The cache
    // has no lock, so keep the calls on one thread.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    static QHash<qint64, int> offsets;  // seconds east of UTC, by UTC quarter hour
    // Second 1000000000 falls in quarter 1111111, whose start, 999999900, is the moment the offset
    // is looked up for.
    const qint64 quarter = utc.toSecsSinceEpoch() / 900;
    auto offset = offsets.constFind(quarter);
    if (offset == offsets.constEnd())
        offset = offsets.insert(quarter, zone.offsetFromUtc(QDateTime::fromSecsSinceEpoch(quarter * 900, Qt::UTC)));
    // Eight hours east, 2026-03-01 20:00 UTC becomes 2026-03-02 04:00, still marked UTC, so date()
    // gives the user's day. Use the result for reading, not for comparing with real moments.
    return utc.addSecs(*offset);
}

QString localTime(const QDateTime& utc)
{
    return localClock(utc).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString dayText(const QDate& day)
{
    return day.isValid() ? day.toString(QStringLiteral("yyyy-MM-dd")) : QString();
}

JournalModel::JournalModel(QObject* parent) : QAbstractTableModel(parent) {}

int JournalModel::rowCount(const QModelIndex& parent) const
{
    // A table's cells have no children, so a valid parent has no rows; columnCount() keeps the
    // same rule.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int JournalModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

const JournalEntry* JournalModel::entryAt(int row) const
{
    // Points into entries_, so it must not be held across setEntries(), which replaces the list.
    return row >= 0 && row < entries_.size() ? &entries_[row] : nullptr;
}

bool JournalModel::isOverdue(const JournalEntry& entry) const
{
    return statusOf(entry, now_, overdueDays_) == JournalStatus::Overdue;
}

QString JournalModel::text(const JournalEntry& entry, int column) const
{
    switch (column) {
        case kTimeColumn:
            return localTime(entry.time);
        case kNameColumn:
            return entry.name;
        case kPriceColumn:
            return entry.price;
        case kSavingColumn:
            return entry.saving;
        case kStatusColumn:
            return statusText(statusOf(entry, now_, overdueDays_));
        case kOrderColumn:
            return entry.orderNumber;
        case kOrderDateColumn:
            return dayText(entry.orderDate);
        case kExpectedColumn: {
            // From the user's own history once it says enough; the overdue
            // days still decide the status.
            const QDate expected = expectedOf(entry);
            // Days left are counted from the user's local day at now_, not from the UTC day.
            // Without a median the wording is that of the overdue limit. When there is no such
            // text the cell is the bare date.
            const QString left = creditDays_ ? creditDaysLeftText(entry, expected, localClock(now_).date())
                                             : daysLeftText(entry, expected, localClock(now_).date());
            return left.isEmpty() ? dayText(expected) : QStringLiteral("%1（%2）").arg(dayText(expected), left);
        }
        case kCreditedColumn:
            return creditedText(entry);
        default:
            return QString();
    }
}

QDate JournalModel::expectedOf(const JournalEntry& entry) const
{
    // The purchase day is the local one: an entry made at 20:00 UTC belongs to the next day for a
    // user eight hours east.
    return expectedCreditDate(entry, localClock(entry.time).date(), overdueDays_, creditDays_);
}

QString JournalModel::toolTip(const JournalEntry& entry, int column) const
{
    // Tells which of the two estimates the date came from, by the same test of creditDays_ that
    // text() makes.
    if (column == kExpectedColumn)
        return creditDays_ ? QStringLiteral(
                                 "按您最近%1条已记入记录从购买到记入的天数中位数（%2天）估计；"
                                 "超过%3天未记入仍算逾期")
                                 .arg(creditDays_->entries)
                                 .arg(creditDays_->days)
                                 .arg(overdueDays_)
                           : QStringLiteral("下单日期（未填写时为购买日期）加逾期天数%1天").arg(overdueDays_);
    if (column == kCreditedColumn)
        if (const std::optional<Shortfall> s = shortfallOf(entry))
            return QStringLiteral("购买时显示可省%1元，实际记入返款%2元，少返%3元")
                .arg(yuanText(s->shownFen), yuanText(s->creditedFen), yuanText(s->shortFen()));
    return QString();
}

bool JournalModel::hasCreditedCash() const
{
    return std::any_of(entries_.cbegin(), entries_.cend(),
                       [](const JournalEntry& e) { return e.credited && !e.creditedCash.isEmpty(); });
}

QVariant JournalModel::data(const QModelIndex& index, int role) const
{
    const JournalEntry* entry = index.isValid() ? entryAt(index.row()) : nullptr;
    if (!entry)
        return QVariant();
    switch (role) {
        case Qt::DisplayRole:
            return text(*entry, index.column());
        case Qt::BackgroundRole:
            return isOverdue(*entry) ? QVariant(QBrush(kOverdueBackground)) : QVariant();
        case Qt::ForegroundRole:
            // Asked before the overdue colour, so a shortfall's red wins in its own cell while the
            // rest of the row keeps its colour.
            if (index.column() == kCreditedColumn && shortfallOf(*entry))
                return QBrush(kShortfallText);
            return isOverdue(*entry) ? QVariant(QBrush(kOverdueText)) : QVariant();
        case Qt::ToolTipRole: {
            const QString tip = toolTip(*entry, index.column());
            // An empty variant means no tip at all, as it means the view's own colours in the
            // roles above.
            return tip.isEmpty() ? QVariant() : QVariant(tip);
        }
        default:
            return QVariant();
    }
}

QVariant JournalModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // In the order of the Column enum. The window moves a column on screen, but the section asked
    // for here stays the column's number.
    static const QString captions[kColumnCount] = {
        QStringLiteral("时间"),     QStringLiteral("宝贝"),     QStringLiteral("价格"),
        QStringLiteral("预计返款"), QStringLiteral("状态"),     QStringLiteral("订单号"),
        QStringLiteral("下单日期"), QStringLiteral("预计记入"), QStringLiteral("实际返款")};
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= kColumnCount)
        return QVariant();
    return captions[section];
}

void JournalModel::setEntries(QList<JournalEntry> entries, const QDateTime& now, int overdueDays)
{
    beginResetModel();
    entries_ = std::move(entries);
    now_ = now;
    overdueDays_ = overdueDays;
    // Reads entries_, so it has to follow the move above. It belongs inside the reset, so that the
    // view finds rows and median in step when it reads again.
    creditDays_ = medianCreditDays(entries_, QTimeZone::systemTimeZone());
    endResetModel();
}

void JournalModel::showStatusesAt(const QDateTime& now, int overdueDays)
{
    now_ = now;
    overdueDays_ = overdueDays;
    // Without rows the last index would be row -1, so nothing is signalled. The median stays as it
    // is, since it depends on the entries and not on the moment or the overdue days.
    if (!entries_.isEmpty())
        emit dataChanged(index(0, 0), index(rowCount() - 1, kColumnCount - 1),
                         {Qt::DisplayRole, Qt::BackgroundRole, Qt::ForegroundRole});
}

void JournalModel::setOrder(qint64 id, const QString& number, const QDate& date)
{
    for (int row = 0; row < entries_.size(); ++row) {
        if (entries_[row].id != id)
            continue;
        entries_[row].orderNumber = number;
        entries_[row].orderDate = date;
        // The whole row is signalled, since the order date can move the expected day and the
        // status as well as its own cell.
        emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
    }
}

// The signals cover the updated rows and go out before the median is taken again.
// JournalWindow::check() calls showStatuses() right after, which has the remaining rows drawn with
// the new median; another caller needs the same step.
void JournalModel::setStatuses(const QList<JournalStatusUpdate>& updates, const QDateTime& at)
{
    if (updates.isEmpty())
        return;
    QHash<qint64, int> rows;
    // One pass maps keys to rows, so each update costs a lookup instead of a search through the
    // list.
    for (int row = 0; row < entries_.size(); ++row)
        rows.insert(entries_[row].id, row);
    for (const JournalStatusUpdate& update : updates) {
        const auto row = rows.constFind(update.entryId);
        // An update whose entry is not in the list is passed over, and the others still apply.
        if (row == rows.constEnd())
            continue;
        applyStatus(entries_[*row], update, at);
        emit dataChanged(index(*row, 0), index(*row, kColumnCount - 1));
    }
    // The history moved: every expected day may have.
    creditDays_ = medianCreditDays(entries_, QTimeZone::systemTimeZone());
}

}  // namespace quorrin
