/*
 * Reads and writes the lookups and watches tables through a QSqlQuery the caller supplies, which
 * decides the connection. Nothing here begins or commits a transaction, so a caller that needs
 * several rows to succeed or fail together must wrap the call in one, as LookupKeeper does.
 * Writers return false at the first failed row; readers return nullopt on failure, which keeps it
 * apart from an empty table.
 */
#include "journal/pricetable.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace quorrin {
namespace {

// No amount becomes a typed null, bound as SQL NULL, so that it stays distinct from an amount of
// 0. fenOrNone() is the way back and must test for null first, because toLongLong() gives 0 for
// NULL too.
QVariant optionalFen(const std::optional<qint64>& fen)
{
    return fen ? QVariant(*fen) : QVariant(QMetaType::fromType<qint64>());
}

std::optional<qint64> fenOrNone(const QVariant& value)
{
    return value.isNull() ? std::nullopt : std::optional<qint64>(value.toLongLong());
}

// Qt binds a null QString as SQL NULL. For item_id that would matter: a NULL neither conflicts
// with a stored key in upsertWatch() nor matches the = in updateWatchStates().
QString text(const QString& value)
{
    return value.isNull() ? QStringLiteral("") : value;
}

}  // namespace

// Prepares once and binds anew for each row. Ids are written into the caller's list as rows go in,
// so after a failure the earlier readings already carry ids; these mean nothing once the
// transaction is rolled back.
bool insertReadings(QSqlQuery& query, QList<PriceReading>& readings)
{
    if (readings.isEmpty())
        return true;
    query.prepare(QStringLiteral(
        "INSERT INTO lookups (time_ms, item_id, item_address, name, price_fen, ratio, saving_fen, net_fen) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
    for (PriceReading& r : readings) {
        query.addBindValue(r.time.toMSecsSinceEpoch());
        query.addBindValue(text(r.itemId));
        query.addBindValue(text(r.itemAddress));
        query.addBindValue(text(r.name));
        query.addBindValue(r.priceFen);
        query.addBindValue(text(r.ratio));
        query.addBindValue(r.savingFen);
        // Stored beside its parts, 4750 for a price of 5000 and a saving of 250; readReadings()
        // does not fetch it, as netFen() works it out again.
        query.addBindValue(r.netFen());
        if (!query.exec())
            return false;
        r.id = query.lastInsertId().toLongLong();
    }
    return true;
}

// An empty itemIds selects the readings of every item, not of none.
std::optional<QList<PriceReading>> readReadings(QSqlQuery& query, const QStringList& itemIds)
{
    QString sql = QStringLiteral(
        "SELECT id, time_ms, item_id, item_address, name, price_fen, ratio, saving_fen "
        "FROM lookups");
    if (!itemIds.isEmpty()) {
        // One mark for each id, "?,?,?" for three, so the ids are bound as values and never become
        // part of the SQL.
        QStringList marks(itemIds.size(), QStringLiteral("?"));
        sql += QStringLiteral(" WHERE item_id IN (%1)").arg(marks.join(u','));
    }
    // Oldest first, with the id deciding between equal times: the order stepNewReadings() and
    // dayPrices() expect of their readings.
    sql += QStringLiteral(" ORDER BY time_ms, id");
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        return std::nullopt;
    for (const QString& id : itemIds)
        query.addBindValue(id);
    if (!query.exec())
        return std::nullopt;
    QList<PriceReading> out;
    while (query.next()) {
        PriceReading& r = out.emplace_back();
        r.id = query.value(0).toLongLong();
        r.time = QDateTime::fromMSecsSinceEpoch(query.value(1).toLongLong(), Qt::UTC);
        r.itemId = query.value(2).toString();
        r.itemAddress = query.value(3).toString();
        r.name = query.value(4).toString();
        r.priceFen = query.value(5).toLongLong();
        r.ratio = query.value(6).toString();
        r.savingFen = query.value(7).toLongLong();
    }
    // next() returns false at the end and on an error alike; without this check a list cut short
    // would pass for the whole.
    if (query.lastError().isValid())
        return std::nullopt;
    return out;
}

std::optional<QList<WatchedItem>> readWatches(QSqlQuery& query)
{
    query.setForwardOnly(true);
    // The upsert updates a row in place and so keeps its rowid: editing a watch does not move it
    // in this order.
    if (!query.exec(QStringLiteral("SELECT item_id, item_address, name, target_fen, target_told, lowest_told_fen, "
                                   "last_stepped_id FROM watches ORDER BY rowid")))
        return std::nullopt;
    QList<WatchedItem> out;
    while (query.next()) {
        WatchedItem& w = out.emplace_back();
        w.itemId = query.value(0).toString();
        w.itemAddress = query.value(1).toString();
        w.name = query.value(2).toString();
        w.targetFen = fenOrNone(query.value(3));
        w.targetTold = query.value(4).toInt() != 0;
        w.lowestTold = fenOrNone(query.value(5));
        w.lastSteppedId = query.value(6).toLongLong();
    }
    if (query.lastError().isValid())
        return std::nullopt;
    return out;
}

// On a known item_id every other column is overwritten, the alert state included, so item must
// hold the current state and not just the edited fields.
bool upsertWatch(QSqlQuery& query, const WatchedItem& item)
{
    query.prepare(
        QStringLiteral("INSERT INTO watches (item_id, item_address, name, target_fen, target_told, lowest_told_fen, "
                       "last_stepped_id) VALUES (?, ?, ?, ?, ?, ?, ?) ON CONFLICT (item_id) DO UPDATE SET "
                       "item_address = excluded.item_address, name = excluded.name, target_fen = excluded.target_fen, "
                       "target_told = excluded.target_told, lowest_told_fen = excluded.lowest_told_fen, "
                       "last_stepped_id = excluded.last_stepped_id"));
    query.addBindValue(text(item.itemId));
    query.addBindValue(text(item.itemAddress));
    query.addBindValue(text(item.name));
    query.addBindValue(optionalFen(item.targetFen));
    query.addBindValue(item.targetTold ? 1 : 0);
    query.addBindValue(optionalFen(item.lowestTold));
    query.addBindValue(item.lastSteppedId);
    return query.exec();
}

// Writes only what stepWatch() changes, leaving name, address and target as stored. An item no
// longer in the table matches no row, which still counts as success and does not bring the watch
// back.
bool updateWatchStates(QSqlQuery& query, const QList<WatchedItem>& items)
{
    if (items.isEmpty())
        return true;
    query.prepare(QStringLiteral(
        "UPDATE watches SET target_told = ?, lowest_told_fen = ?, last_stepped_id = ? WHERE item_id = ?"));
    for (const WatchedItem& item : items) {
        query.addBindValue(item.targetTold ? 1 : 0);
        query.addBindValue(optionalFen(item.lowestTold));
        query.addBindValue(item.lastSteppedId);
        query.addBindValue(text(item.itemId));
        if (!query.exec())
            return false;
    }
    return true;
}

}  // namespace quorrin
