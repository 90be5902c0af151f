#pragma once

#include "journal/journalentry.h"
#include "protocol/replies.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace quorrin {

// What changed between two regular checks of the journal, as the user is
// told it. Widget-free.
struct JournalNews {
    QList<JournalEntry> credited;                 // newly credited, with their rebate
    QList<JournalEntry> overdue;                  // newly overdue
    QList<protocol::WithdrawalRecord> processed;  // withdrawals newly processed

    bool isEmpty() const { return credited.isEmpty() && overdue.isEmpty() && processed.isEmpty(); }
};

// A withdrawal as the check remembers it between runs: its time and amount.
QString withdrawalKey(const protocol::WithdrawalRecord& record);

// The news of one check. `before` and `after`: the entries as the last check
// left them and as this one found them (matched by id). Newly overdue: overdue
// `now` and not at `lastCheck` (every overdue entry when there was no check
// before). Newly processed: processed withdrawals whose key is not among
// `processedBefore`; when there is no such list yet (the first check), the
// history is only remembered, and none is news.
JournalNews newsOf(const QList<JournalEntry>& before, const QList<JournalEntry>& after, const QDateTime& lastCheck,
                   const QDateTime& now, int overdueDays, const std::optional<QStringList>& processedBefore,
                   const QList<protocol::WithdrawalRecord>& withdrawals);

// The keys of the processed withdrawals, to remember for the next check.
QStringList processedKeys(const QList<protocol::WithdrawalRecord>& withdrawals);

// The news as one notification's text, one line a kind of change; empty
// when there is none.
QString newsText(const JournalNews& news);

}  // namespace quorrin
