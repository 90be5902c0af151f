/*
 * Turns the kept history and the round's fresh lookups into alerts. Readings are grouped by item,
 * a usable reply adds one more, and the item is then stepped through its own list.
 */
#include "journal/pricewatch.h"

#include "protocol/replies.h"

#include <QHash>

namespace quorrin {

WatchRound lookUpWatched(const QList<WatchedItem>& items, const QList<PriceReading>& history,
                         const std::function<std::optional<QString>(const QString& itemAddress)>& lookUp,
                         const std::function<bool()>& goOn, const QDateTime& now)
{
    // Appending in the history's order keeps each list oldest first, so the fresh reading added
    // below comes last.
    QHash<QString, QList<PriceReading>> byItem;
    for (const PriceReading& r : history)
        byItem[r.itemId].append(r);
    WatchRound round;
    for (WatchedItem item : items) {
        QList<PriceReading>& readings = byItem[item.itemId];
        // Once goOn() gives false, no more requests are sent, but the remaining items are still
        // stepped and returned, so round.watches holds each item.
        if (goOn()) {
            const std::optional<QString> reply = lookUp(item.itemAddress);
            std::optional<PriceReading> reading;
            if (reply)
                reading = readingOf(protocol::parseLookup(*reply), item.itemAddress, now);
            // The reply must be of the item watched: an address of another id
            // cannot give one, but a reading names its own.
            if (reading && reading->itemId == item.itemId) {
                reading->id = 0;
                readings.append(*reading);
                round.readings.append(*reading);
            }
        }
        if (const std::optional<PriceAlert> alert = stepNewReadings(item, readings))
            round.alerts.append(*alert);
        round.watches.append(item);
    }
    return round;
}

}  // namespace quorrin
