// The client against the real reference service on 127.0.0.1: register, log
// in, look an item up, follow its purchase link, credit the purchase from the
// command line, see it in the purchase list, withdraw, see the withdrawal;
// a purchase credited with less than was shown, and a watched item whose
// price the catalogue lowers, told once by the regular check.
// The database is a temporary SQLite file, or QUORRIN_TEST_DB when set.
#include "account/logindialog.h"
#include "account/registrationdialog.h"
#include "app/mainwindow.h"
#include "journal/journalstore.h"
#include "journal/regularcheck.h"
#include "journalui/journalwindow.h"
#include "tests/support/datafolder.h"
#include "tests/support/memorysettingsstore.h"
#include "tests/support/recorders.h"
#include "tests/support/window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>

using namespace quorrin;

namespace {

const QString kItem = QStringLiteral("http://item.taobao.com/item.htm?id=10001");

QStringList boxTexts(const BoxRecorder& boxes)
{
    QStringList texts;
    for (const ShownBox& box : boxes.boxes)
        texts << box.text;
    return texts;
}

// Fills in the registration or login dialog that comes up next, and sends it.
void whenAccountDialog(const QString& name, const QString& password, bool registration)
{
    whenModal([=](QWidget* modal) {
        QVERIFY(registration ? static_cast<QWidget*>(qobject_cast<RegistrationDialog*>(modal))
                             : qobject_cast<LoginDialog*>(modal));
        control<QLineEdit>(modal, "txtusername")->setText(name);
        control<QLineEdit>(modal, "txtpassword")->setText(password);
        if (registration)
            control<QLineEdit>(modal, "txtpassword1")->setText(password);
        control<QPushButton>(modal, "Button1")->click();
    });
}

// The status column of the journal window's newest entry.
QString newestStatus(JournalWindow* journal)
{
    const QAbstractItemModel* entries = control<QTreeView>(journal, "JournalList")->model();
    return entries->rowCount() > 0 ? entries->index(0, 4).data().toString() : QString();
}

}  // namespace

class EndToEndTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QApplication::setApplicationName("Quorrin");
        QVERIFY(dir.isValid());
        // The purchase journal of this run only.
        qputenv("XDG_DATA_HOME", dir.filePath("data").toLocal8Bit());
        db = qEnvironmentVariable("QUORRIN_TEST_DB", dir.filePath("quorrin.sqlite"));
        QCOMPARE(operate({"demo"}), 0);
        server.setProgram(QStringLiteral(QUORRIN_SERVICE_BIN));
        server.setArguments({"serve", "--listen", "127.0.0.1:0", "--db", db});
        server.start();
        QVERIFY(server.waitForStarted(10000));
        // The service names the address it listens on in its first line.
        QVERIFY(QTest::qWaitFor([&] { return server.canReadLine(); }, 20000));
        const QString line = QString::fromUtf8(server.readLine()).trimmed();
        const QRegularExpressionMatch m = QRegularExpression("(http://127\\.0\\.0\\.1:\\d+)").match(line);
        QVERIFY2(m.hasMatch(), qPrintable(line));
        root = m.captured(1);
        qputenv("QUORRIN_SERVICE_ROOT", root.toLatin1());
    }

    void cleanupTestCase()
    {
        server.terminate();
        QVERIFY(server.waitForFinished(10000));
    }

    void wholeRoadOfAPurchase()
    {
        MemoryRegistry registry;
        BoxRecorder boxes;
        BrowserRecorder browser;
        MainWindow main(registry.factory());
        MainWindowControls window(main);
        main.show();
        const QString computerCode = window.session().clientCode();

        // Register.
        whenModal([](QWidget* modal) {
            auto* dialog = qobject_cast<RegistrationDialog*>(modal);
            QVERIFY(dialog);
            control<QLineEdit>(dialog, "txtusername")->setText(QStringLiteral("张三 e2e"));
            control<QLineEdit>(dialog, "txtpassword")->setText("s3cret\\#pw");
            control<QLineEdit>(dialog, "txtpassword1")->setText("s3cret\\#pw");
            control<QPushButton>(dialog, "Button1")->click();
        });
        clickLink(window.registrationLink);
        QCOMPARE(boxTexts(boxes), QStringList{QStringLiteral("注册成功！")});
        QCOMPARE(window.pointsLabel->text(), QStringLiteral("积分：10"));
        QCOMPARE(window.userLabel->text(), QStringLiteral("用户名：张三 e2e"));
        clickLink(window.logoutLink);

        // Log in with the same name and password.
        whenModal([](QWidget* modal) {
            auto* dialog = qobject_cast<LoginDialog*>(modal);
            QVERIFY(dialog);
            control<QLineEdit>(dialog, "txtusername")->setText(QStringLiteral("张三 e2e"));
            control<QLineEdit>(dialog, "txtpassword")->setText("s3cret\\#pw");
            control<QPushButton>(dialog, "Button1")->click();
        });
        clickLink(window.loginLink);
        QCOMPARE(boxTexts(boxes).last(), QStringLiteral("登录成功！"));
        QCOMPARE(window.pointsLabel->text(), QStringLiteral("积分：10"));
        QVERIFY(!window.session().clientCode().isEmpty());
        const QString code = window.session().clientCode();
        Q_UNUSED(computerCode);

        // Look the item up.
        window.addressEdit->setText(kItem);
        window.lookupButton->click();
        QCOMPARE(window.nameValue->text(), QStringLiteral("纯棉短袖T恤 男款"));
        QVERIFY(window.priceValue->text().startsWith("12.5"));
        QVERIFY(window.purchaseButton->isEnabled());
        window.purchaseButton->click();
        QCOMPARE(browser.opened.size(), 1);
        const QString link = browser.opened[0];
        QVERIFY2(link.startsWith(root + "/go?"), qPrintable(link));

        // Following the link records the click and redirects to the item.
        QCOMPARE(redirectOf(link), kItem);

        // The marketplace confirms the purchase: credit it.
        QCOMPARE(operate({"credit", "--code", code, "--item", "10001"}), 0);

        // The journal kept the purchase; its check finds it credited.
        clickLink(control<ClickLabel>(&main, "lbljournal"));
        auto* journal = control<JournalWindow>(&main, "frmjournal");
        const QAbstractItemModel* entries = control<QTreeView>(journal, "JournalList")->model();
        QCOMPARE(entries->rowCount(), 1);
        QCOMPARE(entries->index(0, 1).data().toString(), QStringLiteral("纯棉短袖T恤 男款"));
        QCOMPARE(entries->index(0, 4).data().toString(), QStringLiteral("等待记入"));
        control<QPushButton>(journal, "CheckButton")->click();
        QCOMPARE(entries->index(0, 4).data().toString(), QStringLiteral("已记入"));
        journal->close();

        // The purchase list shows it.
        window.tabs->setCurrentIndex(1);
        QVERIFY(window.purchasesPage->isLoaded());
        QCOMPARE(window.purchasesList->topLevelItemCount(), 1);
        QCOMPARE(window.purchasesList->topLevelItem(0)->text(0), QStringLiteral("纯棉短袖T恤 男款"));
        QCOMPARE(window.purchasesList->topLevelItem(0)->text(3), QStringLiteral("否"));

        // The withdrawal page shows the cash; withdraw it.
        window.tabs->setCurrentIndex(2);
        QVERIFY(window.withdrawalsPage->isLoaded());
        QVERIFY2(window.amountLabel->text().contains("0.63"), qPrintable(window.amountLabel->text()));
        window.alipayEdit->setText("zhangsan@example.cn");
        const int boxesBefore = boxes.boxes.size();
        window.withdrawButton->click();
        QVERIFY(boxes.boxes.size() > boxesBefore);
        QCOMPARE(window.historyList->topLevelItemCount(), 1);

        // The service has the withdrawal: a refresh lists it from there.
        window.historyList->clear();
        window.historyRefreshButton->click();
        QCOMPARE(window.historyList->topLevelItemCount(), 1);
        QCOMPARE(window.historyList->topLevelItem(0)->text(1), QStringLiteral("0.63"));
        QCOMPARE(window.historyList->topLevelItem(0)->text(2), QStringLiteral("否"));
        QVERIFY(main.close());
    }

    // A purchase made under this computer's own code, then a login to an
    // account made on another computer: the service moves the purchase to
    // the account's code, and the journal's check finds it credited there.
    void purchaseBeforeALoginIsFoundCredited()
    {
        const QString name = QStringLiteral("李四 e2e");
        const QString password = QStringLiteral("li4-pw");
        {
            // The other computer, with a journal of its own.
            setDataFolder(dir.filePath("data-other"));
            MemoryRegistry registry;
            BoxRecorder boxes;
            MainWindow other(registry.factory());
            MainWindowControls window(other);
            other.show();
            whenAccountDialog(name, password, true);
            clickLink(window.registrationLink);
            QCOMPARE(boxTexts(boxes), QStringList{QStringLiteral("注册成功！")});
            QVERIFY(other.close());
            // Its journal knows its code is now an account's.
            JournalStore kept(JournalStore::defaultPath());
            QVERIFY(kept.open().usable);
            const std::optional<QList<CodeChange>> changes = kept.codeChanges();
            QVERIFY(changes && changes->size() == 1);
            QCOMPARE(changes->at(0).kind, CodeChange::Kind::Registration);
            QCOMPARE(changes->at(0).code, window.session().clientCode());
        }

        setDataFolder(dir.filePath("data-login"));
        MemoryRegistry registry;
        BoxRecorder boxes;
        BrowserRecorder browser;
        MainWindow main(registry.factory());
        MainWindowControls window(main);
        main.show();
        const QString computerCode = window.session().clientCode();

        // Look up, buy; the marketplace confirms it to this computer's code.
        window.addressEdit->setText(kItem);
        window.lookupButton->click();
        QVERIFY(window.purchaseButton->isEnabled());
        window.purchaseButton->click();
        QCOMPARE(browser.opened.size(), 1);
        QCOMPARE(redirectOf(browser.opened[0]), kItem);
        QCOMPARE(operate({"credit", "--code", computerCode, "--item", "10001"}), 0);

        // Log in: the account's code takes this computer's place.
        whenAccountDialog(name, password, false);
        clickLink(window.loginLink);
        QCOMPARE(boxTexts(boxes).last(), QStringLiteral("登录成功！"));
        QVERIFY(window.session().clientCode() != computerCode);

        clickLink(window.journalLink);
        auto* journal = control<JournalWindow>(&main, "frmjournal");
        QCOMPARE(newestStatus(journal), QStringLiteral("等待记入"));
        control<QPushButton>(journal, "CheckButton")->click();
        QCOMPARE(newestStatus(journal), QStringLiteral("已记入"));
        QCOMPARE(control<QLabel>(journal, "CheckStatus")->text(), QStringLiteral("核对完成：共读取1页、1条返款记录。"));
        journal->close();
        QVERIFY(main.close());
        QVERIFY(noWindowsLeft());
    }

    // A purchase the service credits with less than the lookup showed is
    // marked in the journal with its shortfall after the check.
    void purchaseCreditedWithLessThanShown()
    {
        setDataFolder(dir.filePath("data-shortfall"));
        MemoryRegistry registry;
        BoxRecorder boxes;
        BrowserRecorder browser;
        MainWindow main(registry.factory());
        MainWindowControls window(main);
        main.show();
        const QString code = window.session().clientCode();
        window.addressEdit->setText(QStringLiteral("http://item.taobao.com/item.htm?id=10003"));
        window.lookupButton->click();
        QCOMPARE(window.savingValue->text(), QStringLiteral("24.88元"));
        window.purchaseButton->click();
        QCOMPARE(browser.opened.size(), 1);
        QVERIFY(!redirectOf(browser.opened[0]).isEmpty());
        QCOMPARE(operate({"credit", "--code", code, "--item", "10003", "--cash", "19.90"}), 0);

        clickLink(control<ClickLabel>(&main, "lbljournal"));
        auto* journal = control<JournalWindow>(&main, "frmjournal");
        const QAbstractItemModel* entries = control<QTreeView>(journal, "JournalList")->model();
        control<QPushButton>(journal, "CheckButton")->click();
        QCOMPARE(entries->index(0, 4).data().toString(), QStringLiteral("已记入"));
        QCOMPARE(entries->index(0, 8).data().toString(), QStringLiteral("19.90元 少返 4.98元"));
        QVERIFY2(control<QLabel>(journal, "JournalTotals")->text().endsWith(QStringLiteral("少返合计：4.98元")),
                 qPrintable(control<QLabel>(journal, "JournalTotals")->text()));
        journal->close();
        QVERIFY(main.close());
    }

    // A watched item whose price the service's catalogue lowers is told
    // once by the regular check, after two readings at the new price, and
    // not again while it stays there.
    void watchedItemLoweredIsToldOnce()
    {
        setDataFolder(dir.filePath("data-watch"));
        const QString lamp = QStringLiteral("http://item.taobao.com/item.htm?id=20001");
        const auto price = [&](const char* yuan) {
            return operate({"catalogue", "add", "--item", "20001", "--url", lamp, "--name", QStringLiteral("护眼台灯"),
                            "--price", yuan, "--ratio", "10"});
        };
        QCOMPARE(price("100.00"), 0);
        {
            // The user looks the lamp up (90.00 after the rebate) and watches
            // it with a target of 85.00.
            MemoryRegistry registry;
            BoxRecorder boxes;
            MainWindow main(registry.factory());
            MainWindowControls window(main);
            main.show();
            window.addressEdit->setText(lamp);
            window.lookupButton->click();
            QCOMPARE(window.savingValue->text(), QStringLiteral("10.00元"));
            clickLink(control<ClickLabel>(&main, "lbljournal"));
            auto* journal = control<JournalWindow>(&main, "frmjournal");
            auto* prices = control<QTreeView>(journal, "PriceList");
            QTRY_COMPARE_WITH_TIMEOUT(prices->model()->rowCount(), 1, 10000);
            prices->setCurrentIndex(prices->model()->index(0, 0));
            control<QLineEdit>(journal, "WatchTarget")->setText(QStringLiteral("85.00"));
            control<QCheckBox>(journal, "WatchCheck")->click();
            QVERIFY(boxes.boxes.isEmpty());
            journal->close();
            QVERIFY(main.close());
        }

        JournalStore store(JournalStore::defaultPath());
        QVERIFY(store.open().usable);
        QCOMPARE(store.watchedItems()->size(), 1);
        RegularCheck::Timing timing;
        QDateTime clock = QDateTime::currentDateTimeUtc();
        timing.now = [&clock] { return clock; };
        timing.periodMs = 50;  // a short period stands for a day
        const QString code = QStringLiteral("403177077922");
        RegularCheck check(store, {[&] { return code; }, [](std::function<void()> run) { run(); }}, timing);
        QStringList told;
        connect(&check, &RegularCheck::checked, this, [&](const QString& news) {
            told << news;
            clock = clock.addDays(1);
            if (told.size() == 1)
                QCOMPARE(price("90.00"), 0);  // 81.00 after the rebate
        });
        check.start();
        QTRY_COMPARE_WITH_TIMEOUT(told.size(), 4, 30000);
        check.stop();
        QCOMPARE(told,
                 (QStringList{QString(), QString(),
                              QStringLiteral("降价提醒：护眼台灯 到手价81.00元，已达到目标价85.00元"), QString()}));
        QCOMPARE(store.readings({QStringLiteral("20001")})->size(), 1 + 4);
    }

private:
    int operate(QStringList arguments)
    {
        QProcess process;
        arguments << "--db" << db;
        process.start(QStringLiteral(QUORRIN_SERVICE_BIN), arguments);
        if (!process.waitForFinished(30000))
            return -1;
        return process.exitCode();
    }

    // The Location of the service's answer to a GET of the address.
    static QString redirectOf(const QString& address)
    {
        const QUrl url(address);
        QTcpSocket socket;
        socket.connectToHost(url.host(), static_cast<quint16>(url.port()));
        if (!socket.waitForConnected(5000))
            return {};
        socket.write("GET " + url.toString(QUrl::RemoveScheme | QUrl::RemoveAuthority).toLatin1() +
                     " HTTP/1.1\r\nHost: " + url.authority().toLatin1() + "\r\n\r\n");
        QByteArray reply;
        while (!reply.contains("\r\n\r\n") && socket.waitForReadyRead(5000))
            reply += socket.readAll();
        for (const QByteArray& line : reply.split('\n'))
            if (line.toLower().startsWith("location:"))
                return QString::fromLatin1(line.mid(9).trimmed());
        return {};
    }

    QTemporaryDir dir;
    QString db;
    QString root;
    QProcess server;
};

QTEST_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
