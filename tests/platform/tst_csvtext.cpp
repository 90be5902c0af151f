// Rows as CSV bytes: the quoting of fields, line ends, the byte-order mark,
// and the atomic write of a file.
#include "platform/csvtext.h"
#include "tests/support/files.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrin;

// Compares the bytes csvBytes() makes with bytes written out by hand, then saves rows to a real
// file. That last test takes csvBytes() as its measure, so an error in the format shows in the
// first tests and an error in the saving in the last.
class CsvTextTest final : public QObject {
    Q_OBJECT

private slots:
    void quotesWhatNeedsIt_data()
    {
        QTest::addColumn<QStringList>("row");
        QTest::addColumn<QByteArray>("line");  // without the BOM
        QTest::newRow("plain") << QStringList{"耳机", "5%", "0.63"} << QByteArray("耳机,5%,0.63\r\n");
        QTest::newRow("comma") << QStringList{"T恤,男款", "1"} << QByteArray("\"T恤,男款\",1\r\n");
        // The lone quote becomes four: itself doubled, inside the two that enclose the field.
        QTest::newRow("quotes doubled") << QStringList{"12\" 屏", "\""} << QByteArray("\"12\"\" 屏\",\"\"\"\"\r\n");
        QTest::newRow("line feed") << QStringList{"第一行\n第二行"} << QByteArray("\"第一行\n第二行\"\r\n");
        QTest::newRow("carriage return") << QStringList{"a\rb", "c"} << QByteArray("\"a\rb\",c\r\n");
        QTest::newRow("line break of both") << QStringList{"a\r\nb"} << QByteArray("\"a\r\nb\"\r\n");
        QTest::newRow("all at once") << QStringList{"\"a\",\r\nb\""} << QByteArray("\"\"\"a\"\",\r\nb\"\"\"\r\n");
        QTest::newRow("empty fields") << QStringList{"", "x", ""} << QByteArray(",x,\r\n");
        // Only a comma, a quote, a carriage return or a line feed makes a field quoted.
        QTest::newRow("blanks and other marks kept bare")
            << QStringList{" a ", "b;c", "d\te", "'f", "，全角逗号"} << QByteArray(" a ,b;c,d\te,'f,，全角逗号\r\n");
        QTest::newRow("quote inside only") << QStringList{"a\"b"} << QByteArray("\"a\"\"b\"\r\n");
    }

    void quotesWhatNeedsIt()
    {
        QFETCH(QStringList, row);
        QFETCH(QByteArray, line);
        QCOMPARE(csvBytes({row}), kUtf8Bom + line);
    }

    void rowsFollowEachOther()
    {
        // A row without fields still gives its line end.
        QCOMPARE(csvBytes({{"宝贝名称", "可返比例"}, {"a,b", "5%"}, {}}),
                 kUtf8Bom + "宝贝名称,可返比例\r\n\"a,b\",5%\r\n\r\n");
        QCOMPARE(csvBytes({}), kUtf8Bom);
    }

    // The file holds exactly the bytes, replaces what was there, and is
    // not made where its folder is missing.
    void writesTheFileWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("购买记录.csv"));
        const QList<QStringList> rows = {{"时间", "宝贝"}, {"2026-03-01 10:00", "T恤,\"男款\"\n白色"}};
        {
            QFile old(path);
            QVERIFY(old.open(QIODevice::WriteOnly));
            // Longer than the new content, so bytes left over from the old file would show.
            old.write(QByteArray(10000, 'x'));
        }
        QVERIFY(writeCsvFile(path, rows));
        QCOMPARE(readFile(path), csvBytes(rows));
        // A temporary file left by the save would be listed here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"购买记录.csv"});

        const QString missing = dir.filePath(QStringLiteral("no/such/folder/list.csv"));
        QVERIFY(!writeCsvFile(missing, rows));
        QVERIFY(!QFile::exists(missing));
    }
};

QTEST_GUILESS_MAIN(CsvTextTest)
#include "tst_csvtext.moc"
