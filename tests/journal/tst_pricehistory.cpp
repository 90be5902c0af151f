// The price history of the user's lookups and the alerts on watched items,
// as tables of cases: what a reply gives as a reading, the lowest seen, the
// items and their charts' days, and when an alert tells.
#include "journal/pricealerts.h"
#include "journal/pricehistory.h"

#include <QTest>

using namespace quorrin;

namespace {

// Checks the journal's price functions on readings built from short text, without a database or
// network. Helpers turn a row such as "0:1000 3:900" into readings, and the functions under test
// turn those into a lowest price, items, chart days or alerts. The alert tests carry one watched
// item through successive calls, so the order of the calls matters there. Times count from this
// fixed UTC moment, which is 18:00 at UTC+8; the chart rows that cross midnight rely on that hour.
const QDateTime kDay0(QDate(2026, 12, 1), QTime(10, 0), Qt::UTC);

// Readings of one item as "day:net" (net in fen, the saving 100 fen),
// optionally "day:net@hour"; ids from 1 in the order given.
QList<PriceReading> readingsOf(const QString& text, const QString& item = QStringLiteral("7"))
{
    // A token must hold a colon, since its second part is taken without a check. "3:900" as the
    // second token becomes id 2, December 4 at 10:00 UTC, price 1000 fen and saving 100, so its
    // net is 900 again.
    QList<PriceReading> out;
    for (const QString& token : text.split(u' ', Qt::SkipEmptyParts)) {
        const QStringList dayAndRest = token.split(u':');
        const QStringList netAndHour = dayAndRest[1].split(u'@');
        PriceReading r;
        r.id = out.size() + 1;
        // Without "@hour", value(1) gives an empty string, which toInt() reads as 0, so the
        // reading stays at 10:00.
        r.time = kDay0.addDays(dayAndRest[0].toInt()).addSecs(netAndHour.value(1).toInt() * 3600);
        r.itemId = item;
        r.name = QStringLiteral("保温杯");
        r.savingFen = 100;
        r.priceFen = netAndHour[0].toLongLong() + r.savingFen;
        out.append(r);
    }
    return out;
}

protocol::Lookup lookup(const QString& name, const QString& price, const QString& ratio, const QString& saving)
{
    protocol::Lookup l;
    l.name = name;
    l.link = QStringLiteral("http://127.0.0.1/go");
    l.price = price;
    l.ratio = ratio;
    l.saving = saving;
    return l;
}

}  // namespace

