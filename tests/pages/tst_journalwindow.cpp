// The purchase journal through the window: an entry for each rebate link
// handed to the browser, the check against every page of the purchased-items
// list from the fake service (paging, progress, cancel, a failure halfway),
// the statuses and totals, a claim for an overdue entry, clearing, and an
// item address dropped on the window.
#include "journal/journalstore.h"
#include "pages/journalwindow.h"
#include "tests/pages/pagetest.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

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
    static QStringList rows(JournalWindow* journal) { return rowsOf(control<QTreeWidget>(journal, "JournalList")); }
    static QString statusColumn(JournalWindow* journal, int row)
    {
        return control<QTreeWidget>(journal, "JournalList")->topLevelItem(row)->text(4);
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
        qputenv("XDG_DATA_HOME", data->path().toLocal8Bit());
        f = std::make_unique<WindowFixture>();
    }
    void cleanup()
    {
        f.reset();
        data.reset();
        QVERIFY(noWindowsLeft());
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
        auto* list = control<QTreeWidget>(journal, "JournalList");
        auto* claim = control<QPushButton>(journal, "ClaimButton");
        list->setCurrentItem(list->topLevelItem(0));
        QVERIFY(!claim->isEnabled());
        list->setCurrentItem(list->topLevelItem(1));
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

    // The journal saves what it shows as CSV, from its button and from the
    // list's context menu alike.
    void exportsWhatItShows()
    {
        JournalEntry e =
            entry(QStringLiteral("T恤, \"男款\"\n白"), QStringLiteral("5%"), QStringLiteral("0.63元"), 1, code());
        e.time = QDateTime::fromString(QStringLiteral("2026-12-01T02:03:04Z"), Qt::ISODate);
        keep({e});
        JournalWindow* journal = openJournal();
        const QString path = data->filePath(QStringLiteral("out.csv"));
        f->saves.path = path;
        const QByteArray expected = "\xEF\xBB\xBF时间,宝贝,价格,预计返款,状态\r\n" + localTimeOf(e.time).toUtf8() +
                                    ",\"T恤, \"\"男款\"\"\n白\",10.00元,0.63元,逾期未记入\r\n";
        control<QPushButton>(journal, "ExportButton")->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), expected);
        file.close();
        QVERIFY(QFile::remove(path));
        QVERIFY(chooseFromContextMenu(control<QTreeWidget>(journal, "JournalList"), QStringLiteral("导出为CSV文件…")));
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
