/*
 * Works out what a check brought to light by comparing the journal and the withdrawals with what
 * was known before, then words it for the user. An entry is news when it turns credited, or when
 * it is overdue now but was not at the last check. Withdrawals are recognised again by a text key,
 * so the keys of one check serve as the known set of a later one.
 */
#include "journal/journalnews.h"

#include "journal/journalmatch.h"

#include <QHash>
#include <QSet>

namespace quorrin {

QString withdrawalKey(const protocol::WithdrawalRecord& record)
{
    // Changing this format would stop earlier keys from matching, and withdrawals already reported
    // would be news again.
    return record.time + u',' + record.amount;
}

QStringList processedKeys(const QList<protocol::WithdrawalRecord>& withdrawals)
{
    QStringList keys;
    for (const protocol::WithdrawalRecord& w : withdrawals)
        if (w.processed)
            keys.append(withdrawalKey(w));
    return keys;
}

JournalNews newsOf(const QList<JournalEntry>& before, const QList<JournalEntry>& after, const QDateTime& lastCheck,
                   const QDateTime& now, int overdueDays, const std::optional<QStringList>& processedBefore,
                   const QList<protocol::WithdrawalRecord>& withdrawals)
{
    // The check gives `after` in the order of `before`: found by place, and
    // by id only where that fails.
    QHash<qint64, const JournalEntry*> earlier;
    // Gives null for an entry that was not there before. The index by id is built at the first
    // miss, so lists in the same order never pay for it.
    const auto earlierOf = [&](qsizetype i, qint64 id) -> const JournalEntry* {
        if (i < before.size() && before[i].id == id)
            return &before[i];
        if (earlier.isEmpty())
            for (const JournalEntry& e : before)
                earlier.insert(e.id, &e);
        return earlier.value(id);
    };
    JournalNews news;
    for (qsizetype i = 0; i < after.size(); ++i) {
        const JournalEntry& e = after[i];
        const JournalEntry* was = earlierOf(i, e.id);
        // An entry unknown before that is already credited counts as news too.
        if (e.credited && !(was && was->credited)) {
            news.credited.append(e);
            continue;
        }
        if (statusOf(e, now, overdueDays) != JournalStatus::Overdue)
            continue;
        // The same rule is asked as of the last check: with a limit of 15 days, an entry 14 days
        // old then and 16 now is news, and at the next check no longer is. Without a valid last
        // check, all overdue entries are news.
        const bool wasOverdue =
            lastCheck.isValid() && statusOf(was ? *was : e, lastCheck, overdueDays) == JournalStatus::Overdue;
        if (!wasOverdue)
            news.overdue.append(e);
    }
    // No list at all means nothing to compare with, so no withdrawal is reported; an empty list
    // makes every processed one news.
    if (processedBefore) {
        const QSet<QString> known(processedBefore->begin(), processedBefore->end());
        for (const protocol::WithdrawalRecord& w : withdrawals)
            if (w.processed && !known.contains(withdrawalKey(w)))
                news.processed.append(w);
    }
    return news;
}

QString newsText(const JournalNews& news)
{
    QStringList lines;
    if (!news.credited.isEmpty()) {
        qint64 fen = 0;
        // An unreadable saving adds nothing to the sum, though its entry is still in the count
        // shown.
        for (const JournalEntry& e : news.credited)
            fen += moneyFen(e.saving).value_or(0);
        // Name and amount are filled in by one call, so a "%2" inside an item's name stays as
        // text.
        lines.append(news.credited.size() == 1
                         ? QStringLiteral("已记入：%1，返款%2元").arg(news.credited.first().name, yuanText(fen))
                         : QStringLiteral("已记入：%1件宝贝，返款共%2元").arg(news.credited.size()).arg(yuanText(fen)));
    }
    if (!news.overdue.isEmpty())
        lines.append(news.overdue.size() == 1
                         ? QStringLiteral("逾期未记入：%1，可申请补记").arg(news.overdue.first().name)
                         : QStringLiteral("逾期未记入：%1件宝贝，可申请补记").arg(news.overdue.size()));
    for (const protocol::WithdrawalRecord& w : news.processed)
        lines.append(QStringLiteral("提现已处理：%1申请的%2元").arg(w.time, w.amount));
    // Without news there are no lines, and the text is empty.
    return lines.join(u'\n');
}

}  // namespace quorrin
