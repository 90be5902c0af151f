#pragma once

#include "journal/pricehistory.h"

#include <QList>
#include <QString>

#include <optional>

namespace quorrin {

// Price alerts ("降价提醒") on the items the user chose to watch, as plain
// rules over an item's readings. Widget-free.

// At most this many items are watched at once: the regular check looks
// each of them up once a day.
constexpr int kMaxWatchedItems = 20;

// A watched item and what its alerts remember between readings.
struct WatchedItem {
    QString itemId;
    QString itemAddress;  // looked up as the lookup button sends it
    QString name;
    std::optional<qint64> targetFen;  // the target price after the rebate; none: only the lowest seen
    // The target was told, and no reading has been above it since.
    bool targetTold = false;
    // The price a fall below the lowest seen was told at (the lower of the
    // two readings), while no reading has been above it since.
    std::optional<qint64> lowestTold;
    // The last reading these rules have looked at (its id; 0 for none, or
    // for one not yet kept).
    qint64 lastSteppedId = 0;

    friend bool operator==(const WatchedItem&, const WatchedItem&) = default;
};

// What one reading tells of a watched item.
struct PriceAlert {
    QString itemId;
    QString name;
    qint64 netFen = 0;
    bool targetReached = false;  // at or below the target, `targetFen`
    bool belowLowest = false;    // at least 1 % below the lowest seen, `lowestFen`
    qint64 targetFen = 0;
    qint64 lowestFen = 0;

    friend bool operator==(const PriceAlert&, const PriceAlert&) = default;
};

// Looks at the reading `readings[at]` (one item's readings, oldest first)
// and updates `item`; an alert when it tells something. A level is told
// only when this reading and the one before it agree that it is reached
// (the price after the rebate at or below the target; at least 1 % below
// the lowest seen of the readings before those two, as lowestSeen() counts
// it), once per level reached; the same level again only after a reading
// above it. Once a fall is told, a further fall is told when it is 1 %
// below the price told at as well.
std::optional<PriceAlert> stepWatch(WatchedItem& item, const QList<PriceReading>& readings, qsizetype at);

// Every reading of `readings` (oldest first) after the item's last stepped
// one, stepped in order; what they tell, together: the levels told and the
// price of the last reading that told one.
std::optional<PriceAlert> stepNewReadings(WatchedItem& item, const QList<PriceReading>& readings);

// The alert as a line of the regular check's news.
QString alertText(const PriceAlert& alert);

}  // namespace quorrin
