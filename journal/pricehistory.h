#pragma once

#include "protocol/replies.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QTimeZone>

#include <optional>

namespace quorrin {

// The prices of the items the user looked up, as the lookups' replies gave
// them: kept on the user's machine, never sent. Widget-free.

// One successful lookup of an item with a rebate.
struct PriceReading {
    qint64 id = 0;        // the store's key; 0 until kept
    QDateTime time;       // UTC
    QString itemId;       // the item's id in its address: the key of its readings
    QString itemAddress;  // the address as the lookup sent it
    QString name;
    qint64 priceFen = 0;
    QString ratio;  // as the reply gave it, e.g. "5"
    qint64 savingFen = 0;
    // The price after the rebate (到手价).
    qint64 netFen() const { return priceFen - savingFen; }

    friend bool operator==(const PriceReading&, const PriceReading&) = default;
};

// The reading a lookup's reply gives; nothing for a reply that is no
// reading: no rebate (empty), short, a price or saving that is not money,
// a saving above the price, or an address without an item id.
std::optional<PriceReading> readingOf(const protocol::Lookup& reply, const QString& address, const QDateTime& time);

// An item's lowest price after the rebate ("历史最低"), once its readings
// say enough: at least 3 readings over at least 7 days from the first to
// the last. `readings` are one item's, in any order.
constexpr int kLowestMinReadings = 3;
constexpr int kLowestMinDays = 7;
std::optional<qint64> lowestSeen(const QList<PriceReading>& readings);

// One item of the price history, as the journal window lists it.
struct PricedItem {
    QString itemId;
    QString itemAddress;           // of its latest reading
    QString name;                  // of its latest reading
    QList<PriceReading> readings;  // oldest first
    std::optional<qint64> lowestFen;
    const PriceReading& latest() const { return readings.constLast(); }
};

// The readings grouped by item, the items newest reading first.
QList<PricedItem> pricedItems(const QList<PriceReading>& readings);

// A day's price for the chart: the last reading of that day, days as the
// calendar of the user's zone has them.
struct DayPrice {
    QDate day;
    qint64 netFen = 0;
    friend bool operator==(const DayPrice&, const DayPrice&) = default;
};
// `readings` oldest first.
QList<DayPrice> dayPrices(const QList<PriceReading>& readings, const QTimeZone& zone);

// The runs of consecutive days in `days` (oldest first): a chart draws a
// line within a run and none across a day without a reading. Each run is
// [first, last] as indices into `days`.
struct DayRun {
    qsizetype first = 0;
    qsizetype last = 0;
    friend bool operator==(const DayRun&, const DayRun&) = default;
};
QList<DayRun> dayRuns(const QList<DayPrice>& days);

}  // namespace quorrin
