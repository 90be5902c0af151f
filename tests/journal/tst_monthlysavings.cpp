// The savings chart's figures: the journal's expected and credited rebates
// of each of the last twelve months, as a table of cases.
#include "journal/monthlysavings.h"

#include <QTest>

using namespace quorrin;

namespace {

// Entries as "UTC time|saving|c" (c: credited), e.g. "2026-03-01T10:00|0.63元|c".
QList<JournalEntry> entriesOf(const QStringList& lines)
{
    // Each line needs at least time and saving, since f[0] and f[1] are read without a length
    // check. The third field may be left off, which means not credited.
    QList<JournalEntry> out;
    for (const QString& line : lines) {
        const QStringList f = line.split(u'|');
        JournalEntry e;
        e.time = QDateTime::fromString(f[0], Qt::ISODate);
        // fromString yields local time for text without an offset. Relabelling it as UTC keeps the
        // digits unshifted, so the cases don't depend on the zone of the machine.
        e.time.setTimeSpec(Qt::UTC);
        e.saving = f[1];
        e.credited = f.size() > 2 && f[2] == u'c';
        out.append(e);
    }
    return out;
}

// The months that hold something, as "yyyy-MM expected credited" in fen.
QStringList monthsOf(const YearSavings& year)
{
    // Months where both sums are zero are dropped, so a case lists only the months it fills. One
    // holding nothing but unreadable savings drops out too.
    QStringList out;
    for (const MonthSavings& m : year.months)
        if (m.expectedFen != 0 || m.creditedFen != 0)
            out.append(QStringLiteral("%1 %2 %3")
                           .arg(m.month.toString(QStringLiteral("yyyy-MM")))
                           .arg(m.expectedFen)
                           .arg(m.creditedFen));
    return out;
}

}  // namespace

// Qt Test runs the private slot months() once for each row that months_data() adds.
class MonthlySavingsTest final : public QObject {
    Q_OBJECT

private slots:
    void months_data()
    {
        // Cell types must match these columns exactly. A bare literal is stored as QString, so
        // zones are wrapped in QByteArray, and sums in qint64 because a plain 0 would be an int.
        QTest::addColumn<QString>("now");  // UTC
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QStringList>("entries");
        QTest::addColumn<QStringList>("months");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<qint64>("credited");
        QTest::addColumn<int>("unreadable");

        QTest::newRow("empty") << "2026-03-15T12:00" << QByteArray("UTC") << QStringList() << QStringList() << qint64(0)
                               << qint64(0) << 0;
        // Expected takes in credited entries too: 63 + 137 + 200 = 400 fen, of which 63 + 200 =
        // 263 are credited. The amount may carry 元 behind or ¥ in front.
        QTest::newRow("expected and credited in one month")
            << "2026-03-15T12:00" << QByteArray("UTC")
            << QStringList{"2026-03-01T00:00|0.63元|c", "2026-03-10T00:00|1.37元", "2026-03-15T11:59|¥2|c"}
            << QStringList{"2026-03 400 263"} << qint64(400) << qint64(263) << 0;
        // Twelve months end with the month of now; the thirteenth back and
        // anything after now's month are out.
        QTest::newRow("twelve months only")
            << "2026-03-15T12:00" << QByteArray("UTC")
            << QStringList{"2025-03-31T23:59|9.00元", "2025-04-01T00:00|1.00元|c", "2026-03-31T23:59|2.00元",
                           "2026-04-01T00:00|5.00元"}
            << QStringList{"2025-04 100 100", "2026-03 200 0"} << qint64(300) << qint64(100) << 0;
        // Months as the user's calendar has them: 17:00 UTC on the last day
        // of February is already March in UTC+8.
        QTest::newRow("the user's zone") << "2026-03-15T12:00" << QByteArray("Asia/Shanghai")
                                         << QStringList{"2026-02-28T15:59|1.00元", "2026-02-28T16:00|2.00元",
                                                        "2026-03-31T16:00|4.00元"}
                                         << QStringList{"2026-02 100 0", "2026-03 200 0"} << qint64(300) << qint64(0)
                                         << 0;
        // Now is 00:30 on 1 March in Shanghai, so the window starts at April 2025. The entry falls
        // at 23:00 on 31 March 2025 there and is out; counted in UTC, the window would still
        // include it.
        QTest::newRow("now on the first hour of a month in its zone")
            << "2026-02-28T16:30" << QByteArray("Asia/Shanghai") << QStringList{"2025-03-31T15:00|1.00元"}
            << QStringList() << qint64(0) << qint64(0) << 0;
        // January's window reaches back to February of the year before: 100 + 250 + 5 = 355 fen.
        QTest::newRow("across the turn of the year")
            << "2026-01-05T00:00" << QByteArray("UTC")
            << QStringList{"2025-02-01T00:00|1.00元", "2025-12-31T23:00|2.50元|c", "2026-01-01T00:00|0.05元"}
            << QStringList{"2025-02 100 0", "2025-12 250 250", "2026-01 5 0"} << qint64(355) << qint64(250) << 0;
        // 1.005元 rounds up to 101 fen. Two savings in March can't be read; the third bad one, from
        // 2024, lies outside the window and isn't counted, hence 2.
        QTest::newRow("unreadable savings counted, not added")
            << "2026-03-15T12:00" << QByteArray("UTC")
            << QStringList{"2026-03-01T00:00|元|c", "2026-03-02T00:00|abc", "2026-03-03T00:00|1.005元|c",
                           "2024-01-01T00:00|abc"}
            << QStringList{"2026-03 101 101"} << qint64(101) << qint64(101) << 2;
    }
    void months()
    {
        QFETCH(QString, now);
        QFETCH(QByteArray, zone);
        QFETCH(QStringList, entries);
        QFETCH(QStringList, months);
        QFETCH(qint64, expected);
        QFETCH(qint64, credited);
        QFETCH(int, unreadable);
        QDateTime at = QDateTime::fromString(now, Qt::ISODate);
        at.setTimeSpec(Qt::UTC);
        const QTimeZone tz(zone);
        // A zone id the system doesn't know ends the case here, before it can distort the months.
        QVERIFY(tz.isValid());
        const YearSavings year = savingsOfLastYear(entriesOf(entries), at, tz);
        // A failed QCOMPARE returns from the slot, so this size check guards back() and the
        // indexing below.
        QCOMPARE(year.months.size(), 12);
        QCOMPARE(year.months.back().month, QDate(at.toTimeZone(tz).date().year(), at.toTimeZone(tz).date().month(), 1));
        // Months run oldest first without gaps, empty ones included, each held as its first day.
        for (int m = 1; m < 12; ++m)
            QCOMPARE(year.months[m].month, year.months[m - 1].month.addMonths(1));
        QCOMPARE(monthsOf(year), months);
        QCOMPARE(year.expectedFen, expected);
        QCOMPARE(year.creditedFen, credited);
        QCOMPARE(year.unreadable, unreadable);
    }
};

QTEST_GUILESS_MAIN(MonthlySavingsTest)
#include "tst_monthlysavings.moc"
