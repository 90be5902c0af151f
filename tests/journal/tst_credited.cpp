// What the purchased-items list credited against what the lookup showed
// (the shortfall), and the expected credit date from the user's own
// history (the median days), as tables of cases.
#include "journal/creditdays.h"
#include "journal/shortfall.h"

#include <QTest>

using namespace quorrin;

namespace {

// A fixed offset of eight hours without daylight saving, so the local days worked out in the tests
// do not depend on the zone of the machine that runs them.
const QTimeZone kZone(8 * 3600);

// Whether the entry counts as credited follows from the cash alone: a null string leaves it
// uncredited, while an empty but non-null one makes it credited with no amount known. Callers must
// therefore keep QString() and an empty literal apart.
JournalEntry creditedEntry(const QString& saving, const QString& cash)
{
    JournalEntry e;
    e.saving = saving;
    e.credited = !cash.isNull();
    e.creditedCash = cash;
    return e;
}

}  // namespace

// Builds its journal entries in memory and hands them straight to the calculations, so no journal
// file is opened. Qt Test runs a slot that has a matching _data slot once per row, and each row
// stands for one rule.
class CreditedTest final : public QObject {
    Q_OBJECT

private slots:
    void shortfallBeyondARoundingCent_data()
    {
        QTest::addColumn<QString>("saving");   // as the lookup showed it
        QTest::addColumn<QString>("cash");     // as the list gives it; null: not credited
        QTest::addColumn<qint64>("shortFen");  // -1: none
        // 63 fen shown less 50 credited leaves 13 short.
        QTest::newRow("credited less") << QStringLiteral("0.63元") << QStringLiteral("0.50") << qint64(13);
        QTest::newRow("as shown") << QStringLiteral("0.63元") << QStringLiteral("0.63") << qint64(-1);
        QTest::newRow("one fen less: rounding") << QStringLiteral("0.63元") << QStringLiteral("0.62") << qint64(-1);
        QTest::newRow("two fen less") << QStringLiteral("0.63元") << QStringLiteral("0.61") << qint64(2);
        QTest::newRow("more than shown") << QStringLiteral("0.63元") << QStringLiteral("0.80") << qint64(-1);
        // A cash of "0" is an amount, so the whole 952 fen is short, unlike an empty or unreadable
        // cash, which gives no shortfall.
        QTest::newRow("nothing credited") << QStringLiteral("9.52元") << QStringLiteral("0") << qint64(952);
        // The gap is 9.5 fen and 9 is expected: the half fen is not counted as short.
        QTest::newRow("cash with three decimals") << QStringLiteral("1.00元") << QStringLiteral("0.905") << qint64(9);
        QTest::newRow("not credited") << QStringLiteral("0.63元") << QString() << qint64(-1);
        QTest::newRow("credited before the cash was kept")
            << QStringLiteral("0.63元") << QStringLiteral("") << qint64(-1);
        QTest::newRow("cash no money") << QStringLiteral("0.63元") << QStringLiteral("待定") << qint64(-1);
        QTest::newRow("saving no money") << QStringLiteral("约1元") << QStringLiteral("0.50") << qint64(-1);
    }
    void shortfallBeyondARoundingCent()
    {
        QFETCH(QString, saving);
        QFETCH(QString, cash);
        QFETCH(qint64, shortFen);
        const std::optional<Shortfall> got = shortfallOf(creditedEntry(saving, cash));
        // No shortfall is mapped to -1, the value the rows use for it.
        QCOMPARE(got ? got->shortFen() : -1, shortFen);
    }

    // The first entry is 13 fen short and the third 52. The second is within the rounding cent and
    // the fourth is not credited, so neither adds to the total.
    void shortfallsAddUp()
    {
        const QList<JournalEntry> entries = {creditedEntry(QStringLiteral("0.63元"), QStringLiteral("0.50")),
                                             creditedEntry(QStringLiteral("0.63元"), QStringLiteral("0.62")),
                                             creditedEntry(QStringLiteral("9.52元"), QStringLiteral("9.00")),
                                             creditedEntry(QStringLiteral("5.00元"), QString())};
        QCOMPARE(totalShortFen(entries), 13 + 52);
        QCOMPARE(shortfallText(*shortfallOf(entries[0])), QStringLiteral("少返 0.13元"));
    }

