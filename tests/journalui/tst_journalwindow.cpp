// The purchase journal through the window: an entry for each rebate link
// handed to the browser, the check against every page of the purchased-items
// list from the fake service (paging, progress, cancel, a failure halfway),
// the statuses and totals, a claim for an overdue entry, clearing, and an
// item address dropped on the window.
#include "journal/journalstore.h"
#include "journal/lookupkeeper.h"
#include "journal/regularcheck.h"
#include "journalui/journalfeature.h"
#include "journalui/journalwindow.h"
#include "journalui/regularchecknotice.h"
#include "journalui/orderdialog.h"
#include "journalui/pricehistoryview.h"
#include "journalui/savingschart.h"
#include "tests/pages/pagetest.h"
#include "tests/support/datafolder.h"

#include <QCheckBox>
#include <QClipboard>
#include <QSignalSpy>
#include <QDateEdit>
#include <QLineEdit>
#include <QListWidget>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QHeaderView>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <memory>

using namespace quorrin;
using namespace quorrin::pagetest;

namespace {

const QString kItem = QStringLiteral("http://item.taobao.com/item.htm?spm=a1&id=42");

// An entry as the lookup would have recorded it, `daysAgo` days old.
JournalEntry entry(const QString& name, const QString& ratio, const QString& saving, double daysAgo,
                   const QString& code)
{
    JournalEntry e;
    e.time = QDateTime::currentDateTimeUtc().addSecs(static_cast<qint64>(-daysAgo * 86400));
    e.itemAddress = kItem;
    e.name = name;
    e.price = QStringLiteral("10.00元");
    e.ratio = ratio;
    e.saving = saving;
    e.link = QStringLiteral("http://shop.test/") + name;
    e.clientCode = code;
    return e;
}

// A getlist reply: the records, then the total count.
QByteArray listReply(const QStringList& records, int total)
{
    QByteArray body;
    for (const QString& record : records)
        body += record.toUtf8() + '|';
    return body + QByteArray::number(total);
}

// `n` records that match no entry.
QStringList others(int n)
{
    QStringList out;
    for (int i = 0; i < n; ++i)
        out << QStringLiteral("other %1,1%,0.10,0").arg(i);
    return out;
}

// The expected credit column for a day that has passed or comes, seen today.
QString expectedColumn(const QDate& day)
{
    const qint64 left = QDate::currentDate().daysTo(day);
    return day.toString(QStringLiteral("yyyy-MM-dd")) + (left == 0  ? QStringLiteral("（今天）")
                                                         : left > 0 ? QStringLiteral("（还剩%1天）").arg(left)
                                                                    : QStringLiteral("（已逾期%1天）").arg(-left));
}

// How the window shows a time: in the zone of the machine.
QString localTimeOf(const QDateTime& utc)
{
    return utc.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

}  // namespace

class JournalWindowTest final : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> data;
    std::unique_ptr<WindowFixture> f;

    QString code() const { return f->window->session().clientCode(); }

    // Entries put into the journal before the window opens it.
    void keep(const QList<JournalEntry>& entries)
    {
        JournalStore store(JournalStore::defaultPath());
        QVERIFY(store.open().usable);
        for (JournalEntry e : entries)
            QVERIFY(store.add(e));
    }

    JournalWindow* openJournal()
    {
        clickLink(control<ClickLabel>(f->window.get(), "lbljournal"));
        return f->window->findChild<JournalWindow*>(QStringLiteral("frmjournal"));
    }

    // Each row's texts joined by "|", newest first.
    static QStringList rows(JournalWindow* journal)
    {
        return rowsOf(control<QTreeView>(journal, "JournalList")->model());
    }
    static QString statusColumn(JournalWindow* journal, int row)
    {
        return control<QTreeView>(journal, "JournalList")->model()->index(row, 4).data().toString();
    }
    QList<QByteArray> pagesAsked() const
    {
        QList<QByteArray> pages;
        for (const QByteArray& target : targets(f->service))
            pages.append(target.mid(target.lastIndexOf('=') + 1));
        return pages;
    }

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Quorrin")); }
    void init()
    {
        data = std::make_unique<QTemporaryDir>();
        setDataFolder(data->path());
        f = std::make_unique<WindowFixture>();
    }
    void cleanup()
    {
        f.reset();
        data.reset();
        QVERIFY(noWindowsLeft());
    }

