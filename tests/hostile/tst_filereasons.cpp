// The system's reason in the messages about files that cannot be used: a
// full disk, no permission, a read-only disk, each told in Chinese, for the
// purchase journal and for a damaged settings file that cannot be kept aside.
#include "journal/journalstore.h"
#include "platform/filefailure.h"
#include "platform/filesettingsstore.h"
#include "tests/support/files.h"
#include "tests/support/smallfilesystem.h"

#include <QDateTime>
#include <QDir>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

using namespace quorrin;

namespace {

bool setImmutable(const QString& path, bool on)
{
    return QProcess::execute(QStringLiteral("chattr"), {on ? QStringLiteral("+i") : QStringLiteral("-i"), path}) == 0;
}

JournalEntry anEntry()
{
    JournalEntry e;
    e.time = QDateTime::currentDateTimeUtc();
    e.itemAddress = QStringLiteral("http://item.taobao.com/item.htm?id=10001");
    e.name = QStringLiteral("宝贝");
    e.clientCode = QStringLiteral("012345678901");
    return e;
}

}  // namespace

class FileReasonsTest final : public QObject {
    Q_OBJECT

private slots:
    void journalSaysWhy_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("message");  // how the message begins
        QTest::addColumn<QString>("reason");
        const QString cannotOpen = QStringLiteral("无法打开购买记录文件 ");
        const QString cannotWrite = QStringLiteral("无法写入购买记录文件 ");
        QTest::newRow("opened on a full disk") << "full at open" << cannotOpen << "磁盘已满";
        QTest::newRow("written on a full disk") << "full at add" << cannotWrite << "磁盘已满";
        QTest::newRow("opened on a read-only disk") << "read-only at open" << cannotOpen << "磁盘是只读的";
        QTest::newRow("opened, the folder immutable") << "immutable at open" << cannotOpen << "没有权限";
    }
    void journalSaysWhy()
    {
        QFETCH(QString, fault);
        QFETCH(QString, message);
        QFETCH(QString, reason);
        SmallFileSystem disk(256);
        if (!disk.mounted)
            QSKIP("a tmpfs cannot be mounted here (needs root and a mount namespace that allows it)");
        const QString folder = disk.path(QStringLiteral("quorrin"));
        QVERIFY(QDir().mkpath(folder));
        const QString path = folder + QStringLiteral("/journal.sqlite");
        const bool atAdd = fault.endsWith("at add");
        if (fault.startsWith("read-only")) {
            // A journal with an entry, made while all was well.
            JournalStore earlier(path);
            QVERIFY(earlier.open().usable);
            JournalEntry e = anEntry();
            QVERIFY(earlier.add(e));
        }
        JournalStore store(path);
        if (atAdd)
            QVERIFY(store.open().usable);
        const auto unlock = qScopeGuard([&] { setImmutable(folder, false); });
        if (fault.startsWith("full"))
            QVERIFY(disk.fill());
        else if (fault.startsWith("read-only"))
            QVERIFY(disk.makeReadOnly());
        else if (fault.startsWith("immutable") && !setImmutable(folder, true))
            QSKIP("chattr +i does not work here");

        QString text;
        if (atAdd) {
            JournalEntry e = anEntry();
            e.name = QString(20000, u'满');  // more than the pages the file has spare
            QVERIFY(!store.add(e));
            text = store.errorText();
        } else {
            const JournalStore::Opened opened = store.open();
            QVERIFY(!opened.usable);
            text = opened.message;
        }
        QVERIFY2(text.startsWith(message), qPrintable(text));
        QVERIFY2(text.endsWith(QStringLiteral("原因：") + reason + u'。'), qPrintable(text));
    }

    // A damaged settings file on a full disk: its readable values are read,
    // nothing is written over it, and the notice says why it was not kept.
    void damagedSettingsOnAFullDisk()
    {
        SmallFileSystem disk(64);
        if (!disk.mounted)
            QSKIP("a tmpfs cannot be mounted here (needs root and a mount namespace that allows it)");
        const QString path = disk.path(QStringLiteral("mervane.conf"));
        const QByteArray damaged = QByteArray("[Software\\mervane]\nrndcode=sz:012345678901\n\0\0\0\0", 46);
        {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(damaged);
        }
        QVERIFY(disk.fill());
        FileSettingsStore store(path);
        QVERIFY(store.openKey(QStringLiteral("\\Software\\mervane"), false));
        QCOMPARE(store.readString(QStringLiteral("rndcode")), QStringLiteral("012345678901"));
        const QString notice = store.takeNotice();
        QVERIFY2(notice.endsWith(QStringLiteral("原因：磁盘已满。")), qPrintable(notice));
        QVERIFY_THROWS_EXCEPTION(std::exception, store.writeString(QStringLiteral("alipay"), QStringLiteral("x")));
        QCOMPARE(readFile(path), damaged);
    }

    // A reason the user cannot act on is given as the system words it.
    void otherReasonsAsTheSystemWordsThem()
    {
        QCOMPARE(fileFailureReason(QStringLiteral("Input/output error")), QStringLiteral("Input/output error"));
        QCOMPARE(withFailureReason(QStringLiteral("无法打开。"), QStringLiteral("Input/output error.")),
                 QStringLiteral("无法打开。原因：Input/output error。"));
        QCOMPARE(withFailureReason(QStringLiteral("无法打开。"), QString()), QStringLiteral("无法打开。"));
    }
};

QTEST_GUILESS_MAIN(FileReasonsTest)
#include "tst_filereasons.moc"
