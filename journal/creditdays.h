#pragma once

#include "journal/journalentry.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quorrin {

// The expected credit date from the user's own history: how long the
// purchases the checks found credited took. Widget-free.

// Needed before the history stands for anything, and how much of it counts.
constexpr int kCreditDaysMinEntries = 5;
constexpr int kCreditDaysLastEntries = 20;

struct CreditDays {
    int days = 0;     // the median, in whole days
    int entries = 0;  // of how many entries
    friend bool operator==(const CreditDays&, const CreditDays&) = default;
};

// The median days from purchase (the order's day, else the local day of
// the entry's time) to credit (the local day a check first found it
// credited) of the last kCreditDaysLastEntries entries found credited, once
// at least kCreditDaysMinEntries are; entries credited at a time not known
// are left out. Of an even count, the later of the two middle ones' mean,
// rounded up.
std::optional<CreditDays> medianCreditDays(const QList<JournalEntry>& entries, const QTimeZone& zone);

// The day the entry is expected in the purchased-items list: the order's
// day, else `purchaseDay`, plus the median days when there are, else plus
// `overdueDays` (expectedCreditDate()).
QDate expectedCreditDate(const JournalEntry& entry, const QDate& purchaseDay, int overdueDays,
                         const std::optional<CreditDays>& median);

// The days from `today` to a date expected from the history: "还剩3天",
// "今天", "已过2天" (overdue is the status's word, which the overdue days
// still decide); empty for a credited entry.
QString creditDaysLeftText(const JournalEntry& entry, const QDate& expected, const QDate& today);

}  // namespace quorrin