// QTest runs each slot once per row of the slot with the same name and "_data". A failing QCOMPARE
// returns from the slot at once, so the checks after it may build on what it established.
class PriceHistoryTest final : public QObject {
    Q_OBJECT

private slots:
    // Only a whole reply with a rebate, whose money reads, is a reading.
    void readingOfReply_data()
    {
        // Each row must stream its values in the order and exact types of these columns, hence the
        // qint64(...) around the nets.
        QTest::addColumn<bool>("empty");
        QTest::addColumn<QStringList>("fields");  // name, price, ratio, saving; fewer: a short reply
        QTest::addColumn<QString>("address");
        QTest::addColumn<qint64>("net");  // -1: no reading
        const QString address = QStringLiteral("https://item.taobao.com/item.htm?id=9");
        // 39.00 less 1.95 is 3900 - 195 = 3705 fen.
        QTest::newRow("whole") << false << QStringList{"杯子", "39.00", "5", "1.95"} << address << qint64(3705);
        // A saving of 0 is still a reading, with the net equal to the price; only a reply marked
        // as without rebate is refused for that.
        QTest::newRow("saving of nothing")
            << false << QStringList{"杯子", "39.00", "0", "0"} << address << qint64(3900);
        QTest::newRow("no rebate") << true << QStringList{} << address << qint64(-1);
        QTest::newRow("short") << false << QStringList{"杯子", "39.00", "5"} << address << qint64(-1);
        QTest::newRow("price no money") << false << QStringList{"杯子", "面议", "5", "1.95"} << address << qint64(-1);
        QTest::newRow("saving no money") << false << QStringList{"杯子", "39", "5", "-1"} << address << qint64(-1);
        // 100 - 195 would be a net below zero, which is refused. This also keeps -1 free to stand
        // for "no reading" in the column.
        QTest::newRow("saving above the price")
            << false << QStringList{"杯子", "1.00", "5", "1.95"} << address << qint64(-1);
        QTest::newRow("address without an id") << false << QStringList{"杯子", "39.00", "5", "1.95"}
                                               << QStringLiteral("https://item.taobao.com/") << qint64(-1);
    }
    void readingOfReply()
    {
        QFETCH(bool, empty);
        QFETCH(QStringList, fields);
        QFETCH(QString, address);
        QFETCH(qint64, net);
        protocol::Lookup reply;
        // The "no rebate" row has no fields, so the reply is filled only in the other case;
        // fields[0] would be out of range here.
        reply.noRebate = empty;
        if (!empty) {
            // value(3) gives an empty string for a short row, and the reset then makes the saving
            // absent, which is not the same as present but empty.
            reply = lookup(fields[0], fields[1], fields[2], fields.value(3));
            if (fields.size() < 4)
                reply.saving.reset();
        }
        // 08:00 at UTC+8 is 00:00 UTC. A zone other than UTC is passed on purpose, so that the
        // conversion can be seen below.
        const QDateTime at = QDateTime(QDate(2026, 12, 1), QTime(8, 0), QTimeZone(8 * 3600));
        const std::optional<PriceReading> reading = readingOf(reply, address, at);
        QCOMPARE(reading.has_value(), net >= 0);
        // Past the comparison above, a missing reading is the expected result, and the checks
        // below must not dereference it.
        if (!reading)
            return;
        QCOMPARE(reading->netFen(), net);
        QCOMPARE(reading->itemId, QStringLiteral("9"));
        QCOMPARE(reading->itemAddress, address);
        QCOMPARE(reading->time, at);
        // QDateTime compares moments, not zones, so the line before would pass for an unconverted
        // time too; the time spec needs its own check.
        QCOMPARE(reading->time.timeSpec(), Qt::UTC);
        QCOMPARE(reading->ratio, fields[2]);
    }

    void lowestSeenWithEnoughReadings_data()
    {
        QTest::addColumn<QString>("readings");
        QTest::addColumn<qint64>("lowest");  // -1: not yet
        // Exactly seven days apart is enough, and the lowest may lie in the middle: 900 on day 3.
        QTest::newRow("three over a week") << "0:1000 3:900 7:950" << qint64(900);
        // Day 6 at 10:00 plus 23 hours is day 7 at 09:00, an hour short of seven full days, though
        // the UTC dates are seven apart. Elapsed time counts, not dates.
        QTest::newRow("three over a day short of a week") << "0:1000 3:900 6:950@23" << qint64(-1);
        QTest::newRow("two over a month") << "0:1000 30:900" << qint64(-1);
        QTest::newRow("many in one day") << "0:1000 0:900@1 0:800@2 0:700@3" << qint64(-1);
        // The span runs from the earliest to the latest time, here nine days; from the first given
        // to the last it would be minus five.
        QTest::newRow("given in any order") << "9:500 0:1000 4:700" << qint64(500);
        QTest::newRow("none") << "" << qint64(-1);
    }
    void lowestSeenWithEnoughReadings()
    {
        QFETCH(QString, readings);
        QFETCH(qint64, lowest);
        QCOMPARE(lowestSeen(readingsOf(readings)).value_or(-1), lowest);
    }

