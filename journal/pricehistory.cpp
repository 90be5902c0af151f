/*
 * Turns lookup replies into price readings and derives from them the lowest price, the list per
 * item and the chart's days. Amounts are whole fen, and prices are compared by netFen(), the price
 * less the saving. pricedItems() sorts the readings by time before grouping them; dayPrices() and
 * dayRuns() do not sort and look only at the last element built so far, so their input must
 * already be in order.
 */
#include "journal/pricehistory.h"

#include "journal/journalmatch.h"
#include "protocol/itemaddress.h"

#include <QHash>

#include <algorithm>

namespace quorrin {

std::optional<PriceReading> readingOf(const protocol::Lookup& reply, const QString& address, const QDateTime& time)
{
    // This test comes first because price, saving and ratio are dereferenced below without a check
    // of their own.
    if (reply.noRebate || !reply.complete())
        return std::nullopt;
    const std::optional<QString> id = protocol::itemIdOf(address);
    const std::optional<qint64> price = moneyFen(*reply.price);
    const std::optional<qint64> saving = moneyFen(*reply.saving);
    // A saving equal to the price passes, so netFen() of a reading made here can be 0 but not
    // negative.
    if (!id || !price || !saving || *saving > *price)
        return std::nullopt;
    PriceReading reading;
    reading.time = time.toUTC();
    reading.itemId = *id;
    reading.itemAddress = address;
    reading.name = reply.name.trimmed();
    reading.priceFen = *price;
    reading.ratio = reply.ratio->trimmed();
    reading.savingFen = *saving;
    return reading;
}

std::optional<qint64> lowestSeen(const QList<PriceReading>& readings)
{
    // Also catches the empty list, which stepWatch() passes at an item's second reading; first()
    // below needs an element.
    if (readings.size() < kLowestMinReadings)
        return std::nullopt;
    const auto [first, last] = std::minmax_element(
        readings.begin(), readings.end(), [](const PriceReading& a, const PriceReading& b) { return a.time < b.time; });
    constexpr qint64 kDaysMs = qint64(kLowestMinDays) * 24 * 3600 * 1000;
    // Elapsed time counts, not calendar days: 10:00 UTC on a Monday to 09:00 on the next is an
    // hour short and gives nothing.
    if (first->time.msecsTo(last->time) < kDaysMs)
        return std::nullopt;
    qint64 lowest = readings.first().netFen();
    for (const PriceReading& r : readings)
        lowest = std::min(lowest, r.netFen());
    return lowest;
}

QList<PricedItem> pricedItems(const QList<PriceReading>& readings)
{
    QList<PriceReading> ordered = readings;
    std::stable_sort(ordered.begin(), ordered.end(), [](const PriceReading& a, const PriceReading& b) {
        return a.time != b.time ? a.time < b.time : a.id < b.id;
    });
    // Holds indices rather than pointers, so they stay good while items grows.
    QHash<QString, qsizetype> placeOf;
    QList<PricedItem> items;
    for (PriceReading& r : ordered) {
        auto place = placeOf.constFind(r.itemId);
        if (place == placeOf.cend()) {
            place = placeOf.insert(r.itemId, items.size());
            items.append(PricedItem{r.itemId, {}, {}, {}, {}});
        }
        items[*place].readings.append(std::move(r));
    }
    for (PricedItem& item : items) {
        item.itemAddress = item.latest().itemAddress;
        item.name = item.latest().name;
        item.lowestFen = lowestSeen(item.readings);
    }
    std::stable_sort(items.begin(), items.end(), [](const PricedItem& a, const PricedItem& b) {
        const PriceReading& x = a.latest();
        const PriceReading& y = b.latest();
        return x.time != y.time ? x.time > y.time : x.id > y.id;
    });
    return items;
}

QList<DayPrice> dayPrices(const QList<PriceReading>& readings, const QTimeZone& zone)
{
    QList<DayPrice> days;
    for (const PriceReading& r : readings) {
        const QDate day = r.time.toTimeZone(zone).date();
        // Readings of 5000 at 09:00 and 4800 at 18:00 on one day leave a single entry of 4800.
        if (!days.isEmpty() && days.constLast().day == day)
            days.last().netFen = r.netFen();
        else
            days.append({day, r.netFen()});
    }
    return days;
}

QList<DayRun> dayRuns(const QList<DayPrice>& days)
{
    QList<DayRun> runs;
    for (qsizetype i = 0; i < days.size(); ++i) {
        // Days 1, 2 and 4 of a month give the runs {0, 1} and {2, 2}.
        if (!runs.isEmpty() && days[runs.constLast().last].day.daysTo(days[i].day) == 1)
            runs.last().last = i;
        else
            runs.append({i, i});
    }
    return runs;
}

}  // namespace quorrin