    // A purchase is kept when its link reaches the user, and only then: a
    // browser took it, or it was copied from the box that offered it.
    void recordsWhenTheLinkReachesTheUser_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("canOpen");
        QTest::addColumn<bool>("failsLater");
        QTest::addColumn<bool>("copies");
        QTest::addColumn<bool>("kept");
        const QString link = QStringLiteral("http://shop.test/l?e=1");
        QTest::newRow("browser took it") << link << true << false << false << true;
        QTest::newRow("no opener") << link << false << false << false << false;
        QTest::newRow("no opener, copied") << link << false << false << true << true;
        QTest::newRow("opener failed") << link << true << true << false << false;
        QTest::newRow("opener failed, copied") << link << true << true << true << true;
        QTest::newRow("refused link") << QStringLiteral("file:///x") << true << false << false << false;
        QTest::newRow("refused link, copied") << QStringLiteral("file:///x") << true << false << true << true;
    }
    void recordsWhenTheLinkReachesTheUser()
    {
        QFETCH(QString, link);
        QFETCH(bool, canOpen);
        QFETCH(bool, failsLater);
        QFETCH(bool, copies);
        QFETCH(bool, kept);
        MainWindowControls& w = *f->ui;
        f->service.enqueue(FakeService::ok("手机," + link.toUtf8() + ",12.50,5,0.63"));
        w.addressEdit->setText(kItem);
        w.lookupButton->click();
        f->browser.canOpen = canOpen;
        f->browser.failsLater = failsLater;
        f->boxes.copies = copies;
        w.purchaseButton->click();
        const bool boxExpected = !canOpen || failsLater || link.startsWith(u'f');
        QTRY_COMPARE_WITH_TIMEOUT(f->boxes.boxes.size(), boxExpected ? 1 : 0, 5000);
        f->boxes.boxes.clear();

        JournalWindow* journal = openJournal();
        QVERIFY(journal);
        QCOMPARE(journal->entries().size(), kept ? 1 : 0);
        if (kept)
            QCOMPARE(journal->entries()[0].link, link);
        QVERIFY(f->boxes.boxes.isEmpty());
    }

    // Each hand-over of a purchase link is one entry, with what the lookup
    // showed; a link no browser took is none.
    void recordsEachHandOver()
    {
        MainWindowControls& w = *f->ui;
        f->service.enqueue(FakeService::ok("手机,http://shop.test/l?e=1,12.50,5,0.63"));
        w.addressEdit->setText(QStringLiteral("  ") + kItem + QStringLiteral("\n"));
        w.lookupButton->click();
        w.purchaseButton->click();
        w.purchaseButton->click();
        f->browser.canOpen = false;
        w.purchaseButton->click();
        f->boxes.boxes.clear();

        JournalWindow* journal = openJournal();
        QVERIFY(journal);
        QVERIFY(journal->isVisible());
        QCOMPARE(journal->windowTitle(), QStringLiteral("购买记录"));
        QCOMPARE(journal->entries().size(), 2);
        const JournalEntry& e = journal->entries()[0];
        QCOMPARE(e.itemAddress, kItem);
        QCOMPARE(e.name, QStringLiteral("手机"));
        QCOMPARE(e.price, QStringLiteral("12.50元"));
        QCOMPARE(e.ratio, QStringLiteral("5%"));
        QCOMPARE(e.saving, QStringLiteral("0.63元"));
        QCOMPARE(e.link, QStringLiteral("http://shop.test/l?e=1"));
        QCOMPARE(e.clientCode, code());
        QVERIFY(qAbs(e.time.secsTo(QDateTime::currentDateTimeUtc())) < 60);
        QCOMPARE(statusColumn(journal, 0), QStringLiteral("等待记入"));
        QCOMPARE(control<QLabel>(journal, "JournalTotals")->text(),
                 QStringLiteral("已记入：0.00元　　等待记入：1.26元　　逾期未记入：0.00元"));
        // Opening the window, and the journal, sent nothing.
        QCOMPARE(f->service.requests().size(), 1);
        QVERIFY(f->boxes.boxes.isEmpty());
    }

    // The check reads every page, shows its progress, and marks each entry
    // that a record matches (name and ratio, each record once, oldest first).
    void checkReadsEveryPage()
    {
        keep({entry(QStringLiteral("A"), QStringLiteral("5%"), QStringLiteral("0.63元"), 3, code()),
              entry(QStringLiteral("A"), QStringLiteral("5%"), QStringLiteral("0.50元"), 2, code()),
              entry(QStringLiteral("B"), QStringLiteral("8%"), QStringLiteral("1.00元"), 1, code())});
        JournalWindow* journal = openJournal();
        QCOMPARE(journal->entries().size(), 3);
        auto* chart = control<SavingsChart>(journal, "SavingsChart");
        QCOMPARE(chart->heading(), QStringLiteral("近12个月：预计返款2.13元，已记入0.00元"));

        f->service.enqueue(FakeService::ok(listReply(others(20), 45)));
        f->service.enqueue(FakeService::ok(listReply(QStringList{"A,5%,0.63,1"} + others(19), 45)));
        f->service.enqueue(FakeService::ok(listReply(QStringList{"B,7%,1.00,0"} + others(4), 45)));
        QList<int> progress;
        f->service.onRequest = [&](const QByteArray&) {
            progress.append(control<QProgressBar>(journal, "CheckProgress")->value());
        };
        control<QPushButton>(journal, "CheckButton")->click();

        QCOMPARE(pagesAsked(), (QList<QByteArray>{"1", "2", "3"}));
        QCOMPARE(progress, (QList<int>{0, 1, 2}));
        auto* bar = control<QProgressBar>(journal, "CheckProgress");
        QCOMPARE(bar->value(), 3);
        QCOMPARE(bar->maximum(), 3);
        // Newest first: B (ratio differs), the newer A (the only A record
        // went to the older), the older A.
        QCOMPARE(statusColumn(journal, 0), QStringLiteral("等待记入"));
        QCOMPARE(statusColumn(journal, 1), QStringLiteral("等待记入"));
        QCOMPARE(statusColumn(journal, 2), QStringLiteral("已记入"));
        QCOMPARE(control<QLabel>(journal, "JournalTotals")->text(),
                 QStringLiteral("已记入：0.63元　　等待记入：1.50元　　逾期未记入：0.00元"));
        QCOMPARE(control<QLabel>(journal, "CheckStatus")->text(),
                 QStringLiteral("核对完成：共读取3页、45条返款记录。"));
        // The chart follows the check.
        QCOMPARE(chart->heading(), QStringLiteral("近12个月：预计返款2.13元，已记入0.63元"));
        QCOMPARE(chart->savings().months.size(), 12);
        QVERIFY(f->boxes.boxes.isEmpty());
        QVERIFY(control<QPushButton>(journal, "CheckButton")->isEnabled());

        // The statuses were kept: a new window on the same journal shows them.
        f->window.reset();
        f->window = std::make_unique<MainWindow>(f->registry.factory());
        QCOMPARE(statusColumn(openJournal(), 2), QStringLiteral("已记入"));
    }

    // Cancel stops after the page it waits for; a page that fails, or does
    // not read, ends the check. Either way the statuses stay as they were
    // and the window says so.
    void interruptedCheckKeepsStatuses_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QStringList>("boxes");
        QTest::newRow("cancelled") << "cancel" << QStringLiteral("核对已取消，各条记录的状态保持不变。")
                                   << QStringList();
        QTest::newRow("failed") << "fail" << QStringLiteral("核对未完成，各条记录的状态保持不变。")
                                << QStringList{QStringLiteral(
                                       "frmjournal|提示信息|核对未完成：读取返款记录第2页时网络连接失败，"
                                       "各条记录的状态保持不变。|warning")};
        QTest::newRow("unreadable") << "short" << QStringLiteral("核对未完成，各条记录的状态保持不变。")
                                    << QStringList{
                                           QStringLiteral("frmjournal|提示信息|核对未完成：返款记录第2页无法读取，"
                                                          "各条记录的状态保持不变。|warning")};
    }
    void interruptedCheckKeepsStatuses()
    {
        QFETCH(QString, how);
        QFETCH(QString, status);
        QFETCH(QStringList, boxes);
        keep({entry(QStringLiteral("A"), QStringLiteral("5%"), QStringLiteral("0.63元"), 2, code()),
              entry(QStringLiteral("B"), QStringLiteral("5%"), QStringLiteral("0.37元"), 1, code())});
        JournalWindow* journal = openJournal();
        auto* checkButton = control<QPushButton>(journal, "CheckButton");
        // A first check credits A.
        f->service.enqueue(FakeService::ok(listReply({"A,5%,0.63,1"}, 1)));
        checkButton->click();
        QCOMPARE(statusColumn(journal, 1), QStringLiteral("已记入"));

        // The second would credit B and not A, had it run to its end.
        f->service.enqueue(FakeService::ok(listReply(QStringList{"B,5%,0.37,0"} + others(19), 25)));
        if (how == "cancel") {
            FakeService::Reply held = FakeService::ok(listReply(others(5), 25));
            held.hold = true;
            f->service.enqueue(held);
            f->service.onRequest = [&](const QByteArray& request) {
                if (!targetOf(request).endsWith("page=2"))
                    return;
                QTimer::singleShot(0, journal, [&] {
                    control<QPushButton>(journal, "CancelButton")->click();
                    f->service.release();
                });
            };
        } else {
            f->service.enqueue(how == "fail" ? serverError() : FakeService::ok("x|25"));
        }
        checkButton->click();

        QCOMPARE(pagesAsked(), (QList<QByteArray>{"1", "1", "2"}));
        QCOMPARE(statusColumn(journal, 0), QStringLiteral("等待记入"));
        QCOMPARE(statusColumn(journal, 1), QStringLiteral("已记入"));
        QCOMPARE(control<QLabel>(journal, "CheckStatus")->text(), status);
        QCOMPARE(shownBoxes(f->boxes), boxes);
        QVERIFY(checkButton->isEnabled());
        QVERIFY(!control<QPushButton>(journal, "CancelButton")->isEnabled());
    }

    // The main window, and with it the journal's window and the channel,
    // destroyed while the check waits for a page: the check ends there and
    // touches nothing of the window, asks for no further page and shows no
    // box.
    void windowDestroyedDuringTheCheck()
    {
        keep({entry(QStringLiteral("A"), QStringLiteral("5%"), QStringLiteral("0.63元"), 1, code())});
        JournalWindow* journal = openJournal();
        const QPointer<JournalWindow> alive(journal);
        f->service.enqueue(FakeService::ok(listReply(others(20), 45)));
        FakeService::Reply held = FakeService::ok(listReply(others(20), 45));
        held.hold = true;
        f->service.enqueue(held);
        f->service.onRequest = [this](const QByteArray& request) {
            if (targetOf(request).endsWith("page=2"))
                QTimer::singleShot(0, [this] { f->window.reset(); });
        };
        control<QPushButton>(journal, "CheckButton")->click();

        QVERIFY(!f->window);
        QVERIFY(!alive);
        QCOMPARE(pagesAsked(), (QList<QByteArray>{"1", "2"}));
        QVERIFY(f->boxes.boxes.isEmpty());
    }

    // Waiting past the set days is overdue; an overdue entry can be claimed:
    // its details go to the clipboard and the feedback page opens.
    void overdueEntryIsClaimed()
    {
        keep({entry(QStringLiteral("旧宝贝"), QStringLiteral("5%"), QStringLiteral("2.00元"), 16, code()),
              entry(QStringLiteral("新宝贝"), QStringLiteral("5%"), QStringLiteral("1.00元"), 1, code())});
        JournalWindow* journal = openJournal();
        QCOMPARE(statusColumn(journal, 1), QStringLiteral("逾期未记入"));
        QCOMPARE(control<QLabel>(journal, "JournalTotals")->text(),
                 QStringLiteral("已记入：0.00元　　等待记入：1.00元　　逾期未记入：2.00元"));
        auto* list = control<QTreeView>(journal, "JournalList");
        auto* claim = control<QPushButton>(journal, "ClaimButton");
        list->setCurrentIndex(list->model()->index(0, 0));
        QVERIFY(!claim->isEnabled());
        list->setCurrentIndex(list->model()->index(1, 0));
        QVERIFY(claim->isEnabled());
        claim->click();
        const QString details = QGuiApplication::clipboard()->text();
        for (const QString& part : {QStringLiteral("宝贝名称：旧宝贝"), QStringLiteral("预计返款：2.00元"),
                                    QStringLiteral("宝贝地址：") + kItem, QStringLiteral("客户端编号：") + code(),
                                    QStringLiteral("返款链接：http://shop.test/旧宝贝")})
            QVERIFY2(details.contains(part), qPrintable(details));
        QCOMPARE(f->browser.opened, QList<QString>{f->service.root() + QStringLiteral("/ly.aspx")});

        // More days to wait: no longer overdue.
        control<QSpinBox>(journal, "OverdueDays")->setValue(20);
        QCOMPARE(statusColumn(journal, 1), QStringLiteral("等待记入"));
        QVERIFY(!claim->isEnabled());
        QCOMPARE(f->service.requests().size(), 0);
    }

    // With no browser, the claim's box (the real one) says the details are
    // in the clipboard and shows the feedback page's address; nothing in it
    // puts anything else on the clipboard, so the details stay there.
    void claimWithoutBrowserKeepsTheDetails()
    {
        keep({entry(QStringLiteral("旧宝贝"), QStringLiteral("5%"), QStringLiteral("2.00元"), 16, code())});
        JournalWindow* journal = openJournal();
        auto* list = control<QTreeView>(journal, "JournalList");
        list->setCurrentIndex(list->model()->index(0, 0));
        f->browser.canOpen = false;
        setMessageBoxes(nullptr);
        const auto recorderBack = qScopeGuard([this] { setMessageBoxes(&f->boxes); });
        QString shown;
        QStringList buttons;
        whenModal([&](QWidget* box) {
            for (const QLabel* label : box->findChildren<QLabel*>())
                shown += label->text();
            for (const QTextEdit* field : box->findChildren<QTextEdit*>())
                shown += field->toPlainText();
            for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
                buttons << button->text();
            // The user clicks what the box offers besides OK, as one would to
            // get the address.
            for (QAbstractButton* button : box->findChildren<QAbstractButton*>())
                if (button->text() == QStringLiteral("复制地址"))
                    return button->click();
            box->findChildren<QAbstractButton*>().constFirst()->click();
        });
        control<QPushButton>(journal, "ClaimButton")->click();
        QVERIFY2(QGuiApplication::clipboard()->text().contains(QStringLiteral("宝贝名称：旧宝贝")),
                 qPrintable(QGuiApplication::clipboard()->text()));
        QCOMPARE(buttons.size(), 1);
        QVERIFY2(shown.contains(QStringLiteral("这条记录的详情已复制到剪贴板")), qPrintable(shown));
        QVERIFY2(shown.contains(f->service.root() + QStringLiteral("/ly.aspx")), qPrintable(shown));
        QCOMPARE(f->browser.opened, QList<QString>{f->service.root() + QStringLiteral("/ly.aspx")});
    }

    // An order is typed, or pasted with the text around it: one number in
    // the text is taken, several are offered to choose from, the text's date
    // is the order's day. A number that is no order number is refused in the
    // dialog. The order shows in its columns, counts for the expected day,
    // is kept, and leads the claim.
    void ordersAreEnteredAndPasted()
    {
        keep({entry(QStringLiteral("旧宝贝"), QStringLiteral("5%"), QStringLiteral("2.00元"), 30, code())});
        JournalWindow* journal = openJournal();
        auto* list = control<QTreeView>(journal, "JournalList");
        auto* orderButton = control<QPushButton>(journal, "OrderButton");
        QVERIFY(!orderButton->isEnabled());
        list->setCurrentIndex(list->model()->index(0, 0));
        QVERIFY(orderButton->isEnabled());

        const QDate ordered = QDate::currentDate().addDays(-5);
        QStringList seen;
        bool accepted = false;
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<OrderDialog*>(modal);
            QVERIFY(dialog);
            QCOMPARE(dialog->windowTitle(), QStringLiteral("填写订单号"));
            auto* number = control<QLineEdit>(dialog, "OrderNumberEdit");
            auto* choices = control<QListWidget>(dialog, "OrderChoices");
            auto* hint = control<QLabel>(dialog, "OrderHint");
            auto* ok = control<QPushButton>(dialog, "OrderOkButton");
            // Typed wrong: refused, the dialog stays.
            QTest::keyClicks(number, QStringLiteral("12345"));
            ok->click();
            QVERIFY(dialog->isVisible());
            seen << hint->text();
            // Pasted into the field: the one number in it is taken.
            number->clear();
            QGuiApplication::clipboard()->setText(QStringLiteral("订单号：320145886601234567\n成交时间：") +
                                                  ordered.toString(QStringLiteral("yyyy-MM-dd")) +
                                                  QStringLiteral(" 10:23:45\n电话：13800138000"));
            number->setFocus();
            QTest::keyClick(number, Qt::Key_V, Qt::ControlModifier);
            seen << number->text();
            QCOMPARE(control<QDateEdit>(dialog, "OrderDateEdit")->date(), ordered);
            // Two orders in the clipboard: the user chooses.
            QGuiApplication::clipboard()->setText(
                QStringLiteral("订单 320145886601234567，另一订单 3201458866012345678"));
            control<QPushButton>(dialog, "OrderPasteButton")->click();
            QVERIFY(choices->isVisible());
            QCOMPARE(choices->count(), 2);
            seen << number->text() << hint->text();
            choices->setCurrentRow(1);
            seen << number->text();
            ok->click();
            accepted = !dialog->isVisible();
        });
        orderButton->click();
        QVERIFY(accepted);
        QCOMPARE(seen, (QStringList{QStringLiteral("订单号应为15到20位数字。"), "320145886601234567", QString(),
                                    QStringLiteral("粘贴的内容中有2个订单号，请选择这件宝贝的订单号。"),
                                    "3201458866012345678"}));

        // Shown, counted from the order's day (no longer overdue), and kept.
        const auto cell = [list](int column) { return list->model()->index(0, column).data().toString(); };
        QCOMPARE(cell(5), QStringLiteral("3201458866012345678"));
        QCOMPARE(cell(6), ordered.toString(QStringLiteral("yyyy-MM-dd")));
        QCOMPARE(cell(7), expectedColumn(ordered.addDays(15)));
        QCOMPARE(statusColumn(journal, 0), QStringLiteral("等待记入"));
        JournalStore store(JournalStore::defaultPath());
        QVERIFY(store.open().usable);
        QCOMPARE(store.entries()->at(0).orderNumber, QStringLiteral("3201458866012345678"));
        QCOMPARE(store.entries()->at(0).orderDate, ordered);

        // Overdue again with fewer days; the claim leads with the order.
        control<QSpinBox>(journal, "OverdueDays")->setValue(3);
        QCOMPARE(statusColumn(journal, 0), QStringLiteral("逾期未记入"));
        list->setCurrentIndex(list->model()->index(0, 0));
        control<QPushButton>(journal, "ClaimButton")->click();
        const QString details = QGuiApplication::clipboard()->text();
        QVERIFY2(details.startsWith(QStringLiteral("订单号：3201458866012345678\n下单日期：") +
                                    ordered.toString(QStringLiteral("yyyy-MM-dd")) + u'\n'),
                 qPrintable(details));
        QCOMPARE(f->service.requests().size(), 0);
    }

    // The order's day can be neither before the purchase (the order follows
    // the rebate link) nor still to come: such a day, pasted, is refused on
    // 确定 with the reason, and nothing is kept; the purchase's day and today
    // are taken.
    void orderDayIsChecked_data()
    {
        QTest::addColumn<QDate>("purchased");
        QTest::addColumn<QDate>("ordered");
        QTest::addColumn<QString>("refusal");
        const QDate today = QDate::currentDate();
        QTest::newRow("two months before the purchase")
            << QDate(2027, 1, 3) << QDate(2026, 11, 1)
            << QStringLiteral(
                   "下单日期（2026-11-01）早于这件宝贝的购买日期（2027-01-03）：订单是打开返款链接之后下的，"
                   "请检查下单日期。");
        QTest::newRow("a day before the purchase")
            << today.addDays(-10) << today.addDays(-11)
            << QStringLiteral(
                   "下单日期（%1）早于这件宝贝的购买日期（%2）：订单是打开返款链接之后下的，请检查下单日期。")
                   .arg(today.addDays(-11).toString(Qt::ISODate), today.addDays(-10).toString(Qt::ISODate));
        QTest::newRow("tomorrow") << today.addDays(-10) << today.addDays(1)
                                  << QStringLiteral("下单日期（%1）晚于今天（%2），请检查下单日期。")
                                         .arg(today.addDays(1).toString(Qt::ISODate), today.toString(Qt::ISODate));
        QTest::newRow("the purchase's day") << today.addDays(-10) << today.addDays(-10) << QString();
        QTest::newRow("today") << today.addDays(-10) << today << QString();
    }

    void orderDayIsChecked()
    {
        QFETCH(QDate, purchased);
        QFETCH(QDate, ordered);
        QFETCH(QString, refusal);
        JournalEntry bought = entry(QStringLiteral("宝贝"), QStringLiteral("5%"), QStringLiteral("1.00元"), 0, code());
        bought.time = QDateTime(purchased, QTime(12, 0)).toUTC();
        keep({bought});
        JournalWindow* journal = openJournal();
        auto* list = control<QTreeView>(journal, "JournalList");
        list->setCurrentIndex(list->model()->index(0, 0));
        QStringList hints;
        bool closedByOk = false;
        whenModal([&](QWidget* dialog) {
            QGuiApplication::clipboard()->setText(QStringLiteral("订单号：3201458866012345678\n成交时间：") +
                                                  ordered.toString(Qt::ISODate) + QStringLiteral(" 10:23:45"));
            control<QPushButton>(dialog, "OrderPasteButton")->click();
            auto* hint = control<QLabel>(dialog, "OrderHint");
            hints << hint->text();
            control<QPushButton>(dialog, "OrderOkButton")->click();
            closedByOk = !dialog->isVisible();
            if (!closedByOk) {
                hints << hint->text();
                control<QPushButton>(dialog, "OrderCancelButton")->click();
            }
        });
        control<QPushButton>(journal, "OrderButton")->click();
        JournalStore store(JournalStore::defaultPath());
        QVERIFY(store.open().usable);
        const JournalEntry kept = store.entries()->at(0);
        if (refusal.isEmpty()) {
            QVERIFY(closedByOk);
            QCOMPARE(hints, QStringList{QStringLiteral("已找到订单号和下单日期。")});
            QCOMPARE(kept.orderNumber, QStringLiteral("3201458866012345678"));
            QCOMPARE(kept.orderDate, ordered);
        } else {
            QVERIFY(!closedByOk);
            QCOMPARE(hints, (QStringList{refusal, refusal}));
            QCOMPARE(kept.orderNumber, QString());
            QVERIFY(!kept.orderDate.isValid());
            QCOMPARE(list->model()->index(0, 5).data().toString(), QString());
        }
    }

    // The journal window opens over the main window's middle, within the
    // available area of its screen: next to a main window near an edge too,
    // with 核对返款 in reach. Where the main window stands, as the share of
    // the room it leaves on each axis (0: against the left or top edge).
    void opensWithinTheScreen_data()
    {
        QTest::addColumn<double>("across");
        QTest::addColumn<double>("down");
        QTest::newRow("near the left edge") << 0.0 << 0.3;
        QTest::newRow("near the right edge") << 1.0 << 0.3;
        QTest::newRow("near the top left corner") << 0.0 << 0.0;
        QTest::newRow("near the bottom right corner") << 1.0 << 1.0;
        QTest::newRow("in the middle") << 0.5 << 0.5;
    }

    void opensWithinTheScreen()
    {
        QFETCH(double, across);
        QFETCH(double, down);
        MainWindow& main = *f->window;
        main.show();
        QVERIFY(QTest::qWaitForWindowExposed(&main));
        const QRect room = main.screen()->availableGeometry();
        const QSize frame = main.frameGeometry().size();
        main.move(room.left() + static_cast<int>(across * std::max(0, room.width() - frame.width())),
                  room.top() + static_cast<int>(down * std::max(0, room.height() - frame.height())));
        JournalWindow* journal = openJournal();
        QVERIFY(QTest::qWaitForWindowExposed(journal));
        QVERIFY2(room.contains(journal->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4 in %5,%6 %7x%8")
                                                                         .arg(journal->frameGeometry().x())
                                                                         .arg(journal->frameGeometry().y())
                                                                         .arg(journal->frameGeometry().width())
                                                                         .arg(journal->frameGeometry().height())
                                                                         .arg(room.x())
                                                                         .arg(room.y())
                                                                         .arg(room.width())
                                                                         .arg(room.height())));
        auto* check = control<QPushButton>(journal, "CheckButton");
        QVERIFY(room.contains(QRect(check->mapToGlobal(QPoint(0, 0)), check->size())));
        // Where it fits, it stands over the main window's middle.
        const QPoint offset = journal->frameGeometry().center() - main.frameGeometry().center();
        if (across == 0.5 && down == 0.5)
            QVERIFY(std::abs(offset.x()) <= 1 && std::abs(offset.y()) <= 1);
        journal->close();
        main.close();
    }

    // Without an order the claim says so, and counts from the purchase.
    void claimWithoutOrder()
    {
        JournalEntry e = entry(QStringLiteral("A"), QStringLiteral("5%"), QStringLiteral("1.00元"), 1, code());
        QCOMPARE(claimText(e).section(u'\n', 0, 1), QStringLiteral("订单号：未填写\n下单日期：未填写"));
        keep({e});
        JournalWindow* journal = openJournal();
        const QDate purchased = e.time.toLocalTime().date();
        QCOMPARE(control<QTreeView>(journal, "JournalList")->model()->index(0, 7).data().toString(),
                 expectedColumn(purchased.addDays(15)));
    }

    // The overdue days are kept in the journal between runs; overdue rows
    // are marked, and lose the mark when no longer overdue.
    void overdueDaysKeptAndRowsMarked()
    {
        keep({entry(QStringLiteral("旧"), QStringLiteral("5%"), QStringLiteral("1.00元"), 10, code()),
              entry(QStringLiteral("新"), QStringLiteral("5%"), QStringLiteral("1.00元"), 1, code())});
        JournalWindow* journal = openJournal();
        auto* list = control<QTreeView>(journal, "JournalList");
        const auto marked = [&list](int row) {
            return list->model()->index(row, 1).data(Qt::BackgroundRole).value<QBrush>().style() != Qt::NoBrush;
        };
        QVERIFY(!marked(0));
        QVERIFY(!marked(1));
        control<QSpinBox>(journal, "OverdueDays")->setValue(7);
        QCOMPARE(statusColumn(journal, 1), QStringLiteral("逾期未记入"));
        QVERIFY(!marked(0));
        QVERIFY(marked(1));

        f->window.reset();
        f->window = std::make_unique<MainWindow>(f->registry.factory());
        journal = openJournal();
        list = control<QTreeView>(journal, "JournalList");
        QCOMPARE(control<QSpinBox>(journal, "OverdueDays")->value(), 7);
        QVERIFY(marked(1));
        control<QSpinBox>(journal, "OverdueDays")->setValue(15);
        QVERIFY(!marked(1));
        // Never in the settings key, which holds its two values.
        for (const auto& values : f->registry.keys)
            for (const QString& name : values.keys())
                QVERIFY2(name == "alipay" || name == "rndcode", qPrintable(name));
    }

    // The name is the widest column in a window of its width, and widens
    // with the window.
    void nameColumnIsWidest()
    {
        keep({entry(QStringLiteral("A"), QStringLiteral("5%"), QStringLiteral("1.00元"), 1, code())});
        JournalWindow* journal = openJournal();
        QVERIFY(QTest::qWaitForWindowExposed(journal));
        auto* list = control<QTreeView>(journal, "JournalList");
        const auto widest = [list] {
            for (int c = 0; c < list->model()->columnCount(); ++c)
                if (c != 1 && list->columnWidth(c) >= list->columnWidth(1))
                    return false;
            return true;
        };
        // As on a wide screen (the offscreen one is 800 wide, which the
        // window is kept inside).
        QVERIFY(journal->width() <= journal->screen()->availableGeometry().width());
        journal->resize(1400, journal->height());
        QTRY_VERIFY(widest());
        const int before = list->columnWidth(1);
        journal->resize(journal->width() + 200, journal->height());
        QTRY_VERIFY(list->columnWidth(1) >= before + 150);
        QVERIFY(widest());
    }

    // An entry another running client added shows when the window is
    // activated; nothing is read again when nothing changed.
    void showsOtherClientsEntryOnActivation()
    {
        keep({entry(QStringLiteral("A"), QStringLiteral("5%"), QStringLiteral("1.00元"), 1, code())});
        JournalWindow* journal = openJournal();
        QCOMPARE(journal->entries().size(), 1);
        JournalStore other(JournalStore::defaultPath());
        QVERIFY(other.open().usable);
        JournalEntry added = entry(QStringLiteral("B"), QStringLiteral("5%"), QStringLiteral("1.00元"), 0, code());
        QVERIFY(other.add(added));
        QCOMPARE(journal->entries().size(), 1);
        QEvent activate(QEvent::WindowActivate);
        QCoreApplication::sendEvent(journal, &activate);
        QCOMPARE(journal->entries().size(), 2);
        QCOMPARE(journal->entries()[0].name, QStringLiteral("B"));
        QCOMPARE(control<QTreeView>(journal, "JournalList")->model()->rowCount(), 2);
    }

    // "定期核对并提醒", turned on, checks at once: the news shows in the
    // window's bottom strip (the offscreen desktop has no tray) over no
    // control of the strip, the journal link's tooltip tells the cash and
    // the check's time, and a click opens the journal. The option is kept:
    // the next run starts the check by itself, and the window's close ends
    // it. Off, nothing is left.
    void regularCheckOptionTellsInTheStrip()
    {
        keep({entry(QStringLiteral("A"), QStringLiteral("5%"), QStringLiteral("0.63元"), 3, code())});
        JournalWindow* journal = openJournal();
        auto* option = control<QCheckBox>(journal, "RegularCheckOption");
        QVERIFY(!option->isChecked());
        QVERIFY(!f->window->journal().regularCheck());
        f->service.enqueue(FakeService::ok("A,5%,0.63,1|1"));
        f->service.enqueue(FakeService::ok("2026-12-01 10:00,50,1|12.5"));
        option->click();
        QVERIFY(f->window->journal().regularCheck());
        ClickLabel* notice = nullptr;
        QTRY_VERIFY((notice = f->window->findChild<ClickLabel*>(QStringLiteral("lblnotice"))) &&
                    notice->isVisibleTo(f->window.get()));
        QCOMPARE(notice->toolTip(), QStringLiteral("已记入：A，返款0.63元"));
        auto* link = control<ClickLabel>(f->window.get(), "lbljournal");
        QVERIFY(!link->isVisibleTo(f->window.get()));
        QVERIFY2(link->toolTip().contains(QStringLiteral("可提款：12.5元")), qPrintable(link->toolTip()));
        for (const char* stated :
             {"lblweb", "lblly", "lbluserinfo", "lbljf", "lbljfhl", "lbllogin", "lblexit", "lblreg"})
            QVERIFY2(!notice->geometry().intersects(control<QLabel>(f->window.get(), stated)->geometry()), stated);
        QCOMPARE(statusColumn(journal, 0), QStringLiteral("已记入"));
        QCOMPARE(f->service.requests().size(), 2);

        journal->close();
        clickLink(notice);
        QVERIFY(journal->isVisible());
        QVERIFY(!notice->isVisibleTo(f->window.get()));
        QVERIFY(link->isVisibleTo(f->window.get()));

        // The next run: the check starts by itself, a while after the window.
        f->window.reset();
        f->window = std::make_unique<MainWindow>(f->registry.factory());
        QTRY_VERIFY_WITH_TIMEOUT(f->window->journal().regularCheck(), JournalFeature::kRegularCheckStartDelayMs + 5000);
        // Turned off in the window: nothing is left of it.
        journal = openJournal();
        option = control<QCheckBox>(journal, "RegularCheckOption");
        QVERIFY(option->isChecked());
        option->click();
        QVERIFY(!f->window->journal().regularCheck());
        QVERIFY(!f->window->findChild<ClickLabel*>(QStringLiteral("lblnotice")));
        option->click();
        QVERIFY(f->window->journal().regularCheck());
        // The close ends it with the window.
        QSignalSpy closed(f->window.get(), &MainWindow::closed);
        f->window->close();
        QCOMPARE(closed.size(), 1);
        QVERIFY(!f->window->journal().regularCheck());
    }

    // A journal an earlier version kept has the check's options under their
    // former names ("remind…"): the user's choice and what the check
    // remembered are kept. The check starts by itself, ticked in the
    // window, waits out the day since its last check (nothing is sent) and
    // shows the cash it read; turned off, the choice is kept under the new
    // name, which the former one no longer overrides.
    void keepsTheRegularCheckOfAnEarlierVersion()
    {
        {
            JournalStore store(JournalStore::defaultPath());
            QVERIFY(store.open().usable);
            QVERIFY(store.setOption(QStringLiteral("remind"), QStringLiteral("1")));
            QVERIFY(store.setOption(QStringLiteral("remind_last_check"),
                                    QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODateWithMs)));
            QVERIFY(store.setOption(QStringLiteral("remind_cash"), QStringLiteral("7.5")));
        }
        f->window.reset();
        f->window = std::make_unique<MainWindow>(f->registry.factory());
        QTRY_VERIFY_WITH_TIMEOUT(f->window->journal().regularCheck(), JournalFeature::kRegularCheckStartDelayMs + 5000);
        const int left = f->window->journal().regularCheck()->nextCheckInMs();
        QVERIFY2(left > 22 * 3600 * 1000 && left <= 23 * 3600 * 1000, qPrintable(QString::number(left)));
        auto* link = control<ClickLabel>(f->window.get(), "lbljournal");
        QVERIFY2(link->toolTip().contains(QStringLiteral("可提款：7.5元")), qPrintable(link->toolTip()));
        JournalWindow* journal = openJournal();
        auto* option = control<QCheckBox>(journal, "RegularCheckOption");
        QVERIFY(option->isChecked());
        option->click();
        QVERIFY(!f->window->journal().regularCheck());
        QCOMPARE(RegularCheck::peekOption(JournalStore::defaultPath(), RegularCheck::kOnOption),
                 std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(f->service.requests().size(), 0);
    }

    // The journal opened before the check's start (here its window, as a
    // lookup's price or a login may open it): the check still starts.
    void startsTheRegularCheckWithTheJournalOpen()
    {
        {
            JournalStore store(JournalStore::defaultPath());
            QVERIFY(store.open().usable);
            QVERIFY(store.setOption(RegularCheck::kOnOption.name, QStringLiteral("1")));
            QVERIFY(store.setOption(RegularCheck::kLastCheckOption.name,
                                    QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODateWithMs)));
        }
        f->window.reset();
        f->window = std::make_unique<MainWindow>(f->registry.factory());
        JournalWindow* journal = openJournal();
        QVERIFY(control<QCheckBox>(journal, "RegularCheckOption")->isChecked());
        QTRY_VERIFY_WITH_TIMEOUT(f->window->journal().regularCheck(), JournalFeature::kRegularCheckStartDelayMs + 5000);
        QCOMPARE(f->service.requests().size(), 0);
    }

    // The regular check's tooltip: the withdrawable cash and the last check's time.
    void regularCheckStatusText()
    {
        QCOMPARE(RegularCheckNotice::statusText(QString(), QDateTime()), QStringLiteral("Quorrin：尚未核对"));
        const QDateTime at(QDate(2026, 12, 21), QTime(8, 5));
        QCOMPARE(RegularCheckNotice::statusText(QStringLiteral("12.5"), at.toUTC()),
                 QStringLiteral("Quorrin\n可提款：12.5元\n上次核对：2026-12-21 08:05"));
        QCOMPARE(RegularCheckNotice::statusText(QString(), at),
                 QStringLiteral("Quorrin\n可提款：0元\n上次核对：2026-12-21 08:05"));
    }

    // Clearing asks first; "否" keeps every entry.
    void clearAsksFirst()
    {
        keep({entry(QStringLiteral("A"), QStringLiteral("5%"), QStringLiteral("0.63元"), 1, code())});
        JournalWindow* journal = openJournal();
        auto* clear = control<QPushButton>(journal, "ClearButton");
        f->boxes.answer = false;
        clear->click();
        QCOMPARE(journal->entries().size(), 1);
        QCOMPARE(f->boxes.boxes.size(), 1);
        QCOMPARE(f->boxes.boxes[0].icon, BoxIcon::Question);
        f->boxes.answer = true;
        clear->click();
        QCOMPARE(journal->entries().size(), 0);
        QCOMPARE(rows(journal), QStringList());
        JournalStore store(JournalStore::defaultPath());
        QVERIFY(store.open().usable);
        QCOMPARE(store.entries()->size(), 0);
    }

    // A record that credited less than the saving shown, by more than a
    // rounding cent, is marked with both amounts beside the saving; the foot
    // adds the shortfalls up; the entry can be claimed with a text that
    // names both, its order and the time its link was opened; the CSV has
    // the credited cash, the shortfall and the paid-back flag as numbers.
    void shortfallIsMarkedAndClaimed()
    {
        JournalEntry cup = entry(QStringLiteral("保温杯"), QStringLiteral("5%"), QStringLiteral("0.63元"), 3, code());
        cup.orderNumber = QStringLiteral("3201458866012345678");
        cup.orderDate = QDate(2026, 12, 1);
        keep({cup, entry(QStringLiteral("耳机"), QStringLiteral("5%"), QStringLiteral("1.00元"), 2, code()),
              entry(QStringLiteral("T恤"), QStringLiteral("5%"), QStringLiteral("2.00元"), 1, code())});
        JournalWindow* journal = openJournal();
        auto* list = control<QTreeView>(journal, "JournalList");
        const QAbstractItemModel* model = list->model();
        const auto cell = [model](int row, int column, int role = Qt::DisplayRole) {
            return model->index(row, column).data(role);
        };
        constexpr int kCredited = 8;
        QVERIFY(list->isColumnHidden(kCredited));  // nothing credited yet: the list as it was
        f->service.enqueue(FakeService::ok(listReply({"保温杯,5%,0.50,0", "耳机,5%,0.99,1", "T恤,5%,2.00,0"}, 3)));
        control<QPushButton>(journal, "CheckButton")->click();
        QVERIFY(!list->isColumnHidden(kCredited));
        QCOMPARE(list->header()->visualIndex(kCredited), 4);  // beside the saving
        QCOMPARE(model->headerData(kCredited, Qt::Horizontal).toString(), QStringLiteral("实际返款"));
        QCOMPARE(cell(2, kCredited).toString(), QStringLiteral("0.50元 少返 0.13元"));
        QCOMPARE(cell(2, kCredited, Qt::ForegroundRole).value<QBrush>().color(), QColor(210, 0, 0));
        QCOMPARE(cell(2, kCredited, Qt::ToolTipRole).toString(),
                 QStringLiteral("购买时显示可省0.63元，实际记入返款0.50元，少返0.13元"));
        QCOMPARE(cell(1, kCredited).toString(), QStringLiteral("0.99元，已返"));  // a cent: rounding
        QVERIFY(!cell(1, kCredited, Qt::ForegroundRole).isValid());
        QCOMPARE(cell(0, kCredited).toString(), QStringLiteral("2.00元"));
        QCOMPARE(control<QLabel>(journal, "JournalTotals")->text(),
                 QStringLiteral("已记入：3.63元　　等待记入：0.00元　　逾期未记入：0.00元　　少返合计：0.13元"));

        auto* claim = control<QPushButton>(journal, "ClaimButton");
        list->setCurrentIndex(model->index(1, 0));
        QVERIFY(!claim->isEnabled());
        list->setCurrentIndex(model->index(2, 0));
        QVERIFY(claim->isEnabled());
        claim->click();
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("订单号：3201458866012345678\n下单日期：2026-12-01\n打开返款链接时间：") +
                     localTimeOf(cup.time) + QStringLiteral("\n宝贝名称：保温杯\n宝贝地址：") + kItem +
                     QStringLiteral("\n购买时显示可省：0.63元\n实际记入返款：0.50元\n少返：0.13元\n"
                                    "返款链接：http://shop.test/保温杯\n客户端编号：") +
                     code() + u'\n');
        QCOMPARE(f->browser.opened, QList<QString>{f->service.root() + QStringLiteral("/ly.aspx")});

        const QString path = data->filePath(QStringLiteral("out.csv"));
        f->saves.path = path;
        control<QPushButton>(journal, "ExportButton")->click();
        const QList<QByteArray> lines = readFile(path).split('\n');
        QVERIFY(lines[0].endsWith(",实际返款（元）,少返（元）,已返\r"));
        QVERIFY2(lines[1].endsWith(",2.00,0.00,0\r"), lines[1].constData());
        QVERIFY2(lines[2].endsWith(",0.99,0.00,1\r"), lines[2].constData());
        QVERIFY2(lines[3].endsWith(",0.50,0.13,0\r"), lines[3].constData());
    }

    // Once five entries have been found credited, the expected credit date
    // is the purchase's day plus the median days they took, as its tooltip
    // says; the status still follows the overdue days.
    void expectedDateFromOwnHistory()
    {
        QList<JournalEntry> entries;
        for (int i = 0; i < 5; ++i) {
            JournalEntry e =
                entry(QStringLiteral("旧%1").arg(i), QStringLiteral("5%"), QStringLiteral("1.00元"), 40 + i, code());
            e.credited = true;
            e.creditedCash = QStringLiteral("1.00");
            e.creditedTime = e.time.addDays(i == 4 ? 30 : 4);  // median 4
            entries.append(e);
        }
        entries.append(entry(QStringLiteral("新"), QStringLiteral("5%"), QStringLiteral("1.00元"), 0, code()));
        keep(entries);
        JournalWindow* journal = openJournal();
        const QAbstractItemModel* model = control<QTreeView>(journal, "JournalList")->model();
        const auto cell = [model](int row, int column, int role = Qt::DisplayRole) {
            return model->index(row, column).data(role).toString();
        };
        const QDate expected = QDate::currentDate().addDays(4);
        QCOMPARE(cell(0, 7), expected.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("（还剩4天）"));
        QCOMPARE(cell(0, 7, Qt::ToolTipRole),
                 QStringLiteral("按您最近5条已记入记录从购买到记入的天数中位数（4天）估计；超过15天未记入仍算逾期"));
        QCOMPARE(statusColumn(journal, 0), QStringLiteral("等待记入"));

        // With four only, the overdue days again.
        JournalStore store(JournalStore::defaultPath());
        QVERIFY(store.open().usable);
        const qint64 first = store.entries()->constLast().id;  // 旧4, which took 30 days
        QVERIFY(store.setStatuses({{first, false, 0, 0, {}, false}}));
        journal->reload();
        QCOMPARE(cell(0, 7), expectedColumn(QDate::currentDate().addDays(15)));
        QCOMPARE(cell(0, 7, Qt::ToolTipRole), QStringLiteral("下单日期（未填写时为购买日期）加逾期天数15天"));
    }

    // The price history: items newest first with their last price after the
    // rebate, the lowest seen once it has enough readings, a chart; a row
    // opens the lookup again without sending; an item is watched with an
    // optional target, twenty at most; clearing asks and takes the watches.
    void priceHistoryShowsAndWatches()
    {
        {
            JournalStore store(JournalStore::defaultPath());
            QVERIFY(store.open().usable);
            QList<PriceReading> readings;
            const QDateTime now = QDateTime::currentDateTimeUtc();
            for (const int daysAgo : {9, 5, 3, 1}) {
                PriceReading r;
                r.time = now.addDays(-daysAgo);
                r.itemId = QStringLiteral("42");
                r.itemAddress = kItem;
                r.name = QStringLiteral("保温杯");
                r.priceFen = 1000 + daysAgo * 10;
                r.ratio = QStringLiteral("5");
                r.savingFen = 50;
                readings.append(r);
            }
            PriceReading lamp = readings.first();
            lamp.time = now.addSecs(-60);
            lamp.itemId = QStringLiteral("43");
            lamp.itemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=43");
            lamp.name = QStringLiteral("台灯");
            readings.append(lamp);
            QVERIFY(store.addReadings(readings));
            for (int i = 0; i < kMaxWatchedItems - 1; ++i)
                QVERIFY(store.watch({QString::number(9000 + i), QString(), QString(), std::nullopt, false, {}, 0}));
        }
        JournalWindow* journal = openJournal();
        control<QTabWidget>(journal, "JournalTabs")->setCurrentIndex(1);
        auto* list = control<QTreeView>(journal, "PriceList");
        QVERIFY(QTest::qWaitForWindowExposed(journal));
        const QAbstractItemModel* model = list->model();
        QCOMPARE(model->rowCount(), 2);
        const auto cell = [model](int row, int column) { return model->index(row, column).data().toString(); };
        QCOMPARE(cell(0, PriceHistoryModel::kNameColumn), QStringLiteral("台灯"));
        QCOMPARE(cell(1, PriceHistoryModel::kNameColumn), QStringLiteral("保温杯"));
        QCOMPARE(cell(1, PriceHistoryModel::kLatestColumn), QStringLiteral("9.60元"));
        QCOMPARE(cell(1, PriceHistoryModel::kLowestColumn), QStringLiteral("9.60元"));
        QCOMPARE(cell(0, PriceHistoryModel::kLowestColumn), QStringLiteral("—"));
        list->grab();  // the charts draw

        // Opening the lookup again: the address in the field, the first page, nothing sent.
        f->ui->addressEdit->setText(QStringLiteral("old"));
        f->window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(3);
        emit list->activated(model->index(1, 0));
        QCOMPARE(f->ui->addressEdit->text(), kItem);
        QCOMPARE(f->window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->currentIndex(), 0);
        QCOMPARE(f->service.requests().size(), 0);

        // Watching with a target; the twentieth watch is the last.
        list->setCurrentIndex(model->index(1, 0));
        auto* watch = control<QCheckBox>(journal, "WatchCheck");
        auto* target = control<QLineEdit>(journal, "WatchTarget");
        QVERIFY(watch->isEnabled() && !watch->isChecked());
        target->setText(QStringLiteral("9.00"));
        watch->click();
        QVERIFY(f->boxes.boxes.isEmpty());
        QCOMPARE(control<QLabel>(journal, "PriceStatus")->text(),
                 QStringLiteral("降价提醒在开启“定期核对并提醒”后，每天查询一次。"));
        list->setCurrentIndex(model->index(1, 0));
        QCOMPARE(cell(1, PriceHistoryModel::kWatchColumn), QStringLiteral("≤9.00元"));
        list->setCurrentIndex(model->index(0, 0));
        QVERIFY(!watch->isChecked());
        watch->click();
        QVERIFY(!watch->isChecked());
        QCOMPARE(shownBoxes(f->boxes),
                 QStringList{QStringLiteral("frmjournal|提示信息|最多只能为20件宝贝设置降价提醒。|warning")});
        JournalStore store(JournalStore::defaultPath());
        QVERIFY(store.open().usable);
        const QList<WatchedItem> watched = *store.watchedItems();
        QCOMPARE(watched.size(), kMaxWatchedItems);
        QCOMPARE(watched.last().itemId, QStringLiteral("42"));
        QCOMPARE(watched.last().targetFen, std::optional<qint64>(900));
        QCOMPARE(watched.last().lastSteppedId, store.readings({QStringLiteral("42")})->constLast().id);

        // Clearing asks; refused, nothing goes; granted, the readings and the watches go.
        f->boxes.boxes.clear();
        control<QPushButton>(journal, "ClearPricesButton")->click();
        QCOMPARE(model->rowCount(), 2);
        f->boxes.answer = true;
        control<QPushButton>(journal, "ClearPricesButton")->click();
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(store.readings()->size(), 0);
        QCOMPARE(store.watchedItems()->size(), 0);
        QCOMPARE(f->service.requests().size(), 0);
    }

    // A lookup that finds the item with its rebate keeps its price, off the
    // window's thread; one without a rebate keeps nothing; with the option
    // off, nothing is kept.
    void lookupKeepsItsPrice()
    {
        f->service.enqueue(FakeService::ok("保温杯,http://shop.test/go,39.00,5,1.95"));
        f->service.enqueue(FakeService::ok(""));
        f->service.enqueue(FakeService::ok("保温杯,http://shop.test/go,38.00,5,1.90"));
        f->ui->addressEdit->setText(kItem);
        f->ui->lookupButton->click();
        QVERIFY(QFileInfo::exists(JournalStore::defaultPath()));
        JournalStore store(JournalStore::defaultPath());
        QVERIFY(store.open().usable);
        QTRY_COMPARE_WITH_TIMEOUT(store.readings()->size(), 1, 10000);
        const PriceReading kept = store.readings()->first();
        QCOMPARE(kept.itemId, QStringLiteral("42"));
        QCOMPARE(kept.itemAddress, kItem);
        QCOMPARE(kept.name, QStringLiteral("保温杯"));
        QCOMPARE(kept.netFen(), 3705);

        f->boxes.boxes.clear();
        f->ui->lookupButton->click();  // no rebate
        JournalWindow* journal = openJournal();
        control<QCheckBox>(journal, "PriceHistoryOption")->click();  // off
        QCOMPARE(store.option(kPriceHistoryOption), std::optional<QString>(QStringLiteral("0")));
        f->ui->lookupButton->click();
        QCOMPARE(f->service.requests().size(), 3);
        // Had a reading been handed over, it would be written once the keeper is through.
        auto* keeper = f->window->findChild<LookupKeeper*>();
        QVERIFY(keeper);
        keeper->flush();
        QCOMPARE(store.readings()->size(), 1);
    }

    // The journal saves itself as CSV, from its button and from the list's
    // context menu alike: the numbers without units in columns of their own
    // (a value that is no number as shown), then the address, the link and
    // the code; the code and the order number as texts.
    void exportsTheJournal()
    {
        JournalEntry e =
            entry(QStringLiteral("T恤, \"男款\"\n白"), QStringLiteral("5%"), QStringLiteral("0.63元"), 1, code());
        e.time = QDateTime::fromString(QStringLiteral("2026-12-01T02:03:04Z"), Qt::ISODate);
        JournalEntry odd =
            entry(QStringLiteral("=HYPERLINK(1)"), QStringLiteral("约5%"), QStringLiteral("未知"), 0, code());
        odd.time = QDateTime::fromString(QStringLiteral("2026-12-02T02:03:04Z"), Qt::ISODate);
        odd.price = QStringLiteral("￥8.5");
        odd.credited = true;
        e.orderNumber = QStringLiteral("3201458866012345678");
        e.orderDate = QDate(2026, 11, 30);
        keep({e, odd});
        JournalWindow* journal = openJournal();
        const QString path = data->filePath(QStringLiteral("out.csv"));
        f->saves.path = path;
        const QByteArray address = "," + kItem.toUtf8() + ",";
        // Digits that name something stay text in a spreadsheet: ="…".
        const auto asText = [](const QString& digits) { return "\"=\"\"" + digits.toUtf8() + "\"\"\""; };
        const QByteArray expected =
            "\xEF\xBB\xBF时间,宝贝,价格（元）,返款比例（%）,预计返款（元）,状态,宝贝地址,返款链接,客户端编号,订单号,"
            "下单日期,预计记入日期,实际返款（元）,少返（元）,已返\r\n" +
            localTimeOf(odd.time).toUtf8() + ",'=HYPERLINK(1),8.50,约5%,未知,已记入" + address +
            "http://shop.test/=HYPERLINK(1)," + asText(code()) + ",,," +
            odd.time.toLocalTime().date().addDays(15).toString(Qt::ISODate).toUtf8() + ",,,\r\n" +
            localTimeOf(e.time).toUtf8() + ",\"T恤, \"\"男款\"\"\n白\",10.00,5,0.63,逾期未记入" + address +
            "\"http://shop.test/T恤, \"\"男款\"\"\n白\"," + asText(code()) + "," +
            asText(QStringLiteral("3201458866012345678")) + ",2026-11-30,2026-12-15,,,\r\n";
        control<QPushButton>(journal, "ExportButton")->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
        file.close();
        QVERIFY(QFile::remove(path));
        QVERIFY(chooseFromContextMenu(control<QTreeView>(journal, "JournalList"), QStringLiteral("导出为CSV文件…")));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(path), 5000);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
        QCOMPARE(f->saves.asked.size(), 2);
    }

    // An address dropped on the window, as a link or as text, goes trimmed
    // into the address field of the first page; nothing is looked up.
    void droppedAddress_data()
    {
        QTest::addColumn<bool>("asLink");
        QTest::addColumn<QString>("dropped");
        QTest::addColumn<QString>("field");  // empty: the drop is refused
        QTest::newRow("link") << true << kItem << kItem;
        QTest::newRow("text with blanks") << false << QStringLiteral(" \t") + kItem + QStringLiteral("\r\n") << kItem;
        QTest::newRow("not a web address") << false << QStringLiteral("手机壳") << QString();
        QTest::newRow("a local file") << true << QStringLiteral("file:///etc/passwd") << QString();
    }
    void droppedAddress()
    {
        QFETCH(bool, asLink);
        QFETCH(QString, dropped);
        QFETCH(QString, field);
        MainWindowControls& w = *f->ui;
        w.window.show();
        w.tabs->setCurrentIndex(3);
        w.addressEdit->setText(QStringLiteral("old"));
        QMimeData data;
        if (asLink)
            data.setUrls({QUrl(dropped)});
        else
            data.setText(dropped);
        const QPoint at = w.window.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w.window, &enter);
        QCOMPARE(enter.isAccepted(), !field.isEmpty());
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&w.window, &drop);
        QCOMPARE(w.addressEdit->text(), field.isEmpty() ? QStringLiteral("old") : field);
        QCOMPARE(w.tabs->currentIndex(), field.isEmpty() ? 3 : 0);
        QCOMPARE(f->service.requests().size(), 0);
    }
};

QTEST_MAIN(JournalWindowTest)
#include "tst_journalwindow.moc"
