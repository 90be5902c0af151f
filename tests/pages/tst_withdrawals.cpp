// The withdrawals page against the fake service: the history and the amount,
// the withdrawal with its two checks and its new row, the change of account,
// and a second withdrawal inside the first one's wait.
#include "protocol/replies.h"
#include "tests/pages/pagetest.h"

#include <QAccessible>
#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QTimer>

#include <ctime>

#include <memory>

using namespace quorrin;
using namespace quorrin::pagetest;

namespace {
// Drives the withdrawals page by its buttons against queued replies, then compares the requests
// sent, the boxes, the list rows, the label and withdrawable(). The amount links the tests: a load
// sets it, the amount check reads it, and a filed withdrawal puts it in the new row and then sets
// it to "0". A reply is queued before the click that asks for it, and a click returns only when
// its wait is over, so the checks can follow directly. Where the middle of a wait matters, the
// reply is held and an onRequest hook acts before releasing it.
QString amountLabel(const QString& amount)
{
    // The wording around the amount is fixed. Before the first good load the label reads "0" while
    // withdrawable() is still empty, so tests compare the two separately.
    return QStringLiteral("您当前可提款：") + amount + QStringLiteral("元，请输入您的支付宝帐号：");
}

// Expected after every reply that arrives, whether it says "ok", "error" or nothing; only a failed
// request shows another box.
const QString kFiled = QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的支付宝帐号，请注意查收！");
// The whole box, in the form of one shownBoxes() entry. The account a😀b@ệ😀.cn has three characters
// that cannot be sent but two different ones: each is named once, in order of first appearance,
// with its code point.
const QString kUnsendableAccount = QStringLiteral(
    "Form1|提示信息|支付宝帐号中有无法发送的字符：“😀”（U+1F600）、“ệ”（U+1EC7），请改用其它字符后再试。|warning");
// Expected for a loaded amount of "0" and also when no amount was loaded at all.
const QString kZeroAmount = QStringLiteral("您当前可提款金额为0元，需通过本软件购买淘宝商品后才可返款！");

// The new row's time in German formats, the locale withdrawal() sets: the
// short date and the long time without a zone.
QString localTime(const QDateTime& t)
{
    // The pattern is written out here instead of being asked of the locale, so a page that picked
    // another of the locale's formats would fail the comparison.
    return QLocale(QLocale::German, QLocale::Germany).toString(t, QStringLiteral("dd.MM.yy HH:mm:ss"));
}
}  // namespace

class WithdrawalsTest final : public PageTest {
    Q_OBJECT

private:
    // One history load from click to finished page. A held reply needs an onRequest hook, set
    // beforehand, that releases it during the click.
    void load(FakeService::Reply reply)
    {
        f->service.enqueue(std::move(reply));
        f->ui->historyRefreshButton->click();
    }
    // The expected target of a request that carries an account. The mail is inserted as given, so
    // callers pass it as it goes over the wire: "a b" as a%20b, but Chinese characters as their
    // raw code page bytes. The client code comes from the running session.
    QByteArray codeTarget(const char* action, const QByteArray& mail) const
    {
        return QByteArray("/softconn.aspx?action=") + action + "&mail=" + mail +
               "&code=" + f->window->session().clientCode().toLatin1();
    }

private slots:
    // The list never shows more than kMaxListRows rows; every record is
    // still read, so the amount after them is taken.
    void historyShowsAtMostTheLimit()
    {
        QByteArray reply;
        for (int i = 0; i < protocol::kMaxListRows; ++i)
            reply += "2026-01-01 00:00:00,1.00,1|";
        load(FakeService::ok(reply + "a,1,0|7"));
        QCOMPARE(f->ui->historyList->topLevelItemCount(), protocol::kMaxListRows);
        QCOMPARE(f->ui->historyList->topLevelItem(protocol::kMaxListRows - 1)->text(0),
                 QStringLiteral("2026-01-01 00:00:00"));
        QCOMPARE(f->ui->withdrawalsPage->withdrawable(), QStringLiteral("7"));
    }

