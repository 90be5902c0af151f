#pragma once

#include "journal/journalentry.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QTimeZone>

namespace quorrin {

// The journal's rebates by month, for the savings chart.

struct MonthSavings {
    QDate month;             // its first day
    qint64 expectedFen = 0;  // the savings of every entry of the month
    qint64 creditedFen = 0;  // of those the last check found credited

    friend bool operator==(const MonthSavings&, const MonthSavings&) = default;
};

struct YearSavings {
    QList<MonthSavings> months;  // twelve, oldest first, the month of `now` last
    qint64 expectedFen = 0;      // the twelve months' sums
    qint64 creditedFen = 0;
    int unreadable = 0;  // entries of those months whose saving does not read as money

    friend bool operator==(const YearSavings&, const YearSavings&) = default;
};

// The last twelve months up to and including the month of `now`, months as
// the calendar of `zone` has them; entries outside them are left out. A
// saving is read as moneyFen() reads it.
YearSavings savingsOfLastYear(const QList<JournalEntry>& entries, const QDateTime& now, const QTimeZone& zone);

}  // namespace quorrin
