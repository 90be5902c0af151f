// The client against the real reference service on 127.0.0.1: register, log
// in, look an item up, follow its purchase link, credit the purchase from the
// command line, see it in the purchase list, withdraw, see the withdrawal.
// The database is a temporary SQLite file, or QUORRIN_TEST_DB when set.
#include "account/logindialog.h"
#include "account/registrationdialog.h"
#include "app/mainwindow.h"
#include "journal/journalstore.h"
#include "journalui/journalwindow.h"
#include "tests/support/datafolder.h"
#include "tests/support/memorysettingsstore.h"
#include "tests/support/recorders.h"
#include "tests/support/window.h"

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
