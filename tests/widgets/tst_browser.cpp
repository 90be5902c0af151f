// Handing addresses to the desktop's browser, through a stand-in for the
// desktop's opener (xdg-open) on PATH: what it is given, and what the window
// says when no browser takes the address.
#include "widgets/browser.h"
#include "tests/support/recorders.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

using namespace quorrin;

class BrowserTest final : public QObject {
    Q_OBJECT

    QTemporaryDir bin;
    QByteArray path;

    // An opener that writes its argument to `record` and exits with `code`.
    void installOpener(int code)
    {
        QFile opener(bin.filePath(QStringLiteral("xdg-open")));
        QVERIFY(opener.open(QIODevice::WriteOnly));
        opener.write("#!/bin/sh\nprintf '%s' \"$1\" > \"$0.record\"\nexit " + QByteArray::number(code) + "\n");
        opener.close();
        opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QString record() const
    {
        QFile file(bin.filePath(QStringLiteral("xdg-open.record")));
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Every opener that was started has ended and been cleaned up.
    static bool openersDone() { return QCoreApplication::instance()->findChildren<QProcess*>().isEmpty(); }

private slots:
    void initTestCase()
    {
        QVERIFY(bin.isValid());
        path = qgetenv("PATH");
        // Only the stand-in is found (it names its shell by full path).
        qputenv("PATH", bin.path().toLocal8Bit());
    }
    void cleanupTestCase() { qputenv("PATH", path); }
    void cleanup()
    {
        QFile::remove(bin.filePath(QStringLiteral("xdg-open")));
        QFile::remove(bin.filePath(QStringLiteral("xdg-open.record")));
    }

    // The opener is given the address in its encoded form. A link that no
    // browser takes is offered to copy; `taken` runs once the address has
    // reached the user: the browser took it, or it was copied.
    void openerGetsTheAddress_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("copies");
        QTest::addColumn<bool>("boxShown");
        QTest::addColumn<bool>("taken");
        QTest::newRow("opened") << 0 << false << false << true;
        QTest::newRow("no browser found") << 3 << false << true << false;
        QTest::newRow("no browser found, copied") << 3 << true << true << true;
        QTest::newRow("opener failed") << 4 << false << true << false;
        QTest::newRow("opener failed, copied") << 4 << true << true << true;
    }
    void openerGetsTheAddress()
    {
#ifdef _WIN32
        QSKIP("xdg-open is Linux's opener; Windows hands links to the shell (tst_windows)");
#endif
        QFETCH(int, exitCode);
        QFETCH(bool, copies);
        QFETCH(bool, boxShown);
        QFETCH(bool, taken);
        installOpener(exitCode);
        BoxRecorder boxes;
        boxes.copies = copies;
        QWidget owner;
        owner.setObjectName(QStringLiteral("owner"));
        const QString address = QStringLiteral("http://s.click.taobao.com/t?e=1|2&p=%E4%B8%AD");
        const QString encoded = QStringLiteral("http://s.click.taobao.com/t?e=1%7C2&p=%E4%B8%AD");
        int takenCount = 0;
        openInBrowser(address, &owner, [&] { ++takenCount; });
        QTRY_VERIFY_WITH_TIMEOUT(openersDone(), 10000);
        QCOMPARE(record(), encoded);
        QCOMPARE(takenCount, taken ? 1 : 0);
        if (!boxShown) {
            QVERIFY(boxes.boxes.isEmpty());
            return;
        }
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].owner, QStringLiteral("owner"));
        QVERIFY(boxes.boxes[0].text.endsWith(u'\n' + encoded));
        QCOMPARE(boxes.boxes[0].copyable, encoded);
    }

    // With no opener at all the desktop has no browser to give: said at once.
    void noOpener_data()
    {
        QTest::addColumn<bool>("copies");
        QTest::newRow("not copied") << false;
        QTest::newRow("copied") << true;
    }
    void noOpener()
    {
#ifdef _WIN32
        QSKIP("xdg-open is Linux's opener; Windows hands links to the shell (tst_windows)");
#endif
        QFETCH(bool, copies);
        BoxRecorder boxes;
        boxes.copies = copies;
        QWidget owner;
        int taken = 0;
        openInBrowser(QStringLiteral("http://127.0.0.1:1/"), &owner, [&] { ++taken; });
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].copyable, QStringLiteral("http://127.0.0.1:1/"));
        QCOMPARE(taken, copies ? 1 : 0);
    }

    // Links as affiliate programmes write them: what an address may not hold
    // as it stands is percent-encoded, what is already encoded kept. Only
    // what is not an http or https address with a host is refused (empty).
    void browserAddressForm_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("handed");
        const auto row = [](const char* name, const char* link, const char* handed) {
            QTest::newRow(name) << QString::fromUtf8(link) << QString::fromUtf8(handed);
        };
        row("plain", "http://s.click.taobao.com/t?e=1&p=2", "http://s.click.taobao.com/t?e=1&p=2");
        row("https", "https://s.click.taobao.com/t?e=1", "https://s.click.taobao.com/t?e=1");
        row("bar", "http://a.test/t?x=1|2", "http://a.test/t?x=1%7C2");
        row("caret", "http://a.test/t?x=1^2", "http://a.test/t?x=1%5E2");
        row("braces", "http://a.test/t?x={\"a\":1}", "http://a.test/t?x=%7B%22a%22:1%7D");
        row("backslash", "http://a.test/t?x=a\\b", "http://a.test/t?x=a%5Cb");
        row("blank", "http://a.test/t?q=a b", "http://a.test/t?q=a%20b");
        row("blank in the path", "https://a.test/x y/z", "https://a.test/x%20y/z");
        row("lone percent", "http://a.test/t?off=50%", "http://a.test/t?off=50%25");
        row("percent before no hex", "http://a.test/t?p=%zz", "http://a.test/t?p=%25zz");
        row("encoded kept", "http://a.test/t?p=%E4%B8%AD&u=http%3A%2F%2Fb.test",
            "http://a.test/t?p=%E4%B8%AD&u=http%3A%2F%2Fb.test");
        row("Chinese", "http://a.test/t?q=手机", "http://a.test/t?q=%E6%89%8B%E6%9C%BA");
        row("angle brackets and backquote", "http://a.test/t?x=<a>`", "http://a.test/t?x=%3Ca%3E%60");
        row("square brackets in the query", "http://a.test/t?a[]=1", "http://a.test/t?a%5B%5D=1");
        row("second hash", "http://a.test/t?x=1#a#b", "http://a.test/t?x=1#a%23b");
        row("port", "http://127.0.0.1:8088/go?x=1|2", "http://127.0.0.1:8088/go?x=1%7C2");
        row("local file", "file:///etc/passwd", "");
        row("script", "javascript:alert(1)", "");
        row("program", "C:\\Windows\\system32\\calc.exe", "");
        row("other scheme", "ftp://a.test/x", "");
        row("no host", "http://", "");
        row("no host before the path", "http:///etc/passwd", "");
        row("blank in the host", "http://a b.test/", "");
        row("empty", "", "");
    }
    void browserAddressForm()
    {
        QFETCH(QString, link);
        QFETCH(QString, handed);
        const std::optional<QUrl> url = browserAddress(link);
        QCOMPARE(url ? url->toString(QUrl::FullyEncoded) : QString(), handed);
    }

    // A refused address is not handed on: the box offers it to copy, as for
    // a browser failure.
    void refusedAddressIsOfferedToCopy()
    {
        installOpener(0);
        BoxRecorder boxes;
        boxes.copies = true;
        QWidget owner;
        owner.setObjectName(QStringLiteral("owner"));
        const QString address = QStringLiteral("javascript:alert(1)");
        int taken = 0;
        openInBrowser(address, &owner, [&] { ++taken; });
        QVERIFY(openersDone());
        QCOMPARE(record(), QString());
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].owner, QStringLiteral("owner"));
        QVERIFY(boxes.boxes[0].text.contains(QStringLiteral("无法打开浏览器")));
        QVERIFY(boxes.boxes[0].text.endsWith(u'\n' + address));
        QCOMPARE(boxes.boxes[0].copyable, address);
        QCOMPARE(taken, 1);
    }
};

QTEST_MAIN(BrowserTest)
#include "tst_browser.moc"
