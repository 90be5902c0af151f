// The marketplace's order read out of what the user types or pastes: the
// order numbers a pasted order confirmation holds, a typed number, and the
// order's date.
#include "journal/ordertext.h"

#include <QTest>

using namespace quorrin;

// Each test slot takes its rows from the slot of the same name ending in _data.
class OrderTextTest final : public QObject {
    Q_OBJECT

private slots:
    void findsOrderNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("numbers");
        // The date, time and 11-digit phone number form digit runs too short to count, leaving
        // only the 19-digit one.
        QTest::newRow("a confirmation") << QStringLiteral(
                                               "订单号：3201458866012345678\n成交时间：2026-12-01 10:23:45\n"
                                               "实付款：¥12.50 联系电话：13800138000")
                                        << QStringList{"3201458866012345678"};
        // This row and the next fix the accepted length, 15 to 20 digits inclusive. Punctuation
        // may touch the number.
        QTest::newRow("15 digits") << QStringLiteral("no.123456789012345.") << QStringList{"123456789012345"};
        QTest::newRow("20 digits") << QStringLiteral("12345678901234567890") << QStringList{"12345678901234567890"};
        QTest::newRow("14 digits: a time stamp") << QStringLiteral("20261201102345") << QStringList();
        // A longer run is refused whole, not cut to its first 20 digits.
        QTest::newRow("21 digits: too long") << QStringLiteral("123456789012345678901") << QStringList();
        // Full-width digits count as digits and come back as ASCII.
        QTest::newRow("full-width digits")
            << QStringLiteral("订单号：３２０１４５８８６６０１２３４５６７８") << QStringList{"3201458866012345678"};
        // Repeats are dropped, and the order of first appearance is kept.
        QTest::newRow("two orders, one twice")
            << QStringLiteral("订单 320145886601234567 和 320145886601234599，再次：320145886601234567")
            << QStringList{"320145886601234567", "320145886601234599"};
        // The parts, 10 and 9 digits, are not joined, though together they would make a valid 19.
        QTest::newRow("broken by a blank") << QStringLiteral("3201458866 012345678") << QStringList();
        QTest::newRow("nothing") << QString() << QStringList();
    }
    void findsOrderNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, numbers);
        QCOMPARE(orderNumbersIn(text), numbers);
    }

    void readsTypedNumber_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("number");  // empty: not an order number
        QTest::newRow("digits") << "3201458866012345678"
                                << "3201458866012345678";
        QTest::newRow("blanks around") << " 3201458866012345678\t"
                                       << "3201458866012345678";
        QTest::newRow("full-width") << QStringLiteral("１２３４５６７８９０１２３４５") << "123456789012345";
        QTest::newRow("14 digits") << "12345678901234" << QString();
        QTest::newRow("21 digits") << "123456789012345678901" << QString();
        QTest::newRow("a letter inside") << "32014588660123x5678" << QString();
        // Here the whole input must be the number, apart from blanks around it, whereas
        // orderNumbersIn picks numbers out of surrounding text.
        QTest::newRow("with its caption") << QStringLiteral("订单号3201458866012345678") << QString();
    }
    void readsTypedNumber()
    {
        QFETCH(QString, typed);
        QFETCH(QString, number);
        // QString compares null and empty as equal, so either passes as a refusal.
        QCOMPARE(orderNumberOf(typed), number);
    }

    void findsOrderDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("date");
        QTest::newRow("dashes, with time") << "2026-12-01 10:23:45" << QDate(2026, 12, 1);
        QTest::newRow("slashes, one digit") << "下单 2026/3/7" << QDate(2026, 3, 7);
        QTest::newRow("points") << "2026.03.07" << QDate(2026, 3, 7);
        QTest::newRow("in words") << QStringLiteral("成交时间：2026年3月7日") << QDate(2026, 3, 7);
        // 2026-13-40 has the shape of a date but month 13 doesn't exist, so the search goes on to
        // the next candidate.
        QTest::newRow("the first that is a day") << "2026-13-40 then 2026-02-28" << QDate(2026, 2, 28);
        // The text contains 2014-12-01, but digits touch it on both sides, so it isn't taken as a
        // date. The null QDate stands for none found.
        QTest::newRow("inside an order number") << "32014-12-01234" << QDate();
        QTest::newRow("none") << "3201458866012345678" << QDate();
    }
    void findsOrderDate()
    {
        QFETCH(QString, text);
        QFETCH(QDate, date);
        QCOMPARE(orderDateIn(text), date);
    }
};

QTEST_MAIN(OrderTextTest)
#include "tst_ordertext.moc"
