#pragma once

#include "journal/pricealerts.h"
#include "journal/pricehistory.h"

#include <QList>
#include <QStringList>

#include <optional>

class QSqlQuery;

namespace quorrin {

// The journal's tables of the price history ("lookups") and of the watched
// items ("watches"), on a query of the connection that uses them: the
// store's, or the lookup keeper's own. None makes a transaction of its own.

// Adds the readings and sets their ids.
bool insertReadings(QSqlQuery& query, QList<PriceReading>& readings);
// The readings of the items named (of every item when none is named),
// oldest first.
std::optional<QList<PriceReading>> readReadings(QSqlQuery& query, const QStringList& itemIds);
// The watched items, in the order they were first watched.
std::optional<QList<WatchedItem>> readWatches(QSqlQuery& query);
// Adds the item, or sets all it has when it is watched already.
bool upsertWatch(QSqlQuery& query, const WatchedItem& item);
// Writes what the alerts remember of items still watched; an item no
// longer watched stays so.
bool updateWatchStates(QSqlQuery& query, const QList<WatchedItem>& items);

}  // namespace quorrin
