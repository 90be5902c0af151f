#include "journal/pricealerts.h"

#include "journal/journalmatch.h"

#include <algorithm>

namespace quorrin {

std::optional<PriceAlert> stepWatch(WatchedItem& item, const QList<PriceReading>& readings, qsizetype at)
{
    if (at < 0 || at >= readings.size())
        return std::nullopt;
    const PriceReading& reading = readings[at];
    const qint64 net = reading.netFen();
    item.lastSteppedId = reading.id;
    // A reading above a told level arms it again.
    if (item.targetTold && item.targetFen && net > *item.targetFen)
        item.targetTold = false;
    if (item.lowestTold && net > *item.lowestTold)
        item.lowestTold.reset();
    if (at == 0)
        return std::nullopt;  // two readings in a row must agree
    const qint64 before = readings[at - 1].netFen();

    PriceAlert alert;
    alert.itemId = item.itemId;
    alert.name = reading.name.isEmpty() ? item.name : reading.name;
    alert.netFen = net;
    if (item.targetFen && !item.targetTold && before <= *item.targetFen && net <= *item.targetFen) {
        item.targetTold = true;
        alert.targetReached = true;
        alert.targetFen = *item.targetFen;
    }
    // The lowest seen before the two readings that agree: "at least 1 %
    // below" it, in whole fen, is 100 × price <= 99 × lowest.
    // Once told, the price reached is the level: the lowest seen lags the
    // two readings, so a price that stays where it fell is told once, and
    // a further fall only when it is 1 % below that level as well.
    const std::optional<qint64> lowest = lowestSeen(readings.mid(0, at - 1));
    const auto below = [](qint64 fen, qint64 level) { return fen * 100 <= level * 99; };
    const auto reached = [&](qint64 level) { return below(before, level) && below(net, level); };
    if (lowest && reached(*lowest) && (!item.lowestTold || reached(*item.lowestTold))) {
        item.lowestTold = std::min(before, net);
        alert.belowLowest = true;
        alert.lowestFen = *lowest;
    }
    if (!alert.targetReached && !alert.belowLowest)
        return std::nullopt;
    return alert;
}

std::optional<PriceAlert> stepNewReadings(WatchedItem& item, const QList<PriceReading>& readings)
{
    qsizetype from = 0;
    if (item.lastSteppedId != 0) {
        from = readings.size();
        for (qsizetype i = readings.size() - 1; i >= 0; --i)
            if (readings[i].id == item.lastSteppedId) {
                from = i + 1;
                break;
            }
        // The reading last stepped is gone (the price history was cleared
        // since): only readings newer than it are new, and one not yet kept
        // (id 0).
        if (from == readings.size())
            for (qsizetype i = 0; i < readings.size(); ++i)
                if (readings[i].id > item.lastSteppedId || readings[i].id == 0) {
                    from = i;
                    break;
                }
    }
    std::optional<PriceAlert> told;
    for (qsizetype i = from; i < readings.size(); ++i) {
        const std::optional<PriceAlert> alert = stepWatch(item, readings, i);
        if (!alert)
            continue;
        if (!told) {
            told = alert;
            continue;
        }
        told->netFen = alert->netFen;
        told->name = alert->name;
        if (alert->targetReached) {
            told->targetReached = true;
            told->targetFen = alert->targetFen;
        }
        if (alert->belowLowest) {
            told->belowLowest = true;
            told->lowestFen = alert->lowestFen;
        }
    }
    return told;
}

QString alertText(const PriceAlert& alert)
{
    QStringList reasons;
    if (alert.targetReached)
        reasons.append(QStringLiteral("已达到目标价%1元").arg(yuanText(alert.targetFen)));
    if (alert.belowLowest)
        reasons.append(QStringLiteral("低于历史最低%1元").arg(yuanText(alert.lowestFen)));
    return QStringLiteral("降价提醒：%1 到手价%2元，%3")
        .arg(alert.name, yuanText(alert.netFen), reasons.join(QStringLiteral("，")));
}

}  // namespace quorrin
