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

    void openerGetsTheAddress_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("boxShown");
        QTest::newRow("opened") << 0 << false;
        QTest::newRow("no browser found") << 3 << true;
        QTest::newRow("opener failed") << 4 << true;
    }
    void openerGetsTheAddress()
    {
#ifdef _WIN32
        QSKIP("xdg-open is Linux's opener; Windows hands links to the shell (tst_windows)");
#endif
        QFETCH(int, exitCode);
        QFETCH(bool, boxShown);
        installOpener(exitCode);
        BoxRecorder boxes;
        QWidget owner;
        owner.setObjectName(QStringLiteral("owner"));
        const QString address = QStringLiteral("http://s.click.taobao.com/t?e=1&p=%E4%B8%AD");
        QVERIFY(openInBrowser(address, &owner));
        QTRY_VERIFY_WITH_TIMEOUT(openersDone(), 10000);
        QCOMPARE(record(), address);
        if (!boxShown) {
            QVERIFY(boxes.boxes.isEmpty());
            return;
        }
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].owner, QStringLiteral("owner"));
        QVERIFY(boxes.boxes[0].text.endsWith(u'\n' + address));
        QCOMPARE(boxes.boxes[0].copyable, address);
    }

    // With no opener at all the desktop has no browser to give: said at once.
    void noOpener()
    {
#ifdef _WIN32
        QSKIP("xdg-open is Linux's opener; Windows hands links to the shell (tst_windows)");
#endif
        BoxRecorder boxes;
        QWidget owner;
        QVERIFY(!openInBrowser(QStringLiteral("http://127.0.0.1:1/"), &owner));
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].copyable, QStringLiteral("http://127.0.0.1:1/"));
    }

    // Only http and https go to the browser; anything else is not handed on
    // and is no browser failure either.
    void otherSchemesAreNotHandedOn()
    {
        installOpener(0);
        BoxRecorder boxes;
        for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "http://", ""})
            QVERIFY(!openInBrowser(QString::fromLatin1(address), nullptr));
        QVERIFY(openersDone());
        QCOMPARE(record(), QString());
        QVERIFY(boxes.boxes.isEmpty());
    }
};

QTEST_MAIN(BrowserTest)
#include "tst_browser.moc"
