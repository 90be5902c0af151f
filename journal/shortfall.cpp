/*
 * Compares the saving shown with the cash credited, both in whole fen, for one entry or a list.
 */
#include "journal/shortfall.h"

#include "journal/journalmatch.h"

namespace quorrin {

std::optional<Shortfall> shortfallOf(const JournalEntry& entry)
{
    if (!entry.credited || entry.creditedCash.isEmpty())
        return std::nullopt;
    const std::optional<qint64> shown = moneyFen(entry.saving);
    const std::optional<qint64> credited = moneyFen(entry.creditedCash);
    // One fen either way is how the two sides round the same rebate.
    if (!shown || !credited || *shown - *credited <= 1)
        return std::nullopt;
    // 1.50 shown and 1.37 credited give 150 - 137 = 13 fen; equal amounts or a higher credit never
    // get here.
    return Shortfall{*shown, *credited};
}

// An entry credited with more than was shown adds 0, so it does not offset another's shortfall.
qint64 totalShortFen(const QList<JournalEntry>& entries)
{
    qint64 fen = 0;
    for (const JournalEntry& e : entries)
        if (const std::optional<Shortfall> s = shortfallOf(e))
            fen += s->shortFen();
    return fen;
}

QString shortfallText(const Shortfall& shortfall)
{
    return QStringLiteral("少返 %1元").arg(yuanText(shortfall.shortFen()));
}

}  // namespace quorrin
