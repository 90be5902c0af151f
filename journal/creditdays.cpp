/*
 * Estimates how long a purchase takes to be credited from the entries already credited, and turns
 * that into an expected date. The median comes from the whole list and is passed back in for each
 * entry; when it is empty, the date falls back to the overdue days. Days are counted between
 * calendar dates, not as elapsed hours.
 */
#include "journal/creditdays.h"

#include "journal/journalmatch.h"

#include <algorithm>

namespace quorrin {

std::optional<CreditDays> medianCreditDays(const QList<JournalEntry>& entries, const QTimeZone& zone)
{
    QList<const JournalEntry*> credited;
    for (const JournalEntry& e : entries)
        if (e.credited && e.creditedTime.isValid())
            credited.append(&e);
    if (credited.size() < kCreditDaysMinEntries)
        return std::nullopt;
    // The last found credited first; of those found by one check, the later
    // purchase first.
    std::sort(credited.begin(), credited.end(), [](const JournalEntry* a, const JournalEntry* b) {
        if (a->creditedTime != b->creditedTime)
            return a->creditedTime > b->creditedTime;
        return a->id > b->id;
    });
    // Relies on the newest-first order above, so it must run before the days are sorted by length.
    credited.resize(std::min<qsizetype>(credited.size(), kCreditDaysLastEntries));
    QList<int> days;
    for (const JournalEntry* e : credited) {
        const QDate bought = e->orderDate.isValid() ? e->orderDate : e->time.toTimeZone(zone).date();
        // A credit day before the purchase day counts as 0 days.
        days.append(static_cast<int>(std::max<qint64>(0, bought.daysTo(e->creditedTime.toTimeZone(zone).date()))));
    }
    std::sort(days.begin(), days.end());
    const qsizetype n = days.size();
    // Adding 1 before halving rounds up: middle values 3 and 6 give (3 + 6 + 1) / 2 = 5.
    const int median = n % 2 == 1 ? days[n / 2] : (days[n / 2 - 1] + days[n / 2] + 1) / 2;
    return CreditDays{median, static_cast<int>(n)};
}

QDate expectedCreditDate(const JournalEntry& entry, const QDate& purchaseDay, int overdueDays,
                         const std::optional<CreditDays>& median)
{
    if (!median)
        return expectedCreditDate(entry, purchaseDay, overdueDays);
    return (entry.orderDate.isValid() ? entry.orderDate : purchaseDay).addDays(median->days);
}

QString creditDaysLeftText(const JournalEntry& entry, const QDate& expected, const QDate& today)
{
    return daysLeftText(entry, expected, today, QStringLiteral("已过"));
}

}  // namespace quorrin