    // Items newest reading first, each with its readings oldest first and
    // its latest name and address.
    void itemsNewestFirst()
    {
        QList<PriceReading> readings = readingsOf(QStringLiteral("0:1000 4:990 9:980"), QStringLiteral("1"));
        readings += readingsOf(QStringLiteral("2:500 5:450"), QStringLiteral("2"));
        readings += readingsOf(QStringLiteral("1:300"), QStringLiteral("3"));
        // Each call of the helper numbers from 1, so the joined list needs new ids to keep them
        // unique. Item 3 now holds the highest id but the oldest reading, so the expected order
        // can only follow the times.
        for (qsizetype i = 0; i < readings.size(); ++i)
            readings[i].id = i + 1;
        // This is item 1's middle reading, from day 4; its name must not replace the one of day 9.
        readings[1].name = QStringLiteral("新名字");
        readings[4].itemAddress = QStringLiteral("https://detail.tmall.com/item.htm?id=2");
        const QList<PricedItem> items = pricedItems(readings);
        QCOMPARE(items.size(), 3);
        QCOMPARE(items[0].itemId, QStringLiteral("1"));
        QCOMPARE(items[0].name, QStringLiteral("保温杯"));  // the latest reading's
        QCOMPARE(items[0].latest().netFen(), 980);
        QCOMPARE(items[0].lowestFen, std::optional<qint64>(980));
        QCOMPARE(items[1].itemId, QStringLiteral("2"));
        QCOMPARE(items[1].itemAddress, QStringLiteral("https://detail.tmall.com/item.htm?id=2"));
        QCOMPARE(items[1].readings.size(), 2);
        QCOMPARE(items[1].readings[0].netFen(), 500);
        // Two readings are too few for a lowest, while item 1 has three over nine days.
        QCOMPARE(items[1].lowestFen, std::nullopt);
        QCOMPARE(items[2].itemId, QStringLiteral("3"));
    }

    // A chart's days: the last reading of each day of the user's calendar,
    // and the runs of days in a row, so that a day without a reading is a
    // gap in the line.
    void chartDaysWithGaps_data()
    {
        QTest::addColumn<QString>("readings");
        QTest::addColumn<QList<qint64>>("days");  // the days' nets
        QTest::addColumn<QList<int>>("runs");     // first, last, first, last, ...
        QTest::newRow("days in a row") << "0:10 1:20 2:30" << QList<qint64>{10, 20, 30} << QList<int>{0, 2};
        // The runs are pairs of inclusive positions in the list of days, not day numbers:
        // positions 0 to 1 are days 0 and 1, positions 2 to 3 are days 3 and 4.
        QTest::newRow("a day missing") << "0:10 1:20 3:30 4:40" << QList<qint64>{10, 20, 30, 40}
                                       << QList<int>{0, 1, 2, 3};
        // A day with no neighbour is a run whose first and last are the same.
        QTest::newRow("one alone") << "0:10 2:20 3:30" << QList<qint64>{10, 20, 30} << QList<int>{0, 0, 1, 2};
        // Five hours after 18:00 is 23:00 at UTC+8, still the same day, so 15 replaces 10.
        QTest::newRow("two in a day: the last") << "0:10 0:15@5 1:20" << QList<qint64>{15, 20} << QList<int>{0, 1};
        // 10:00 UTC and 18:00 UTC are two days at UTC+8 (18:00 and 02:00).
        QTest::newRow("the zone's days") << "0:10 0:15@8" << QList<qint64>{10, 15} << QList<int>{0, 1};
        QTest::newRow("none") << "" << QList<qint64>{} << QList<int>{};
    }
    void chartDaysWithGaps()
    {
        QFETCH(QString, readings);
        QFETCH(QList<qint64>, days);
        QFETCH(QList<int>, runs);
        const QList<DayPrice> got = dayPrices(readingsOf(readings), QTimeZone(8 * 3600));
        QList<qint64> nets;
        for (const DayPrice& d : got)
            nets.append(d.netFen);
        QCOMPARE(nets, days);
        QList<int> bounds;
        for (const DayRun& run : dayRuns(got))
            bounds << static_cast<int>(run.first) << static_cast<int>(run.last);
        QCOMPARE(bounds, runs);
    }

