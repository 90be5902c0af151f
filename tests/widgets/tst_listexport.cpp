// Saving a report list as CSV: the file's exact bytes, the file dialog's
// question and its cancel, a file that cannot be written, the context menu,
// and the guard against fields a spreadsheet program would run as formulas.
#include "widgets/listexport.h"
#include "tests/support/recorders.h"
#include "tests/support/window.h"
#include "tests/support/files.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <memory>

using namespace quorrin;

class ListExportTest final : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> dir;  // a new one for each test
    std::unique_ptr<QWidget> window;
    QTreeWidget* list = nullptr;
    std::unique_ptr<BoxRecorder> boxes;
    std::unique_ptr<SaveDialogRecorder> saves;

    // A window holding a list with the given captions and rows.
    void makeList(const QStringList& captions, const QList<QStringList>& rows)
    {
        window = std::make_unique<QWidget>();
        window->setObjectName(QStringLiteral("Owner"));
        auto* box = new QWidget(window.get());
        list = new QTreeWidget(box);
        list->setHeaderLabels(captions);
        for (const QStringList& row : rows)
            list->addTopLevelItem(new QTreeWidgetItem(row));
        addExportMenu(list, QStringLiteral("列表.csv"));
    }

private slots:
    void init()
    {
        dir = std::make_unique<QTemporaryDir>();
        boxes = std::make_unique<BoxRecorder>();
        saves = std::make_unique<SaveDialogRecorder>();
    }
    void cleanup()
    {
        window.reset();
        saves.reset();
        boxes.reset();
        dir.reset();
        QVERIFY(noWindowsLeft());
    }

    // The captions, then every row's texts, quoted where RFC 4180 needs it,
    // each line ending in CR LF, after a byte-order mark.
    void writesWhatTheListShows()
    {
        makeList({QStringLiteral("宝贝名称"), QStringLiteral("可返比例"), QStringLiteral("可返现金")},
                 {{QStringLiteral("T恤,男款"), QStringLiteral("5%"), QStringLiteral("0.63")},
                  {QStringLiteral("12\" 显示器 \"高清\""), QStringLiteral("8%"), QString()},
                  {QStringLiteral("第一行\n第二行"), QStringLiteral("1%"), QStringLiteral("a\r\nb")},
                  {QStringLiteral("耳机"), QStringLiteral("10%"), QStringLiteral("1.5")}});
        saves->path = dir->filePath(QStringLiteral("导出.csv"));
        QVERIFY(exportListAsCsv(list, list, QStringLiteral("列表.csv")));

        QCOMPARE(readFile(saves->path), kUtf8Bom +
                                            "宝贝名称,可返比例,可返现金\r\n"
                                            "\"T恤,男款\",5%,0.63\r\n"
                                            "\"12\"\" 显示器 \"\"高清\"\"\",8%,\r\n"
                                            "\"第一行\n第二行\",1%,\"a\r\nb\"\r\n"
                                            "耳机,10%,1.5\r\n");
        QCOMPARE(saves->asked.size(), 1);
        QCOMPARE(saves->asked[0].owner, QStringLiteral("Owner"));
        QCOMPARE(saves->asked[0].suggestedName, QStringLiteral("列表.csv"));
        QVERIFY(!saves->asked[0].caption.isEmpty());
        QVERIFY(boxes->boxes.isEmpty());
    }

    // An empty list still gives its captions.
    void emptyListGivesTheCaptions()
    {
        makeList({QStringLiteral("申请时间"), QStringLiteral("提现金额")}, {});
        saves->path = dir->filePath(QStringLiteral("空.csv"));
        QVERIFY(exportListAsCsv(list, list, QStringLiteral("列表.csv")));
        QCOMPARE(readFile(saves->path), kUtf8Bom + "申请时间,提现金额\r\n");
    }

    // Cancelling the dialog writes no file anywhere, not even under the
    // suggested name in the working folder.
    void cancelWritesNothing()
    {
        makeList({QStringLiteral("宝贝名称")}, {{QStringLiteral("耳机")}});
        const QString before = QDir::currentPath();
        QVERIFY(QDir::setCurrent(dir->path()));
        saves->path.clear();
        const bool written = exportListAsCsv(list, list, QStringLiteral("列表.csv"));
        QVERIFY(QDir::setCurrent(before));
        QVERIFY(!written);
        QCOMPARE(saves->asked.size(), 1);
        QCOMPARE(QDir(dir->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
        QVERIFY(boxes->boxes.isEmpty());
    }

    // A file that cannot be written is said so in the window's warning box,
    // and a file already there is left as it was.
    void unwritablePathShowsTheBox_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing folder") << QStringLiteral("no/such/folder/列表.csv");
        QTest::newRow("a folder") << QStringLiteral("folder");
    }
    void unwritablePathShowsTheBox()
    {
        QFETCH(QString, name);
        QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("folder")));
        makeList({QStringLiteral("宝贝名称")}, {{QStringLiteral("耳机")}});
        saves->path = dir->filePath(name);
        QVERIFY(!exportListAsCsv(list, list, QStringLiteral("列表.csv")));
        QCOMPARE(boxes->boxes.size(), 1);
        const ShownBox& box = boxes->boxes[0];
        QCOMPARE(box.owner, QStringLiteral("Owner"));
        QCOMPARE(box.caption, QStringLiteral("提示信息"));
        QCOMPARE(box.icon, BoxIcon::Warning);
        QVERIFY2(box.text.contains(QDir::toNativeSeparators(saves->path)), qPrintable(box.text));
        QVERIFY(QFileInfo(dir->filePath(QStringLiteral("folder"))).isDir());
    }

    // The context menu's entry asks the same question and writes the same
    // file as a direct export.
    void contextMenuExportsTheSame()
    {
        makeList({QStringLiteral("宝贝名称"), QStringLiteral("可返比例")},
                 {{QStringLiteral("T恤,\"男款\""), QStringLiteral("5%")}, {QStringLiteral("=1+2"), QString()}});
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        saves->path = dir->filePath(QStringLiteral("button.csv"));
        QVERIFY(exportListAsCsv(list, list, QStringLiteral("列表.csv")));
        saves->path = dir->filePath(QStringLiteral("menu.csv"));
        QVERIFY(chooseFromContextMenu(list, QStringLiteral("导出为CSV文件…")));

        QCOMPARE(readFile(dir->filePath(QStringLiteral("menu.csv"))),
                 readFile(dir->filePath(QStringLiteral("button.csv"))));
        QCOMPARE(saves->asked.size(), 2);
        QCOMPARE(saves->asked[1].owner, saves->asked[0].owner);
        QCOMPARE(saves->asked[1].caption, saves->asked[0].caption);
        QCOMPARE(saves->asked[1].suggestedName, QStringLiteral("列表.csv"));
        QVERIFY(boxes->boxes.isEmpty());
    }

    // A field a spreadsheet program would take as a formula is written
    // after a "'"; numbers with a sign and other texts are left alone; a
    // name made of digits is kept as text.
    void formulasAreWrittenAsText_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("equals") << QStringLiteral("=1+2") << QByteArray("'=1+2");
        QTest::newRow("command") << QStringLiteral("=cmd|' /C calc'!A0") << QByteArray("'=cmd|' /C calc'!A0");
        QTest::newRow("plus") << QStringLiteral("+1+cmd") << QByteArray("'+1+cmd");
        QTest::newRow("minus") << QStringLiteral("-2+3") << QByteArray("'-2+3");
        QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QByteArray("'@SUM(A1)");
        QTest::newRow("tab") << QStringLiteral("\t=1") << QByteArray("'\t=1");
        QTest::newRow("carriage return, quoted") << QStringLiteral("\r=1") << QByteArray("\"'\r=1\"");
        QTest::newRow("with a comma, quoted") << QStringLiteral("=HYPERLINK(\"http://x\",\"a\")")
                                              << QByteArray("\"'=HYPERLINK(\"\"http://x\"\",\"\"a\"\")\"");
        QTest::newRow("sign only") << QStringLiteral("-") << QByteArray("'-");
        QTest::newRow("negative number") << QStringLiteral("-30") << QByteArray("-30");
        QTest::newRow("negative fraction") << QStringLiteral("-1.5") << QByteArray("-1.5");
        QTest::newRow("plus number") << QStringLiteral("+7") << QByteArray("+7");
        QTest::newRow("negative percent") << QStringLiteral("-5%") << QByteArray("-5%");
        QTest::newRow("equals inside") << QStringLiteral("a=b") << QByteArray("a=b");
        QTest::newRow("blank first") << QStringLiteral(" =1") << QByteArray(" =1");
        QTest::newRow("Chinese") << QStringLiteral("－全角减号") << QByteArray("－全角减号");
        // Digits that name something (an order number, a client code) stay
        // text: a spreadsheet shows a long number in scientific notation,
        // its last digits lost, and drops leading zeros. Written as the
        // formula ="…", the standard way to keep a CSV field as text, in the
        // quotes a quote in the field needs.
        QTest::newRow("order number") << QStringLiteral("1234567890123456789")
                                      << QByteArray("\"=\"\"1234567890123456789\"\"\"");
        QTest::newRow("client code") << QStringLiteral("123456789012") << QByteArray("\"=\"\"123456789012\"\"\"");
        QTest::newRow("leading zero") << QStringLiteral("0123") << QByteArray("\"=\"\"0123\"\"\"");
        QTest::newRow("eleven digits stay a number") << QStringLiteral("12345678901") << QByteArray("12345678901");
        QTest::newRow("zero") << QStringLiteral("0") << QByteArray("0");
        QTest::newRow("digits and a point") << QStringLiteral("0.5") << QByteArray("0.5");
        QTest::newRow("full-width digits")
            << QStringLiteral("１２３４５６７８９０１２") << QByteArray("１２３４５６７８９０１２");
        QTest::newRow("long signed number") << QStringLiteral("-1234567890123") << QByteArray("-1234567890123");
    }
    void formulasAreWrittenAsText()
    {
        QFETCH(QString, field);
        QFETCH(QByteArray, written);
        makeList({QStringLiteral("宝贝名称"), QStringLiteral("可返比例")}, {{field, QStringLiteral("5%")}});
        saves->path = dir->filePath(QStringLiteral("guard.csv"));
        QVERIFY(exportListAsCsv(list, list, QStringLiteral("列表.csv")));
        QCOMPARE(readFile(saves->path), kUtf8Bom + "宝贝名称,可返比例\r\n" + written + ",5%\r\n");
    }
};

QTEST_MAIN(ListExportTest)
#include "tst_listexport.moc"