    // A reply is a run of records, each closed by "|", with the amount after the last "|"; commas
    // part the fields. "2009-5-1 10:00,50,1|12.5" thus gives one row and the amount 12.5. The
    // expected rows join the three column texts with "|".
    void loads_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("amount");  // the label's and withdrawable()'s
        // The button follows the records, not the amount: "12.50 " without a record leaves it
        // disabled, while an amount of 2 with one record enables it.
        QTest::addColumn<bool>("changeButton");
        // True for each reply that is read to its end, even an empty one; a failed request leaves
        // it false.
        QTest::addColumn<bool>("loaded");
        QTest::addColumn<QStringList>("boxes");

        QTest::newRow("one record") << QByteArray("2009-5-1 10:00,50,1|12.5") << false
                                    << QStringList{QStringLiteral("2009-5-1 10:00|50|已返")} << "12.5" << true << true
                                    << QStringList();
        // The third field is compared as text with "1", without trimming or reading it as a
        // number: "01", "1 ", "2" and an empty field all count as not processed.
        QTest::newRow("only 1 is processed")
            << QByteArray("t,1,01|t,2,1 |t,3,2|t,4,|t,5,1|9") << false
            << QStringList{QStringLiteral("t|1|否"), QStringLiteral("t|2|否"), QStringLiteral("t|3|否"),
                           QStringLiteral("t|4|否"), QStringLiteral("t|5|已返")}
            << "9" << true << true << QStringList();
        QTest::newRow("fourth field ignored")
            << QByteArray("t,1,1,x|2") << false << QStringList{QStringLiteral("t|1|已返")} << "2" << true << true
            << QStringList();
        QTest::newRow("zero") << QByteArray("0") << false << QStringList() << "0" << false << true << QStringList();
        // An empty reply is a good load with an empty amount, so the label shows nothing between
        // its two parts. The failed row also has an empty amount, but there the label keeps its
        // "0" and the page does not count as loaded.
        QTest::newRow("empty") << QByteArray() << false << QStringList() << "" << false << true << QStringList();
        // The amount stays text throughout: neither the trailing zero nor the trailing blank is
        // lost.
        QTest::newRow("amount unchanged")
            << QByteArray("12.50 ") << false << QStringList() << "12.50 " << false << true << QStringList();
        QTest::newRow("markup is plain text")
            << QByteArray("<b>t</b>,1,0|<i>1</i>") << false << QStringList{QStringLiteral("<b>t</b>|1|否")}
            << "<i>1</i>" << true << true << QStringList();
        QTest::newRow("failed") << QByteArray() << true << QStringList() << QString() << false << false
                                << QStringList{networkFailureBox()};
    }
    void loads()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, fails);
        QFETCH(QStringList, rows);
        QFETCH(QString, amount);
        QFETCH(bool, changeButton);
        QFETCH(bool, loaded);
        QFETCH(QStringList, boxes);
        auto& w = *f->ui;
        load(fails ? serverError() : FakeService::ok(reply));

        // Exactly one request for each click, the failed one included: a failure is not followed
        // by a second try.
        QCOMPARE(targets(f->service),
                 QList<QByteArray>{"/softconn.aspx?action=gettxlist&code=" + w.session().clientCode().toLatin1()});
        QCOMPARE(shownBoxes(f->boxes), boxes);
        QCOMPARE(rowsOf(w.historyList), rows);
        QCOMPARE(w.withdrawalsPage->withdrawable(), amount);
        // A failed first load does not write the label, which still has the "0" it started with.
        QCOMPARE(w.amountLabel->text(), fails ? amountLabel(QStringLiteral("0")) : amountLabel(amount));
        // With the format left to Qt's guess, an amount such as <i>1</i> would be drawn as markup
        // and its tags would vanish from the screen.
        QCOMPARE(w.amountLabel->textFormat(), Qt::PlainText);
        QCOMPARE(w.changeAccountButton->isEnabled(), changeButton);
        QCOMPARE(w.withdrawalsPage->isLoaded(), loaded);
        // isHidden() tells the panel's own state; isVisible() would also be false merely because
        // the window is not on the screen.
        QVERIFY(w.historyLoading->isHidden());
    }

    // A screen reader tells the amount label, and the account edit named
    // after it, by the amount shown now: after a load, and after a
    // withdrawal sets it back to 0.
    void amountIsSpokenAsShown()
    {
        auto& w = *f->ui;
        w.window.show();
        const auto spoken = [](QWidget* control) {
            return QAccessible::queryAccessibleInterface(control)->text(QAccessible::Name);
        };
        const auto expectAmount = [&](const QString& amount) {
            QCOMPARE(spoken(w.amountLabel), amountLabel(amount));
            QCOMPARE(spoken(w.alipayEdit), QStringLiteral("您当前可提款：%1元，请输入您的支付宝帐号").arg(amount));
        };
        expectAmount(QStringLiteral("0"));
        load(FakeService::ok("t,5,1|31.01"));
        expectAmount(QStringLiteral("31.01"));

        w.alipayEdit->setText(QStringLiteral("a@b.cn"));
        f->service.enqueue(FakeService::ok("ok"));
        w.withdrawButton->click();
        expectAmount(QStringLiteral("0"));
    }

    // The button and the list's context menu both save the history shown as
    // CSV, asked in the main window under the page's file name.
    void exportsTheHistoryShown()
    {
        // The second record has a first field that a spreadsheet could take for a formula, and a
        // negative amount. The amount after the records, 12.5, is not part of the file.
        load(FakeService::ok("2026-03-01 10:00,50,1|@HYPERLINK(\"x\"),-1.5,0|12.5"));
        QTemporaryDir dir;
        f->saves.path = dir.filePath(QStringLiteral("button.csv"));
        f->ui->historyExportButton->click();
        // The field starting with "@" gets an apostrophe in front; since it contains quotes, these
        // are doubled and the whole is quoted. -1.5 starts with a sign but is a number and stays
        // bare.
        QCOMPARE(readFile(f->saves.path), QByteArray("\xEF\xBB\xBF"
                                                     "申请时间,提现金额,处理状态\r\n"
                                                     "2026-03-01 10:00,50,已返\r\n"
                                                     "\"'@HYPERLINK(\"\"x\"\")\",-1.5,否\r\n"));

        // The menu is opened on the list itself, so the window has to be exposed and the list's
        // tab in front first; the button's click() above needs neither.
        f->window->show();
        f->ui->tabs->setCurrentIndex(2);
        QVERIFY(QTest::qWaitForWindowExposed(f->window.get()));
        // A second path, so that the comparison below is between two saves and not of one file
        // with itself.
        f->saves.path = dir.filePath(QStringLiteral("menu.csv"));
        QVERIFY(chooseFromContextMenu(f->ui->historyList, QStringLiteral("导出为CSV文件…")));
        QCOMPARE(readFile(f->saves.path), readFile(dir.filePath(QStringLiteral("button.csv"))));

        QCOMPARE(f->saves.asked.size(), 2);
        for (const AskedSave& asked : f->saves.asked) {
            QCOMPARE(asked.owner, QStringLiteral("Form1"));
            QCOMPARE(asked.suggestedName, QStringLiteral("返款申请记录.csv"));
        }
        QVERIFY(f->boxes.boxes.isEmpty());
    }

    // A record of fewer than three fields stops the load in the general
    // error report; the panel stays shown and nothing after the rows is
    // written.
    void shortRecord_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<QStringList>("rows");
        // The index of the first absent field, counted from 0, which the report names: "x" has
        // only field 0, so 1 is missing; "t,1" has fields 0 and 1, so 2 is.
        QTest::addColumn<int>("missing");
        QTest::newRow("one field") << QByteArray("x|5") << QStringList{QStringLiteral("x||")} << 1;
        QTest::newRow("two fields") << QByteArray("t,1|5") << QStringList{QStringLiteral("t|1|")} << 2;
        // The rows already read stay, and so does the bad record's own row with the fields it has:
        // it is in the list before its fields are complete.
        QTest::newRow("after a good record")
            << QByteArray("t,1,1|x|5") << QStringList{QStringLiteral("t|1|已返"), QStringLiteral("x||")} << 1;
    }
    void shortRecord()
    {
        QFETCH(QByteArray, reply);
        QFETCH(QStringList, rows);
        QFETCH(int, missing);
        auto& w = *f->ui;
        load(FakeService::ok(reply));
        QCOMPARE(shownBoxes(f->boxes),
                 QStringList{errorReport(QStringLiteral("List index out of bounds (%1)").arg(missing))});
        QCOMPARE(rowsOf(w.historyList), rows);
        // The error leaves the load before the steps that follow the rows, so the panel, the
        // button, the loaded mark and the amount all stay as they were in mid-load.
        QVERIFY(!w.historyLoading->isHidden());
        QVERIFY(!w.changeAccountButton->isEnabled());
        QVERIFY(!w.withdrawalsPage->isLoaded());
        QCOMPARE(w.withdrawalsPage->withdrawable(), QString());
        QCOMPARE(w.amountLabel->text(), amountLabel(QStringLiteral("0")));

        // The stopped load does not block the page: the next good one runs to its end and hides
        // the panel again.
        load(FakeService::ok("3"));
        QVERIFY(w.historyLoading->isHidden());
    }

    // A load shows the history as the service has it: records shown before,
    // and the row a withdrawal added, are replaced, never repeated. A failed
    // load keeps what was shown.
    void refreshReplacesTheHistory()
    {
        auto& w = *f->ui;
        load(FakeService::ok("a,1,0|5"));
        // "a" is in both replies. Had the second load been added to the first, the list would hold
        // a, a, b.
        load(FakeService::ok("a,1,0|b,2,1|7"));
        QCOMPARE(rowsOf(w.historyList), (QStringList{QStringLiteral("a|1|否"), QStringLiteral("b|2|已返")}));
        QCOMPARE(w.withdrawalsPage->withdrawable(), QStringLiteral("7"));
        // The old rows survive a failure, so they may be cleared only once a good reply is there,
        // not when the button is clicked.
        load(serverError());
        QCOMPARE(w.historyList->topLevelItemCount(), 2);
        QCOMPARE(w.withdrawalsPage->withdrawable(), QStringLiteral("7"));
        QCOMPARE(w.amountLabel->text(), amountLabel(QStringLiteral("7")));

        w.alipayEdit->setText(QStringLiteral("a@b.cn"));
        // The amount 7 kept from before the failed load is still good for a withdrawal, whose own
        // row makes three.
        f->service.enqueue(FakeService::ok("ok"));
        w.withdrawButton->click();
        QCOMPARE(w.historyList->topLevelItemCount(), 3);
        // The service now lists that withdrawal itself, as "c". The row the page had added must
        // go, or the same withdrawal would be listed twice.
        load(FakeService::ok("c,7,0|a,1,0|b,2,1|0"));
        QCOMPARE(rowsOf(w.historyList),
                 (QStringList{QStringLiteral("c|7|否"), QStringLiteral("a|1|否"), QStringLiteral("b|2|已返")}));
        load(FakeService::ok("0"));
        QCOMPARE(w.historyList->topLevelItemCount(), 0);
    }

    // A new withdrawal's time: the user's short date and long time, with no
    // time zone, in the locale and zone the user has.
    void newRowTime_data()
    {
        QTest::addColumn<QLocale>("locale");
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QString>("format");  // how that locale writes it
        QTest::newRow("German, Shanghai") << QLocale(QLocale::German, QLocale::Germany) << QByteArray("Asia/Shanghai")
                                          << QStringLiteral("dd.MM.yy HH:mm:ss");
        QTest::newRow("US English, New York") << QLocale(QLocale::English, QLocale::UnitedStates)
                                              << QByteArray("America/New_York") << QStringLiteral("M/d/yy h:mm:ss AP");
        QTest::newRow("Chinese, Shanghai") << QLocale(QLocale::Chinese, QLocale::China) << QByteArray("Asia/Shanghai")
                                           << QStringLiteral("yyyy/M/d HH:mm:ss");
        QTest::newRow("Japanese, Tokyo") << QLocale(QLocale::Japanese, QLocale::Japan) << QByteArray("Asia/Tokyo")
                                         << QStringLiteral("yyyy/MM/dd H時mm分ss秒");
    }
    void newRowTime()
    {
        QFETCH(QLocale, locale);
        QFETCH(QByteArray, zone);
        QFETCH(QString, format);
        // The page writes the time in the default locale, so this has to come before the click.
        // The default holds for the whole process and outlasts this test, which is why
        // withdrawal() sets its own.
        QLocale::setDefault(locale);
#ifdef _WIN32
        // Windows takes the time zone from its own settings, not from TZ.
        zone = QTimeZone::systemTimeZoneId();
#else
        // qputenv() only changes the environment; tzset() makes the C library read TZ again, on
        // which the local time depends.
        qputenv("TZ", zone);
        tzset();
#endif
        auto& w = *f->ui;
        // Without an amount the withdrawal would be refused and there would be no new row to read.
        load(FakeService::ok("5"));
        w.alipayEdit->setText(QStringLiteral("a@b.cn"));
        f->service.enqueue(FakeService::ok("ok"));
        // Taken in UTC on both sides of the click, so the expected text depends only on the zone
        // and the pattern named in the data.
        const QDateTime before = QDateTime::currentDateTimeUtc();
        w.withdrawButton->click();
        const QDateTime after = QDateTime::currentDateTimeUtc();
        const QString shown = w.historyList->topLevelItem(0)->text(0);
        // Writes a UTC moment as the user would see it: 2026-01-01 12:00:00 UTC becomes "01.01.26
        // 20:00:00" for German in Shanghai and "1/1/26 7:00:00 AM" for US English in New York.
        const auto there = [&](const QDateTime& utc) {
            return locale.toString(utc.toTimeZone(QTimeZone(zone)), format);
        };
        // A second may pass during the click, so the text of either end is accepted.
        QVERIFY2(shown == there(before) || shown == there(after), qPrintable(shown));
    }

    // The withdrawal: the account check first, then the amount check, then
    // the request; any reply files it.
    void withdrawal_data()
    {
        QTest::addColumn<QString>("account");
        // Empty means that no load is made at all, so the page has no amount yet; it does not
        // stand for an empty reply.
        QTest::addColumn<QByteArray>("list");  // the load before, if any
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QByteArray>("mail");  // as sent; empty: nothing sent
        QTest::addColumn<QStringList>("boxes");

        const QStringList filed = {appBox(QStringLiteral("已经提交"), kFiled)};
        const QStringList noAccount = {
            appBox(QStringLiteral("请填写您的支付宝帐号"), QStringLiteral("请填写您的支付宝帐号，返款将直接打入"))};
        const QStringList zero = {appBox(QStringLiteral("无可提款金额"), kZeroAmount)};
        const QString unsendableAccount = kUnsendableAccount;

        QTest::newRow("filed") << "a@b.cn" << QByteArray("12.5") << QByteArray("ok") << false << QByteArray("a@b.cn")
                               << filed;
        QTest::newRow("refusal still files")
            << "a@b.cn" << QByteArray("12.5") << QByteArray("error") << false << QByteArray("a@b.cn") << filed;
        // The amount check compares text: only "0" or an empty amount is refused, so "0.00" goes
        // through.
        QTest::newRow("0.00 is not 0") << "a@b.cn" << QByteArray("0.00") << QByteArray() << false
                                       << QByteArray("a@b.cn") << filed;
        // Only an empty account is refused. Blanks are neither trimmed nor counted as empty, and
        // each goes out as %20.
        QTest::newRow("blank account") << "  " << QByteArray("5") << QByteArray() << false << QByteArray("%20%20")
                                       << filed;
        QTest::newRow("Chinese account") << QStringLiteral("张三") << QByteArray("5") << QByteArray() << false
                                         << QByteArray("\xD5\xC5\xC8\xFD") << filed;
        // Here both checks would refuse. Just the account's box appears, which proves that the
        // account is checked first.
        QTest::newRow("empty account first")
            << "" << QByteArray() << QByteArray() << false << QByteArray() << noAccount;
        QTest::newRow("empty account with amount")
            << "" << QByteArray("5") << QByteArray() << false << QByteArray() << noAccount;
        // The label already reads "0" here, but withdrawable() is empty; the check has to treat
        // both as nothing to withdraw.
        QTest::newRow("no amount loaded") << "a@b.cn" << QByteArray() << QByteArray() << false << QByteArray() << zero;
        QTest::newRow("zero amount") << "a@b.cn" << QByteArray("0") << QByteArray() << false << QByteArray() << zero;
        QTest::newRow("failed") << "a@b.cn" << QByteArray("12.5") << QByteArray() << true << QByteArray("a@b.cn")
                                << QStringList{networkFailureBox()};
        // Characters the code page lacks would go out as "?", to an account
        // the user did not type: refused, each named, before anything is sent.
        QTest::newRow("characters the code page lacks")
            << QStringLiteral("a😀b@ệ😀.cn") << QByteArray("12.5") << QByteArray() << false << QByteArray()
            << QStringList{unsendableAccount};
        // The euro sign goes out as the single byte 80 and 张 as D5 C5, so neither is refused.
        QTest::newRow("euro sign and Chinese are sendable")
            << QStringLiteral("€张") << QByteArray("5") << QByteArray() << false << QByteArray("\x80\xD5\xC5") << filed;
    }
    void withdrawal()
    {
        QFETCH(QString, account);
        QFETCH(QByteArray, list);
        QFETCH(QByteArray, reply);
        QFETCH(bool, fails);
        QFETCH(QByteArray, mail);
        QFETCH(QStringList, boxes);
        QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
        auto& w = *f->ui;
        // The record put in front of the amount gives the list a row, so the test can see that the
        // new one goes above it.
        if (!list.isEmpty())
            load(FakeService::ok("old,1,1|" + list));
        // The state after the load and before the click: a refused or failed withdrawal must leave
        // all of it as it is, and the count cuts the load out of the requests compared later.
        const int requestsBefore = static_cast<int>(f->service.requests().size());
        const QStringList rowsBefore = rowsOf(w.historyList);
        const QString amount = w.withdrawalsPage->withdrawable();
        const bool changeButton = w.changeAccountButton->isEnabled();
        const QString label = w.amountLabel->text();
        f->boxes.boxes.clear();

        w.alipayEdit->setText(account);
        // Queued for the refused cases too, where no request is made and the reply stays unused.
        f->service.enqueue(fails ? serverError() : FakeService::ok(reply));
        const QDateTime before = QDateTime::currentDateTime();
        w.withdrawButton->click();
        const QDateTime after = QDateTime::currentDateTime();

        QCOMPARE(shownBoxes(f->boxes), boxes);
        const QList<QByteArray> sent = targets(f->service).mid(requestsBefore);
        QCOMPARE(sent, mail.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{codeTarget("tixian", mail)});
        // Filed means sent and answered. "zero amount" has no mail, so nothing was sent; "failed"
        // has a mail but no good reply. Both must leave the page unchanged.
        const bool filed = !mail.isEmpty() && !fails;
        if (!filed) {
            QCOMPARE(rowsOf(w.historyList), rowsBefore);
            QCOMPARE(w.withdrawalsPage->withdrawable(), amount);
            QCOMPARE(w.changeAccountButton->isEnabled(), changeButton);
            QCOMPARE(w.amountLabel->text(), label);
            return;
        }
        QCOMPARE(w.historyList->topLevelItemCount(), rowsBefore.size() + 1);
        QCOMPARE(rowsOf(w.historyList).mid(1), rowsBefore);
        const QTreeWidgetItem* row = w.historyList->topLevelItem(0);
        // The row holds the amount from before the click, 12.5 for example, while withdrawable()
        // is "0" afterwards: the page has to use the amount before resetting it.
        QCOMPARE(row->text(1), amount);
        QCOMPARE(row->text(2), QStringLiteral("否"));
        // The time of the click, to the second the formats show.
        QVERIFY2(row->text(0) == localTime(before) || row->text(0) == localTime(after), qPrintable(row->text(0)));
        QCOMPARE(w.withdrawalsPage->withdrawable(), QStringLiteral("0"));
        QVERIFY(w.changeAccountButton->isEnabled());
        QCOMPARE(w.amountLabel->text(), amountLabel(QStringLiteral("0")));
    }

    // A filed withdrawal resets the amount, so the next one is refused
    // until a load brings a new amount.
    void twoWithdrawalsInARow()
    {
        auto& w = *f->ui;
        load(FakeService::ok("12.5"));
        w.alipayEdit->setText(QStringLiteral("a@b.cn"));
        f->service.enqueue(FakeService::ok(""));
        w.withdrawButton->click();
        // No reply is queued for this click, since the amount is already "0" and the check stops
        // it before a request.
        w.withdrawButton->click();
        QCOMPARE(shownBoxes(f->boxes), (QStringList{appBox(QStringLiteral("已经提交"), kFiled),
                                                    appBox(QStringLiteral("无可提款金额"), kZeroAmount)}));
        // The load and the first withdrawal; the refused one adds none.
        QCOMPARE(f->service.requests().size(), 2);
        QCOMPARE(w.historyList->topLevelItemCount(), 1);

        load(FakeService::ok("3"));
        f->service.enqueue(FakeService::ok(""));
        w.withdrawButton->click();
        // Two more than before, the new load and its withdrawal. The load also cleared the row of
        // the first withdrawal, so the top row is the one for 3.
        QCOMPARE(f->service.requests().size(), 4);
        QCOMPARE(w.historyList->topLevelItem(0)->text(1), QStringLiteral("3"));
    }

    // The account goes through the same emptiness and character checks as in a withdrawal, but the
    // amount plays no part and the box texts are different.
    void changeOfAccount_data()
    {
        QTest::addColumn<QString>("account");
        QTest::addColumn<bool>("fails");
        QTest::addColumn<QByteArray>("mail");  // as sent; empty: nothing sent
        QTest::addColumn<QStringList>("boxes");
        const QStringList changed = {appBox(
            QStringLiteral("已经提交"), QStringLiteral("您已成功修改了支付宝帐号，系统将打款到您新的支付宝帐号中！"))};
        QTest::newRow("changed") << "new@b.cn" << false << QByteArray("new@b.cn") << changed;
        QTest::newRow("blanks inside") << "a b" << false << QByteArray("a%20b") << changed;
        QTest::newRow("empty") << "" << false << QByteArray()
                               << QStringList{appBox(QStringLiteral("请填写您的支付宝帐号"),
                                                     QStringLiteral("请填写您要修改的支付宝帐号"))};
        QTest::newRow("failed") << "new@b.cn" << true << QByteArray("new@b.cn") << QStringList{networkFailureBox()};
        QTest::newRow("characters the code page lacks")
            << QStringLiteral("a😀b@ệ😀.cn") << false << QByteArray() << QStringList{kUnsendableAccount};
    }
    void changeOfAccount()
    {
        QFETCH(QString, account);
        QFETCH(bool, fails);
        QFETCH(QByteArray, mail);
        QFETCH(QStringList, boxes);
        auto& w = *f->ui;
        // The record is needed to enable the button: click() does nothing on a disabled one, and
        // no case would then show a box.
        load(FakeService::ok("t,1,0|8"));
        f->boxes.boxes.clear();
        w.alipayEdit->setText(account);
        // Even "refused" leads to the success box; the text of the reply does not matter, only
        // whether one came.
        f->service.enqueue(fails ? serverError() : FakeService::ok("refused"));
        w.changeAccountButton->click();
        QCOMPARE(shownBoxes(f->boxes), boxes);
        QCOMPARE(targets(f->service).mid(1),
                 mail.isEmpty() ? QList<QByteArray>() : QList<QByteArray>{codeTarget("editmail", mail)});
        // Success and failure alike leave the history and the amount alone: a new account is not a
        // withdrawal.
        QCOMPARE(w.historyList->topLevelItemCount(), 1);
        QCOMPARE(w.withdrawalsPage->withdrawable(), QStringLiteral("8"));
        QCOMPARE(w.amountLabel->text(), amountLabel(QStringLiteral("8")));
    }

    // The panel shows while the history loads; a second withdrawal inside
    // the first one's wait passes the amount check but files nothing.
    void duringTheWait()
    {
        auto& w = *f->ui;
        FakeService::Reply heldList = FakeService::ok("t,1,0|12.5");
        heldList.hold = true;
        bool panelShown = false;
        f->service.onRequest = [&](const QByteArray&) {
            // The hook only starts a zero timer, which fires from the event loop the page runs
            // while waiting. The panel is thus read in the middle of the load, and release() then
            // lets the click finish.
            QTimer::singleShot(0, &w.window, [&] {
                panelShown = !w.historyLoading->isHidden();
                f->service.release();
            });
        };
        load(heldList);
        QVERIFY(panelShown);
        QVERIFY(w.historyLoading->isHidden());

        FakeService::Reply heldFiling = FakeService::ok("");
        heldFiling.hold = true;
        QStringList boxesDuringWait;
        // Replaces the first hook, which would release the reply without trying a second
        // withdrawal.
        f->service.onRequest = [&](const QByteArray&) {
            QTimer::singleShot(0, &w.window, [&] {
                // The amount is still 12.5 here, as it is reset only after the reply, so this
                // inner click passes the check. It ends in the network failure box without a
                // request reaching the service.
                w.withdrawButton->click();
                boxesDuringWait = shownBoxes(f->boxes);
                f->service.release();
            });
        };
        w.alipayEdit->setText(QStringLiteral("a@b.cn"));
        f->service.enqueue(heldFiling);
        w.withdrawButton->click();

        QCOMPARE(boxesDuringWait, QStringList{networkFailureBox()});
        // The inner box comes first because the outer withdrawal files only after the release that
        // follows it.
        QCOMPARE(shownBoxes(f->boxes), (QStringList{networkFailureBox(), appBox(QStringLiteral("已经提交"), kFiled)}));
        QCOMPARE(targets(f->service).size(), 2);
        // The loaded record and a single new row: the inner click added none.
        QCOMPARE(w.historyList->topLevelItemCount(), 2);
        QCOMPARE(w.historyList->topLevelItem(0)->text(1), QStringLiteral("12.5"));
        QCOMPARE(w.withdrawalsPage->withdrawable(), QStringLiteral("0"));
    }
};

// Makes the QApplication that widgets need. The moc output included below uses the class, so it
// has to come after it.
QTEST_MAIN(WithdrawalsTest)
#include "tst_withdrawals.moc"
