/*
 * Checks SplitString against a table of texts, separators and expected pieces. Qt Test calls
 * pieces() once for each row added by pieces_data(), and QFETCH finds a row's values by column
 * name, so the names and types in both must agree. In each row a text with n separators gives n +
 * 1 pieces, in order, with empty ones kept.
 */
#include "protocol/splitstring.h"

#include <QTest>

using namespace quorrin::protocol;

class SplitStringTest final : public QObject {
    Q_OBJECT

private slots:
    void pieces_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("separator");
        QTest::addColumn<QStringList>("pieces");
        // Empty text still gives one piece, the empty string, not an empty list.
        QTest::newRow("empty text") << ""
                                    << "|" << QStringList{""};
        QTest::newRow("no separator") << "a"
                                      << "|" << QStringList{"a"};
        QTest::newRow("two pieces") << "a|b"
                                    << "|" << QStringList{"a", "b"};
        QTest::newRow("trailing separator") << "a|"
                                            << "|" << QStringList{"a", ""};
        QTest::newRow("separator alone") << "|"
                                         << "|" << QStringList{"", ""};
        QTest::newRow("empty middle") << "a||b"
                                      << "|" << QStringList{"a", "", "b"};
        QTest::newRow("record fields") << "n,L,12.50,5,0.63"
                                       << "," << QStringList{"n", "L", "12.50", "5", "0.63"};
        QTest::newRow("duplicates kept") << "x,x,x"
                                         << "," << QStringList{"x", "x", "x"};
        // The full-width comma is a different character from the ASCII separator, so it stays
        // inside the first piece.
        QTest::newRow("Chinese text") << QStringLiteral("宝贝，一,二") << ","
                                      << QStringList{QStringLiteral("宝贝，一"), QStringLiteral("二")};
        QTest::newRow("character outside the code page")
            << QStringLiteral("😀|€") << "|" << QStringList{QStringLiteral("😀"), QStringLiteral("€")};
    }
    void pieces()
    {
        QFETCH(QString, text);
        QFETCH(QString, separator);
        QFETCH(QStringList, pieces);
        // Only the separator's first UTF-16 unit is used, so a row needs a non-empty separator.
        QCOMPARE(SplitString(text, separator.at(0)), pieces);
    }
};

QTEST_GUILESS_MAIN(SplitStringTest)
#include "tst_splitstring.moc"