    // What each reading tells, read by read as the daily check steps them:
    // "." nothing, "T" the target reached, "L" below the lowest seen by at
    // least 1 %, "B" both.
    void alertsTellOncePerLevel_data()
    {
        QTest::addColumn<qint64>("target");  // -1: none
        QTest::addColumn<QString>("readings");
        QTest::addColumn<QString>("told");
        // The target needs two readings in a row at or below it: 890 is the first, 880 the second
        // and tells, and 870 is held back as already told.
        QTest::newRow("the target after two readings at it") << qint64(900) << "0:1000 1:890 2:880 3:870"
                                                             << "..T.";
        QTest::newRow("exactly the target is reaching it") << qint64(900) << "0:900 1:900"
                                                           << ".T";
        QTest::newRow("one reading below is no alert") << qint64(900) << "0:1000 1:890 2:1000 3:890 4:1000"
                                                       << ".....";
        QTest::newRow("told once while it stays below") << qint64(900) << "0:890 1:880 2:870 3:860 4:850"
                                                        << ".T...";
        QTest::newRow("again after a rise above the target") << qint64(900) << "0:890 1:880 2:950 3:890 4:880"
                                                             << ".T..T";
        // Only a price strictly above the target allows it to be told again; 950 does so in the
        // row before, 900 here does not.
        QTest::newRow("back at the target is no rise above it") << qint64(900) << "0:890 1:880 2:900 3:890 4:880"
                                                                << ".T...";
        QTest::newRow("a first reading is no alert") << qint64(900) << "0:800"
                                                     << ".";
        // The lowest is taken from the readings before the two being judged: 1000, of which 99 %
        // is 990. If day 9 counted as well, day 10 could not be below it.
        QTest::newRow("1 % below the lowest seen") << qint64(-1) << "0:1000 4:1000 8:1000 9:990 10:990"
                                                   << "....L";
        QTest::newRow("less than 1 % below") << qint64(-1) << "0:1000 4:1000 8:1000 9:991 10:991"
                                             << ".....";
        QTest::newRow("no lowest seen before a week") << qint64(-1) << "0:1000 1:1000 2:1000 3:900 4:900"
                                                      << ".....";
        // Both must be at or below 990, and 950 and 980 are.
        QTest::newRow("the two below need not be equal") << qint64(-1) << "0:1000 4:1000 8:1000 9:950 10:980"
                                                         << "....L";
        // After 980 is told, the next level must be at most 970.2. On day 12 the pair is 975 and
        // 960, and 975 is too high; on day 13 both are 960.
        QTest::newRow("a lower level is told again")
            << qint64(-1) << "0:1000 4:1000 8:1000 9:980 10:980 11:975 12:960 13:960"
            << "....L..L";
        // On day 11 the readings before the pair still have 990 as their lowest, so 940 twice
        // would tell again; the level already told, 940, prevents it. 935 is then less than 1 %
        // below 940.
        QTest::newRow("a price that stays where it fell: told once")
            << qint64(-1) << "0:1000 4:1000 8:1000 9:990 10:940 11:940 12:940 13:935"
            << "....L...";
        QTest::newRow("back near the level told: nothing new")
            << qint64(-1) << "0:1000 4:1000 8:1000 9:980 10:980 11:1000 12:985 13:985"
            << "....L...";
        QTest::newRow("target and lowest at once") << qint64(990) << "0:1000 4:1000 8:1000 9:990 10:990"
                                                   << "....B";
        // The two alerts are kept apart: having told the target on day 4 does not hold back the
        // lowest on day 10.
        QTest::newRow("the target told first, the lowest later") << qint64(1000) << "0:1000 4:1000 8:1000 9:980 10:980"
                                                                 << ".T..L";
    }
    void alertsTellOncePerLevel()
    {
        QFETCH(qint64, target);
        QFETCH(QString, readings);
        QFETCH(QString, told);
        const QList<PriceReading> all = readingsOf(readings);
        WatchedItem item;
        item.itemId = QStringLiteral("7");
        // Without a target the optional stays unset, so only the lowest can tell.
        if (target >= 0)
            item.targetFen = target;
        QString got;
        for (qsizetype i = 0; i < all.size(); ++i) {
            // The list grows by one reading per call, so each call steps exactly one, and the item
            // carries what was told into the next.
            const std::optional<PriceAlert> alert = stepNewReadings(item, all.first(i + 1));
            // The id moves on even when nothing is told; otherwise the reading would be stepped
            // again.
            QCOMPARE(item.lastSteppedId, all[i].id);
            // Both flags are tested first, or "B" would show as "T". The last branch takes an
            // alert without the target to be one for the lowest.
            got += !alert                                       ? u'.'
                   : alert->targetReached && alert->belowLowest ? u'B'
                   : alert->targetReached                       ? u'T'
                                                                : u'L';
            if (alert)
                QCOMPARE(alert->netFen, all[i].netFen());
        }
        QCOMPARE(got, told);
    }

