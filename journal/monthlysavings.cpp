#include "journal/monthlysavings.h"

#include "journal/journalmatch.h"

#include <algorithm>
#include <array>

namespace quorrin {

YearSavings savingsOfLastYear(const QList<JournalEntry>& entries, const QDateTime& now, const QTimeZone& zone)
{
    constexpr int kMonths = 12;
    const QDate today = now.toTimeZone(zone).date();
    const QDate first = QDate(today.year(), today.month(), 1).addMonths(1 - kMonths);

    YearSavings year;
    // Each month's start in UTC, and the end of the last: an entry goes to
    // its month by comparing instants, without converting each entry's time
    // to the zone (a look at the zone's rules per entry).
    std::array<qint64, kMonths + 1> starts{};
    for (int m = 0; m <= kMonths; ++m) {
        const QDate day = first.addMonths(m);
        starts[m] = QDateTime(day, QTime(0, 0), zone).toMSecsSinceEpoch();
        if (m < kMonths)
            year.months.append(MonthSavings{day});
    }

    for (const JournalEntry& entry : entries) {
        const qint64 at = entry.time.toMSecsSinceEpoch();
        if (at < starts.front() || at >= starts.back())
            continue;
        const auto month = std::upper_bound(starts.begin(), starts.end(), at) - starts.begin() - 1;
        const std::optional<qint64> fen = moneyFen(entry.saving);
        if (!fen) {
            ++year.unreadable;
            continue;
        }
        MonthSavings& sums = year.months[month];
        sums.expectedFen += *fen;
        year.expectedFen += *fen;
        if (entry.credited) {
            sums.creditedFen += *fen;
            year.creditedFen += *fen;
        }
    }
    return year;
}

}  // namespace quorrin
