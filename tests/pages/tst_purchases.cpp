// The purchased items list against the fake service: rows and flags, the
// record count as text-to-integer reads it, page counts and paging buttons,
// the two error reports and the state each leaves, and loads that overlap.
#include "protocol/replies.h"
#include "tests/pages/pagetest.h"

#include <QApplication>
#include <QLabel>
#include <QDir>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <optional>

// Lets a data column hold an optional count, so that QFETCH can read it back. It has to stand
// outside any namespace and ahead of the first use of the type in a column.
Q_DECLARE_METATYPE(std::optional<int>)

using namespace quorrin;
using namespace quorrin::pagetest;

namespace {
// The label before any load has succeeded, and again after a failed one. It says one page,
// although pageCount() can still be 0 at that time, as shortRecord() shows.
const QString kStartLabel = QStringLiteral("共0条记录，第1页，共1页");

// Builds the expected label from its three numbers, so that the tests state counts and not whole
// sentences.
QString pageInfo(int records, int page, int pages)
{
    return QStringLiteral("共%1条记录，第%2页，共%3页").arg(records).arg(page).arg(pages);
}
}  // namespace

// Drives the purchases page, by button or by direct call, against queued replies. A reply is a run
// of records ending in "|" followed by the record count; the tests follow it into the rows, the
// label and the two paging buttons. Several tests also look into the middle of a load, using a
// held reply or a timer that fires while the first call is still waiting.
class PurchasesTest final : public PageTest {
    Q_OBJECT

private:
    // Loads page `page` answered by `reply`.
    void load(int page, FakeService::Reply reply)
    {
        f->service.enqueue(std::move(reply));
        // Calls the page directly and not through a button, so a test can start on page 2 or 3 at
        // once. The load is over when this returns, and the callers check the page right after it.
        runHandler([this, page] { f->ui->purchasesPage->showPage(page); });
    }
    // The whole request target expected for one page; comparing it also pins the order of the
    // parameters and the client code of the session.
    QByteArray pageTarget(int page) const
    {
        return "/softconn.aspx?action=getlist&code=" + f->window->session().clientCode().toLatin1() +
               "&page=" + QByteArray::number(page);
    }
    // The paging buttons as "prev next", each on or off.
    QString buttons() const
    {
        // On page 2 of 3 this gives "on on", on a single page "off off". One string lets a test
        // compare both buttons at once.
        return QLatin1String(f->ui->previousButton->isEnabled() ? "on " : "off ") +
               QLatin1String(f->ui->nextButton->isEnabled() ? "on" : "off");
    }

private slots:
    void replies_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("label");