    // Readings that came between two checks (the user's own lookups) are
    // stepped in order at the next: what they told comes as one alert, and
    // a rise among them re-arms the target.
    void readingsBetweenChecksAreStepped()
    {
        const QList<PriceReading> all = readingsOf(QStringLiteral("0:890 1:880 2:950 3:890 4:880 5:870"));
        // The target is 900, and a last stepped id of 0 makes every reading new, as ids start at
        // 1.
        WatchedItem item{QStringLiteral("7"), QString(), QString(), 900, false, {}, 0};
        QVERIFY(stepNewReadings(item, all.first(2)));                                 // told
        QVERIFY(!stepNewReadings(item, all.first(2)));                                // nothing new
        // Ids 3 to 5 are new: 950, 890 and 880. The single alert carries the net of the reading
        // that completed the pair, 880.
        const std::optional<PriceAlert> alert = stepNewReadings(item, all.first(5));  // 950 re-arms, then two at it
        QVERIFY(alert && alert->targetReached);
        QCOMPARE(alert->netFen, 880);
        QVERIFY(!stepNewReadings(item, all));
        QCOMPARE(item.lastSteppedId, 6);

        // A history cleared since: only readings newer than the last stepped are new.
        QList<PriceReading> after = readingsOf(QStringLiteral("6:800 7:800"));
        // Both ids are above the 30 set below, though no reading with id 30 is in the list: what
        // is new is decided by comparing ids, not by finding the last one.
        after[0].id = 40;
        after[1].id = 41;
        // The target was told earlier in this test; without this the two readings at 800 would
        // give no alert.
        item.targetTold = false;
        item.lastSteppedId = 30;
        QVERIFY(stepNewReadings(item, after));
        QCOMPARE(item.lastSteppedId, 41);
    }

    void alertTexts()
    {
        // Amounts are in fen and shown as yuan with two decimals, 1234 as 12.34. While belowLowest
        // is false, the lowest of 0 must not appear in the text.
        PriceAlert alert{QStringLiteral("7"), QStringLiteral("保温杯"), 1234, true, false, 1300, 0};
        QCOMPARE(alertText(alert), QStringLiteral("降价提醒：保温杯 到手价12.34元，已达到目标价13.00元"));
        // With both flags set the target's part comes first and the lowest's follows in the same
        // line.
        alert.belowLowest = true;
        alert.lowestFen = 1290;
        QCOMPARE(alertText(alert),
                 QStringLiteral("降价提醒：保温杯 到手价12.34元，已达到目标价13.00元，低于历史最低12.90元"));
    }
};

// A core application without a GUI is enough here. The .moc include after it is needed because the
// Q_OBJECT class is declared in a source file, not a header.
QTEST_GUILESS_MAIN(PriceHistoryTest)
#include "tst_pricehistory.moc"
