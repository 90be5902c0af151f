#pragma once

#include "journal/pricealerts.h"
#include "journal/pricehistory.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace quorrin {

// The regular check's round of the watched items: each looked up once, one
// at a time, its reading kept and stepped through the alerts' rules.
// Widget-free; the requests are the caller's.
struct WatchRound {
    QList<PriceReading> readings;  // one per item whose lookup gave a reading
    QList<WatchedItem> watches;    // every item, with what its alerts remember now
    QList<PriceAlert> alerts;      // what to tell, in the items' order
};

// Looks each of `items` up through `lookUp` (the reply's text; nothing when
// the request failed), which `goOn` is asked before; `history`: the items'
// readings kept so far, oldest first. A failed or empty reply is no
// reading: the item's alerts step only through the readings it has (the
// user's own lookups since the last round among them). A reading made here
// is stepped with id 0: JournalStore::writeCheck gives the watch the id its
// reading is written with.
WatchRound lookUpWatched(const QList<WatchedItem>& items, const QList<PriceReading>& history,
                         const std::function<std::optional<QString>(const QString& itemAddress)>& lookUp,
                         const std::function<bool()>& goOn, const QDateTime& now);

}  // namespace quorrin