        // The piece after the last "|" is the count and the pieces before it are records. "5" has
        // no "|", so it is all count, and the label says 5 records above an empty list. The two
        // are not checked against each other.
        QTest::newRow("count only") << QByteArray("5") << QStringList() << pageInfo(5, 1, 1);
        QTest::newRow("two records") << QByteArray("a,10%,1.5,1|b,8%,0.8,0|2")
                                     << QStringList{QStringLiteral("a|10%|1.5|已返"), QStringLiteral("b|8%|0.8|否")}
                                     << pageInfo(2, 1, 1);
        // The flag is compared as text, not as a number: "01", "1 " with a blank, "2" and an empty
        // field all show as not paid back, and only the exact "1" in the last record counts.
        QTest::newRow("only 1 is paid back")
            << QByteArray("a,1,1,01|b,1,1,1 |c,1,1,2|d,1,1,|e,1,1,1|5")
            << QStringList{QStringLiteral("a|1|1|否"), QStringLiteral("b|1|1|否"), QStringLiteral("c|1|1|否"),
                           QStringLiteral("d|1|1|否"), QStringLiteral("e|1|1|已返")}
            << pageInfo(5, 1, 1);
        QTest::newRow("fifth field ignored")
            << QByteArray("a,1,2,1,x|1") << QStringList{QStringLiteral("a|1|2|已返")} << pageInfo(1, 1, 1);
        // Fields are split at every comma, with no quoting. In "a,b,1,2,1" the ratio becomes "b",
        // the cash "1" and the flag "2", so the item shows as not paid back; the final "1" is a
        // fifth field and is ignored.
        QTest::newRow("comma in a name cuts it")
            << QByteArray("a,b,1,2,1|1") << QStringList{QStringLiteral("a|b|1|否")} << pageInfo(1, 1, 1);
        QTest::newRow("markup is plain text")
            << QByteArray("<b>x</b>,1,2,0|1") << QStringList{QStringLiteral("<b>x</b>|1|2|否")} << pageInfo(1, 1, 1);
        QTest::newRow("Chinese") << QByteArray("\xE6\x89\x8B\xE6\x9C\xBA,5%,2,1|1")
                                 << QStringList{QStringLiteral("手机|5%|2|已返")} << pageInfo(1, 1, 1);
    }
    void replies()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, rows);
        QFETCH(QString, label);
        load(1, FakeService::ok(reply));
        QCOMPARE(targets(f->service), QList<QByteArray>{pageTarget(1)});
        QCOMPARE(rowsOf(f->ui->purchasesList), rows);
        QCOMPARE(f->ui->pageLabel->text(), label);
        // None of the counts in these rows goes beyond one page of 20, so there is nowhere to page
        // to.
        QCOMPARE(buttons(), QStringLiteral("off off"));
        QVERIFY(f->ui->purchasesLoading->isHidden());
        QVERIFY(f->ui->purchasesPage->isLoaded());
        QVERIFY(f->boxes.boxes.isEmpty());
    }

    // A reply of more records than a list shows: every record is read (a
    // short one past the limit is still reported), the first kMaxListRows
    // are shown.
    void longReplyShowsAtMostTheLimit()
    {
        QByteArray reply;
        // Runs one step past the limit, giving kMaxListRows + 1 records numbered from 0. Each ends
        // in "|", so the count or a further record can be appended directly.
        for (int i = 0; i <= protocol::kMaxListRows; ++i)
            reply += "n" + QByteArray::number(i) + ",5%,1.00,0|";
        load(1, FakeService::ok(reply + QByteArray::number(protocol::kMaxListRows + 1)));
        QCOMPARE(f->ui->purchasesList->topLevelItemCount(), protocol::kMaxListRows);
        // The last row shown carries the number of its own position, which proves that the first
        // records were kept and in their order.
        QCOMPARE(f->ui->purchasesList->topLevelItem(protocol::kMaxListRows - 1)->text(0),
                 QStringLiteral("n%1").arg(protocol::kMaxListRows - 1));
        // The record count comes from the count piece and is not cut to the number of rows shown.
        QCOMPARE(f->ui->purchasesPage->recordCount(), protocol::kMaxListRows + 1);
        QVERIFY(f->boxes.boxes.isEmpty());

        // The one-field record stands behind more good ones than the list shows. Its error must
        // still come up, so reading may not stop where showing does.
        load(1, FakeService::ok(reply + "short|7"));
        QCOMPARE(f->ui->purchasesList->topLevelItemCount(), protocol::kMaxListRows);
        QCOMPARE(f->boxes.boxes.size(), 1);
        QVERIFY(f->boxes.boxes[0].text.startsWith(QStringLiteral("List index out of bounds")));
    }

    // 20 records to a page, rounded up; never fewer than one page.
    void pageCount_data()
    {
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("pages");
        // The rows sit on both sides of each step: 20 gives 1 page and 21 gives 2, 40 gives 2 and
        // 41 gives 3. For 2147483647 the quotient is 107374182 with 7 left over, hence 107374183;
        // adding 19 before dividing would overflow an int. Zero and negative counts still make one
        // page.
        for (const auto& [records, pages] : QList<std::pair<int, int>>{{0, 1},
                                                                       {-5, 1},
                                                                       {1, 1},
                                                                       {20, 1},
                                                                       {21, 2},
                                                                       {35, 2},
                                                                       {39, 2},
                                                                       {40, 2},
                                                                       {41, 3},
                                                                       {59, 3},
                                                                       {60, 3},
                                                                       {100, 5},
                                                                       {2147483647, 107374183}})
            QTest::addRow("%d records", records) << records << pages;
    }
    void pageCount()
    {
        QFETCH(int, records);
        QFETCH(int, pages);
        load(1, FakeService::ok(QByteArray::number(records)));
        // The count is kept as sent, -5 included; only the number of pages is raised to one.
        QCOMPARE(f->ui->purchasesPage->recordCount(), records);
        QCOMPARE(f->ui->purchasesPage->pageCount(), pages);
        QCOMPARE(f->ui->pageLabel->text(), pageInfo(records, 1, pages));
        // Page 1 has nothing before it, so the first button is off throughout and the second
        // depends on there being a further page.
        QCOMPARE(buttons(), pages == 1 ? QStringLiteral("off off") : QStringLiteral("off on"));
    }

    // The record count as text-to-integer reads it. A count that is no
    // number is reported after the rows are shown, and leaves the count,
    // the page label and the buttons of the load before.
    void recordCount_data()
    {
        QTest::addColumn<QByteArray>("count");
        // An optional without a value marks a count that must be refused; 0 or -1 could not serve
        // for that, as both are valid counts.
        QTest::addColumn<std::optional<int>>("records");
        QTest::newRow("decimal") << QByteArray("12") << std::optional<int>(12);
        QTest::newRow("leading zeros") << QByteArray("007") << std::optional<int>(7);
        QTest::newRow("blanks before") << QByteArray("  12") << std::optional<int>(12);
        QTest::newRow("plus") << QByteArray("+7") << std::optional<int>(7);
        QTest::newRow("blanks and plus") << QByteArray(" +7") << std::optional<int>(7);
        // A "$" marks hexadecimal: 1 * 16 + 5 = 21. The prefixes "x" and "0x", in either case, do
        // the same in the rows that follow.
        QTest::newRow("dollar hex") << QByteArray("$15") << std::optional<int>(21);
        QTest::newRow("x hex") << QByteArray("x1F") << std::optional<int>(31);
        QTest::newRow("X hex") << QByteArray("X1f") << std::optional<int>(31);
        QTest::newRow("0x hex") << QByteArray("0x15") << std::optional<int>(21);
        QTest::newRow("0X hex") << QByteArray("0XaB") << std::optional<int>(171);
        QTest::newRow("negative") << QByteArray("-30") << std::optional<int>(-30);
        // The sign stands before the prefix, so "-$10" is minus 16.
        QTest::newRow("negative hex") << QByteArray("-$10") << std::optional<int>(-16);
        QTest::newRow("largest") << QByteArray("2147483647") << std::optional<int>(2147483647);
        QTest::newRow("largest hex") << QByteArray("$7FFFFFFF") << std::optional<int>(2147483647);
        // Written as a subtraction because 2147483648 does not fit an int, so its negation would
        // not be an int constant.
        QTest::newRow("smallest") << QByteArray("-2147483648") << std::optional<int>(-2147483647 - 1);
        QTest::newRow("empty") << QByteArray("") << std::optional<int>();
        // Blanks are skipped in front but not behind; the line ends in the next two rows are
        // refused for the same reason.
        QTest::newRow("blank after") << QByteArray("12 ") << std::optional<int>();
        QTest::newRow("line break after") << QByteArray("12\n") << std::optional<int>();
        QTest::newRow("CR LF after") << QByteArray("12\r\n") << std::optional<int>();
        QTest::newRow("blanks only") << QByteArray("  ") << std::optional<int>();
        QTest::newRow("sign only") << QByteArray("-") << std::optional<int>();
        QTest::newRow("dollar only") << QByteArray("$") << std::optional<int>();
        QTest::newRow("0x only") << QByteArray("0x") << std::optional<int>();
        // Letters are digits only after a prefix, so this is not read as 31.
        QTest::newRow("hex without prefix") << QByteArray("1F") << std::optional<int>();
        QTest::newRow("exponent") << QByteArray("1e3") << std::optional<int>();
        QTest::newRow("fraction") << QByteArray("1.5") << std::optional<int>();
        QTest::newRow("two signs") << QByteArray("+-1") << std::optional<int>();
        QTest::newRow("blank after sign") << QByteArray("- 1") << std::optional<int>();
        // Only the plain blank is skipped in front; a tab is not.
        QTest::newRow("tab before") << QByteArray("\t12") << std::optional<int>();
        // These bytes are the full-width digits one and two in UTF-8. They look like 12 but are
        // not ASCII digits, so a conversion that accepts any Unicode digit would break this row.
        QTest::newRow("full-width digits") << QByteArray("\xEF\xBC\x91\xEF\xBC\x92") << std::optional<int>();
        QTest::newRow("past the largest") << QByteArray("2147483648") << std::optional<int>();
        // Hexadecimal has the same upper limit as decimal: the value must not wrap round to a
        // negative number.
        QTest::newRow("hex past the largest") << QByteArray("$80000000") << std::optional<int>();
        QTest::newRow("past the smallest") << QByteArray("-2147483649") << std::optional<int>();
        QTest::newRow("far past the largest") << QByteArray("99999999999999999999") << std::optional<int>();
        QTest::newRow("word") << QByteArray("x") << std::optional<int>();
    }
    void recordCount()
    {
        QFETCH(QByteArray, count);
        QFETCH(std::optional<int>, records);
        // Sets up a state that differs from the next load in page, rows and count: 45 records,
        // page 2 of 3, both buttons on. What survives a bad count can then be told from what was
        // written anew.
        load(2, FakeService::ok("a,1,2,1|45"));
        QCOMPARE(f->ui->pageLabel->text(), pageInfo(45, 2, 3));

        load(1, FakeService::ok("b,1,2,0|" + count));
        // The new row is there for good and bad counts alike, because the rows are written before
        // the count is read.
        QCOMPARE(rowsOf(f->ui->purchasesList), QStringList{QStringLiteral("b|1|2|否")});
        QVERIFY(f->ui->purchasesLoading->isHidden());
        // A bad count still leaves the page loaded with its panel hidden, unlike a short record,
        // which stops the load earlier.
        QVERIFY(f->ui->purchasesPage->isLoaded());
        if (records) {
            QVERIFY(f->boxes.boxes.isEmpty());
            QCOMPARE(f->ui->purchasesPage->recordCount(), *records);
        } else {
            const QString piece = QString::fromUtf8(count);
            QCOMPARE(shownBoxes(f->boxes),
                     QStringList{errorReport("'" + piece + QStringLiteral("' is not a valid integer value."))});
            QCOMPARE(f->ui->purchasesPage->recordCount(), 45);
            QCOMPARE(f->ui->purchasesPage->pageCount(), 3);
            // Page 1 was asked for, yet the label still names page 2: neither it nor the buttons
            // are touched once the count has failed.
            QCOMPARE(f->ui->pageLabel->text(), pageInfo(45, 2, 3));
            QCOMPARE(buttons(), QStringLiteral("on on"));
        }
    }

    // The button and the list's context menu both save every page of the
    // list as CSV, read page by page with the list's client code, asked in
    // the main window under the page's file name; the page on show stays
    // as it was.
    void exportsEveryPage()
    {
        // The row on show matches none of the records served later, so its presence at the end
        // proves that the export does not go through the visible list.
        load(1, FakeService::ok("shown,1%,0.1,0|45"));
        QTemporaryDir dir;
        QStringList records;
        // The file starts with the UTF-8 byte order mark and a heading line, and its lines end in
        // CR LF.
        QByteArray csv = "\xEF\xBB\xBF宝贝名称,可返比例,可返现金,是否已返\r\n";
        for (int i = 1; i <= 45; ++i) {
            // The first two names need special treatment in a CSV file, one for its quotation
            // marks and one for its leading "="; the rest are plain numbers.
            const QString name = i == 1   ? QStringLiteral("手机 \"旗舰\"")
                                 : i == 2 ? QStringLiteral("=cmd")
                                          : QString::number(i);
            records.append(name + QStringLiteral(",5%,") + QString::number(i) +
                           (i % 2 ? QStringLiteral(",1") : QStringLiteral(",0")));
            // A name with quotation marks is enclosed in them and has its own doubled. The one
            // starting with "=" gets an apostrophe in front, so that a spreadsheet takes it for
            // text and not for a formula.
            const QByteArray shown = i == 1 ? "\"手机 \"\"旗舰\"\"\"" : i == 2 ? "'=cmd" : QByteArray::number(i);
            csv += shown + ",5%," + QByteArray::number(i) + (i % 2 ? ",已返\r\n" : ",否\r\n");
        }
        // Cuts the 45 records into replies of 20, 20 and 5, each naming the full count. It is
        // called once for each export, since an export uses up the replies.
        const auto serveAllPages = [&] {
            for (int page = 0; page < 3; ++page)
                f->service.enqueue(
                    FakeService::ok((records.mid(page * 20, 20).join(u'|') + QStringLiteral("|45")).toUtf8()));
        };
        QList<int> progress;
        // Notes the progress value as each request arrives, which is the number of pages already
        // read: 0, 1 and 2. Without an open progress box nothing is noted.
        f->service.onRequest = [&](const QByteArray&) {
            if (auto* box = f->window->findChild<QProgressDialog*>(QStringLiteral("ExportProgress")))
                progress.append(box->value());
        };

        serveAllPages();
        f->saves.path = dir.filePath(QStringLiteral("button.csv"));
        f->ui->purchasesExportButton->click();
        QCOMPARE(readFile(f->saves.path), csv);
        // The first entry is the load at the top of the test; the other three are the export,
        // which reads page 1 again and does not reuse what is on show.
        QCOMPARE(targets(f->service), (QList<QByteArray>{pageTarget(1), pageTarget(1), pageTarget(2), pageTarget(3)}));
        QCOMPARE(progress, (QList<int>{0, 1, 2}));
        QVERIFY(!f->window->findChild<QProgressDialog*>(QStringLiteral("ExportProgress")));
        QCOMPARE(rowsOf(f->ui->purchasesList), QStringList{QStringLiteral("shown|1%|0.1|否")});
        QCOMPARE(f->ui->pageLabel->text(), pageInfo(45, 1, 3));

        // The context menu is opened on a real, visible list, so the window must be shown and the
        // list's tab selected first.
        f->window->show();
        f->ui->tabs->setCurrentIndex(1);
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        serveAllPages();
        f->saves.path = dir.filePath(QStringLiteral("menu.csv"));
        QVERIFY(chooseFromContextMenu(f->ui->purchasesList, QStringLiteral("导出为CSV文件…")));
        // The file is polled for, as the menu's export need not be finished when the menu helper
        // returns.
        QTRY_COMPARE(readFile(f->saves.path), csv);

        QCOMPARE(f->saves.asked.size(), 2);
        for (const AskedSave& asked : f->saves.asked) {
            QCOMPARE(asked.owner, QStringLiteral("Form1"));
            QCOMPARE(asked.suggestedName, QStringLiteral("已购买的返款宝贝.csv"));
        }
        QVERIFY(f->boxes.boxes.isEmpty());
        // One load and two exports of three pages each.
        QCOMPARE(f->service.requests().size(), 7);
    }

    // A cancel stops after the page it waits for; a page that fails or does
    // not read ends the export; a cancelled save dialog sends nothing. No
    // file is written in any of them.
    void exportWritesNothingUnfinished_data()
    {
        // The column picks the way an export ends. "requests" tells how far it got: 0 when no file
        // was chosen, 2 when page 2 was asked for.
        QTest::addColumn<QString>("how");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("save dialog cancelled") << "no path" << 0 << QStringList();
        QTest::newRow("cancelled") << "cancel" << 2 << QStringList();
        QTest::newRow("failed") << "fail" << 2
                                << QStringList{QStringLiteral(
                                       "Form1|提示信息|导出未完成：读取第2页时网络连接失败，文件没有保存。|warning")};
        QTest::newRow("unreadable") << "short" << 2
                                    << QStringList{QStringLiteral(
                                           "Form1|提示信息|导出未完成：第2页无法读取，文件没有保存。|warning")};
    }
    void exportWritesNothingUnfinished()
    {
        QFETCH(QString, how);
        QFETCH(int, requests);
        QFETCH(QStringList, boxes);
        QTemporaryDir dir;
        // An empty path is the fake save dialog's way of saying that it was cancelled.
        f->saves.path = how == "no path" ? QString() : dir.filePath(QStringLiteral("out.csv"));
        // 25 records make two pages, so page 1 always reads well and the trouble comes in the
        // middle of the export.
        f->service.enqueue(FakeService::ok("a,5%,1,0|25"));
        if (how == "cancel") {
            FakeService::Reply held = FakeService::ok("b,5%,1,0|25");
            held.hold = true;
            f->service.enqueue(held);
            f->service.onRequest = [&](const QByteArray& request) {
                // Page 1 passes through untouched; the cancel is meant to fall into the wait for
                // page 2.
                if (!targetOf(request).endsWith("page=2"))
                    return;
                QTimer::singleShot(0, f->window.get(), [&] {
                    // Cancelled while the reply is still held, then released so that the wait can
                    // end. The reply itself is good, so only the cancel can be the reason that no
                    // file appears.
                    f->window->findChild<QProgressDialog*>(QStringLiteral("ExportProgress"))->cancel();
                    f->service.release();
                });
            };
        } else {
            // "x|25" has a good count but a record of one field, which makes the page unreadable
            // although the request succeeded.
            f->service.enqueue(how == "fail" ? serverError() : FakeService::ok("x|25"));
        }
        f->ui->purchasesExportButton->click();
        QCOMPARE(f->service.requests().size(), requests);
        QCOMPARE(shownBoxes(f->boxes), boxes);
        // Looks at the whole directory and not just at out.csv, so a partly written file under
        // another name would show up too.
        QVERIFY(QDir(dir.path()).isEmpty());
        QVERIFY(!f->window->findChild<QProgressDialog*>(QStringLiteral("ExportProgress")));
        QCOMPARE(f->ui->purchasesList->topLevelItemCount(), 0);
    }

    void emptyReplyIsNoNumber()
    {
        // An empty reply is a single empty piece and is taken as the count. It therefore ends like
        // any other bad count: an error report, no rows, and the page still counts as loaded.
        load(1, FakeService::ok(""));
        QCOMPARE(shownBoxes(f->boxes), QStringList{errorReport(QStringLiteral("'' is not a valid integer value."))});
        QCOMPARE(f->ui->purchasesList->topLevelItemCount(), 0);
        QVERIFY(f->ui->purchasesLoading->isHidden());
        QVERIFY(f->ui->purchasesPage->isLoaded());
        QCOMPARE(f->ui->pageLabel->text(), kStartLabel);
    }

    // A record of fewer than four fields stops the load in the general
    // error report: a row with the fields it has, the panel still shown,
    // and nothing else of the load written.
    void shortRecord_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("rows");
        // The index of the first field not found, which equals the number of fields present: "x,1"
        // fills 0 and 1, so the report names 2.
        QTest::addColumn<int>("missing");
        QTest::newRow("one field") << QByteArray("x|3") << QStringList{QStringLiteral("x|||")} << 1;
        QTest::newRow("two fields") << QByteArray("x,1|3") << QStringList{QStringLiteral("x|1||")} << 2;
        QTest::newRow("three fields") << QByteArray("x,1,2|3") << QStringList{QStringLiteral("x|1|2|")} << 3;
        // The good record before the short one stays in the list; the good one after it is never
        // reached.
        QTest::newRow("after a good record") << QByteArray("a,1,2,1|x,1|b,1,2,1|3")
                                             << QStringList{QStringLiteral("a|1|2|已返"), QStringLiteral("x|1||")} << 2;
    }
    void shortRecord()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, rows);
        QFETCH(int, missing);
        load(1, FakeService::ok(reply));
        QCOMPARE(shownBoxes(f->boxes),
                 QStringList{errorReport(QStringLiteral("List index out of bounds (%1)").arg(missing))});
        QCOMPARE(rowsOf(f->ui->purchasesList), rows);
        // The load broke off before the panel was hidden, so it still covers the list and the page
        // does not count as loaded.
        QVERIFY(!f->ui->purchasesLoading->isHidden());
        QVERIFY(!f->ui->purchasesPage->isLoaded());
        QCOMPARE(f->ui->purchasesPage->recordCount(), 0);
        // 0 and not 1: the page count is first worked out when a record count has been read, and
        // this load never got that far.
        QCOMPARE(f->ui->purchasesPage->pageCount(), 0);
        QCOMPARE(f->ui->pageLabel->text(), kStartLabel);
        QCOMPARE(buttons(), QStringLiteral("off off"));

        // A later load hides the panel again.
        load(1, FakeService::ok("3"));
        QVERIFY(f->ui->purchasesLoading->isHidden());
    }

    // 45 records over three pages, stepped through with the buttons.
    void paging()
    {
        auto& w = *f->ui;
        // Queues the answer and clicks, so each step below is exactly one request with one reply.
        const auto step = [&](QPushButton* button, QByteArray reply) {
            f->service.enqueue(FakeService::ok(reply));
            button->click();
        };
        step(w.purchasesRefreshButton, "a,1,1,0|45");
        QCOMPARE(w.pageLabel->text(), pageInfo(45, 1, 3));
        QCOMPARE(buttons(), QStringLiteral("off on"));
        step(w.nextButton, "b,1,1,0|45");
        QCOMPARE(w.pageLabel->text(), pageInfo(45, 2, 3));
        QCOMPARE(buttons(), QStringLiteral("on on"));
        // Page 3 is the last, as 45 records fill two pages of 20 and part of a third; only the way
        // back stays open.
        step(w.nextButton, "c,1,1,0|45");
        QCOMPARE(w.pageLabel->text(), pageInfo(45, 3, 3));
        QCOMPARE(buttons(), QStringLiteral("on off"));
        QCOMPARE(rowsOf(w.purchasesList), QStringList{QStringLiteral("c|1|1|否")});
        step(w.previousButton, "b,1,1,0|45");
        QCOMPARE(w.pageLabel->text(), pageInfo(45, 2, 3));
        // Refresh goes to page 1 from wherever the list stands, here from page 2, and does not
        // repeat the current page.
        step(w.purchasesRefreshButton, "a,1,1,0|45");
        QCOMPARE(w.pageLabel->text(), pageInfo(45, 1, 3));
        QCOMPARE(targets(f->service),
                 (QList<QByteArray>{pageTarget(1), pageTarget(2), pageTarget(3), pageTarget(2), pageTarget(1)}));
        QVERIFY(f->boxes.boxes.isEmpty());
    }

    // A page change made while the connection opens (a second click, whose
    // own load fails at once) is the page asked for, so the label and the
    // rows name the same page.
    void pageChangedDuringTheConnectWait()
    {
        auto& w = *f->ui;
        f->service.enqueue(FakeService::ok("a,1,1,0|45"));
        w.purchasesRefreshButton->click();
        // A host name is looked up before the connection opens, with the
        // event loop running meanwhile.
        qputenv("QUORRIN_SERVICE_ROOT", "http://localhost:" + QByteArray::number(f->service.port()));
        // One reply for two clicks is enough, because the inner click sends no request.
        f->service.enqueue(FakeService::ok("c,1,1,0|45"));
        // Fires inside the outer click's wait. The outer click has moved to page 2, this one moves
        // on to page 3, and its own load fails because the first is still under way.
        QTimer::singleShot(0, &w.window, [&] { w.nextButton->click(); });
        w.nextButton->click();
        QCOMPARE(shownBoxes(f->boxes), QStringList{networkFailureBox()});
        // Page 2 is never asked for: the outer load builds its request after the wait and by then
        // finds page 3.
        QCOMPARE(targets(f->service), (QList<QByteArray>{pageTarget(1), pageTarget(3)}));
        QCOMPARE(w.pageLabel->text(), pageInfo(45, 3, 3));
        QCOMPARE(rowsOf(w.purchasesList), QStringList{QStringLiteral("c|1|1|否")});
    }

    // A failed load empties the list, and the label and the paging buttons
    // then say what is shown: no records, nothing to page to. The refresh
    // button loads page 1 again. Whichever page failed, and however many
    // pages there were.
    void failedLoadShowsAnEmptyList_data()
    {
        QTest::addColumn<int>("page");
        QTest::addColumn<QByteArray>("count");
        // Object names of the buttons, looked up in the window, so that a data row can choose
        // which one to press.
        QTest::addColumn<QString>("button");
        QTest::newRow("next of three") << 1 << QByteArray("45") << QStringLiteral("btnnext");
        QTest::newRow("previous of three") << 3 << QByteArray("45") << QStringLiteral("btnprev");
        // 33 records make two pages, so this row starts on the last page.
        QTest::newRow("refresh of two") << 2 << QByteArray("33") << QStringLiteral("btnrefresh");
    }
    void failedLoadShowsAnEmptyList()
    {
        QFETCH(int, page);
        QFETCH(QByteArray, count);
        auto& w = *f->ui;
        load(page, FakeService::ok("a,1,1,0|" + count));
        // Makes sure at least one paging button is on beforehand; otherwise "off off" after the
        // failure would prove nothing.
        QVERIFY(w.previousButton->isEnabled() || w.nextButton->isEnabled());
        f->service.enqueue(serverError());
        QFETCH(QString, button);
        w.window.findChild<QPushButton*>(button)->click();
        QCOMPARE(shownBoxes(f->boxes), QStringList{networkFailureBox()});
        QVERIFY(w.purchasesLoading->isHidden());
        QCOMPARE(w.purchasesList->topLevelItemCount(), 0);
        QCOMPARE(w.pageLabel->text(), kStartLabel);
        QCOMPARE(buttons(), QStringLiteral("off off"));
        QVERIFY(w.purchasesRefreshButton->isEnabled());

        f->service.enqueue(FakeService::ok("a,1,1,0|" + count));
        w.purchasesRefreshButton->click();
        QCOMPARE(targets(f->service).last(), pageTarget(1));
        // Of the two counts used, 45 gives 3 pages and 33 gives 2.
        QCOMPARE(w.pageLabel->text(), pageInfo(count.toInt(), 1, count.toInt() > 40 ? 3 : 2));
        QCOMPARE(buttons(), QStringLiteral("off on"));
    }

    void failedFirstLoad()
    {
        load(1, serverError());
        QCOMPARE(shownBoxes(f->boxes), QStringList{networkFailureBox()});
        // A failed request hides the panel, whereas a short record leaves it showing; in both
        // cases the page does not count as loaded.
        QVERIFY(f->ui->purchasesLoading->isHidden());
        QVERIFY(!f->ui->purchasesPage->isLoaded());
        QCOMPARE(f->ui->pageLabel->text(), kStartLabel);
    }

    // When the count shrinks below the page shown, both buttons are enabled
    // unless a single page is left.
    void shrinkingCount_data()
    {
        QTest::addColumn<QByteArray>("count");
        QTest::addColumn<QString>("buttons");
        // 30 records make two pages while page 3 is on show. That is neither the first page nor
        // the last, so neither button is switched off.
        QTest::newRow("two pages left") << QByteArray("30") << QStringLiteral("on on");
        QTest::newRow("one page left") << QByteArray("5") << QStringLiteral("off off");
    }
    void shrinkingCount()
    {
        QFETCH(QByteArray, count);
        QFETCH(QString, buttons);
        load(3, FakeService::ok("45"));
        load(3, FakeService::ok(count));
        // The fetched column hides the method of the same name, hence "this->".
        QCOMPARE(this->buttons(), buttons);
        // The label keeps page 3 even when fewer pages are left; the page is not moved back to the
        // last one.
        QCOMPARE(f->ui->pageLabel->text(), pageInfo(count.toInt(), 3, f->ui->purchasesPage->pageCount()));
    }

    // While the reply waits the panel covers an empty list; a paging click
    // inside the wait starts a second load that fails at once, and the
    // first then completes naming the current page of that moment.
    void clickDuringLoad_data()
    {
        QTest::addColumn<QString>("button");
        // The current page after the click, counted from page 2: one back, one on, or page 1 for
        // refresh.
        QTest::addColumn<int>("page");
        QTest::newRow("previous") << QStringLiteral("btnprev") << 1;
        QTest::newRow("next") << QStringLiteral("btnnext") << 3;
        QTest::newRow("refresh") << QStringLiteral("btnrefresh") << 1;
    }
    void clickDuringLoad()
    {
        QFETCH(QString, button);
        QFETCH(int, page);
        auto& w = *f->ui;
        // Page 2 of 3 has both paging buttons on, so any of the three buttons can be clicked
        // during the wait.
        load(2, FakeService::ok("old,1,1,0|45"));
        QCOMPARE(buttons(), QStringLiteral("on on"));

        FakeService::Reply held = FakeService::ok("new,1,1,1|45");
        held.hold = true;
        // The values noted by the probe start out wrong on purpose, so the checks fail if it never
        // runs.
        bool panelShown = false;
        int rowsDuringWait = -1;
        QStringList boxesDuringWait;
        bool panelAfterSecond = true;
        f->service.onRequest = [&](const QByteArray&) {
            QTimer::singleShot(0, &w.window, [&] {
                panelShown = !w.purchasesLoading->isHidden();
                rowsDuringWait = w.purchasesList->topLevelItemCount();
                w.window.findChild<QPushButton*>(button)->click();
                // Can be read straight after the click, since the second load fails without
                // waiting for anything.
                boxesDuringWait = shownBoxes(f->boxes);
                panelAfterSecond = !w.purchasesLoading->isHidden();
                f->service.release();
            });
        };
        load(2, held);

        QVERIFY(panelShown);
        QCOMPARE(rowsDuringWait, 0);
        QCOMPARE(boxesDuringWait, QStringList{networkFailureBox()});
        // The second load's failure hides the panel although the first load is still waiting for
        // its reply.
        QVERIFY(!panelAfterSecond);
        // The load of the old rows and the held one; the click inside the wait never reached the
        // service.
        QCOMPARE(f->service.requests().size(), 2);
        QCOMPARE(w.purchasesPage->currentPage(), page);
        QCOMPARE(rowsOf(w.purchasesList), QStringList{QStringLiteral("new|1|1|已返")});
        QCOMPARE(w.pageLabel->text(), pageInfo(45, page, 3));
        // Still the one box from the click inside the wait: the first load ends without a report
        // of its own.
        QCOMPARE(shownBoxes(f->boxes), QStringList{networkFailureBox()});
        QVERIFY(w.purchasesLoading->isHidden());
    }
};

// Makes this file a test program of its own, with its own main() and QApplication.
QTEST_MAIN(PurchasesTest)
#include "tst_purchases.moc"