    // The median days of the last twenty found credited (by when), once
    // five are; from the order's day where given, else the purchase's
    // local day, to the local day found credited.
    void medianOfCreditDays_data()
    {
        QTest::addColumn<QStringList>("entries");  // "bought,credited" in days from a day, "o" before: an order's day
        // Also the mark for rows where no median may be returned; a real median of 0 days is a
        // valid result.
        QTest::addColumn<int>("median");           // -1: not enough
        QTest::addColumn<int>("count");
        QTest::newRow("four: not yet") << QStringList{"0,10", "0,10", "0,10", "0,10"} << -1 << 0;
        // Given out of order on purpose: sorted, the days are 3, 9, 10, 12, 20, and the middle one
        // is 10.
        QTest::newRow("five, odd") << QStringList{"0,12", "0,3", "0,10", "0,20", "0,9"} << 10 << 5;
        QTest::newRow("six, even: the mean of the middle two, up")
            << QStringList{"0,3", "0,9", "0,10", "0,12", "0,20", "0,21"} << 11 << 6;
        QTest::newRow("six, even: an even mean") << QStringList{"0,3", "0,4", "0,8", "0,10", "0,20", "0,21"} << 9 << 6;
        // Three entries take 10 - 5 = 5 days and two take 10, so the middle of 5, 5, 5, 10, 10 is
        // 5.
        QTest::newRow("an order's day counts from it")
            << QStringList{"o5,10", "o5,10", "o5,10", "0,10", "0,10"} << 5 << 5;
        // "?" makes an entry credited without a time; four usable ones remain, one below the
        // minimum.
        QTest::newRow("credited not known is left out")
            << QStringList{"0,10", "0,10", "0,10", "0,10", "0,?"} << -1 << 0;
        QTest::newRow("not credited is left out") << QStringList{"0,1", "0,1", "0,1", "0,1", "0,-", "0,-"} << -1 << 0;
        // The first entry was credited six days before its order's day and must still be counted:
        // dropping it would leave four, too few for a median.
        QTest::newRow("before the purchase counts as none")
            << QStringList{"o9,3", "0,0", "0,0", "0,4", "0,5"} << 0 << 5;
    }
    void medianOfCreditDays()
    {
        QFETCH(QStringList, entries);
        QFETCH(int, median);
        QFETCH(int, count);
        const QDateTime day0(QDate(2026, 10, 1), QTime(23, 30), kZone);  // 15:30 UTC: the local day counts
        QList<JournalEntry> given;
        for (const QString& text : entries) {
            const QStringList parts = text.split(u',');
            // The reference holds only until the list grows again, so it is used within this pass
            // alone.
            JournalEntry& e = given.emplace_back();
            e.id = given.size();
            QString bought = parts[0];
            if (bought.startsWith(u'o')) {
                bought = bought.mid(1);
                e.orderDate = day0.date().addDays(bought.toInt());
            }
            // With an order's day the purchase stays on day 0, so the two days differ: for
            // "o5,10", counting from the purchase would give 10 instead of 5.
            e.time = day0.addDays(parts[0].startsWith(u'o') ? 0 : bought.toInt()).toUTC();
            e.credited = parts[1] != u"-";
            if (parts[1] != u"?" && parts[1] != u"-")
                e.creditedTime = day0.addDays(parts[1].toInt()).toUTC();
        }
        const std::optional<CreditDays> got = medianCreditDays(given, kZone);
        QCOMPARE(got.has_value(), median >= 0);
        if (got)
            QCOMPARE(*got, (CreditDays{median, count}));
    }

    // Only the last twenty found credited count.
    void lastTwentyCount()
    {
        QList<JournalEntry> given;
        const QDateTime day0(QDate(2026, 1, 1), QTime(12, 0), Qt::UTC);
        for (int i = 0; i < 30; ++i) {
            JournalEntry& e = given.emplace_back();
            e.id = i + 1;
            // The ten found first took 30 days, the twenty after them 5.
            e.time = day0.addDays(i < 10 ? i - 100 : i);
            e.credited = true;
            e.creditedTime = e.time.addDays(i < 10 ? 30 : 5);
        }
        // The count is what proves the limit: over all thirty entries the median would be 5 as
        // well, but the count 30. Taking the twenty found first would mix ten of 30 days with ten
        // of 5 and move the median.
        QCOMPARE(medianCreditDays(given, kZone), (CreditDays{5, 20}));
    }

    void expectedDateFromHistory()
    {
        JournalEntry e;
        const QDate bought(2026, 12, 1);
        // Without a history the given 15 days apply; in the next check the median of 9 replaces
        // them.
        QCOMPARE(expectedCreditDate(e, bought, 15, std::nullopt), QDate(2026, 12, 16));
        QCOMPARE(expectedCreditDate(e, bought, 15, CreditDays{9, 5}), QDate(2026, 12, 10));
        e.orderDate = QDate(2026, 12, 3);
        // The order's day now takes the place of the purchase day: 3 December plus 9 days is the
        // 12th.
        QCOMPARE(expectedCreditDate(e, bought, 15, CreditDays{9, 5}), QDate(2026, 12, 12));
        QCOMPARE(creditDaysLeftText(e, QDate(2026, 12, 12), QDate(2026, 12, 9)), QStringLiteral("还剩3天"));
        QCOMPARE(creditDaysLeftText(e, QDate(2026, 12, 12), QDate(2026, 12, 12)), QStringLiteral("今天"));
        QCOMPARE(creditDaysLeftText(e, QDate(2026, 12, 12), QDate(2026, 12, 14)), QStringLiteral("已过2天"));
        // Once credited, there is nothing left to wait for, so the text is empty even past the
        // expected date.
        e.credited = true;
        QCOMPARE(creditDaysLeftText(e, QDate(2026, 12, 12), QDate(2026, 12, 14)), QString());
    }
};

QTEST_GUILESS_MAIN(CreditedTest)
#include "tst_credited.moc"
