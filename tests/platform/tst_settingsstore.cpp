// The settings stores: the file backend on a real file in a temporary folder,
// and the in-memory one with value types.
#include "platform/error.h"
#include "platform/filesettingsstore.h"
#include "tests/support/memorysettingsstore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrin;

namespace {
const QString kKey = QStringLiteral("\\Software\\mervane");

QString errorOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const AppError& e) {
        return e.text();
    }
    return {};
}
}  // namespace

class SettingsStoreTest final : public QObject {
    Q_OBJECT

private slots:
    void fileRoundTripKeepsEveryCharacter()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("conf/mervane.conf");
        const QString tricky = QStringLiteral("a\\b\nc\rd\te=f:g[h]#%张三€😀");
        {
            FileSettingsStore store(path);
            QVERIFY(!store.openKey(kKey, false));
            store.createKey(kKey);
            QVERIFY(store.openKey(kKey, true));
            store.writeString("alipay", tricky);
            store.writeString("rndcode", "012345678901");
            store.writeString("empty", "");
            store.closeKey();
        }
        FileSettingsStore store(path);
        QVERIFY(store.openKey(kKey, false));
        QCOMPARE(store.readString("alipay"), tricky);
        QCOMPARE(store.readString("rndcode"), QStringLiteral("012345678901"));
        QCOMPARE(store.readString("empty"), QString());
        QCOMPARE(store.readString("missing"), QString());
        // Only the file itself is left: no temporary files beside it.
        QCOMPARE(QDir(dir.filePath("conf")).entryList(QDir::Files), QStringList{"mervane.conf"});
    }

    void fileValueTypes_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("string") << QByteArray("alipay=sz:a@b.cn") << "a@b.cn"
                                << "";
        QTest::newRow("expandable kept unexpanded") << QByteArray("alipay=expand_sz:%HOME%\\\\x") << "%HOME%\\x"
                                                    << "";
        QTest::newRow("up to the first NUL") << QByteArray("alipay=sz:ab\\x00cd") << "ab"
                                             << "";
        QTest::newRow("number") << QByteArray("alipay=dword:7") << ""
                                << "Invalid data type for 'alipay'";
    }
    void fileValueTypes()
    {
        QFETCH(QByteArray, line);
        QFETCH(QString, text);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QFile file(dir.filePath("mervane.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Software\\mervane]\n" + line + "\n");
        file.close();
        FileSettingsStore store(file.fileName());
        QVERIFY(store.openKey(kKey, false));
        QString read;
        QCOMPARE(errorOf([&] { read = store.readString("alipay"); }), error);
        QCOMPARE(read, text);
    }

    void damagedFileIsKeptAsideAndTheKeyMadeAnew()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("mervane.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("this is not a settings file\n");
        file.close();
        FileSettingsStore store(file.fileName());
        QVERIFY(!store.openKey(kKey, false));
        store.createKey(kKey);
        QVERIFY(store.openKey(kKey, true));
        store.writeString("alipay", "x");
        QCOMPARE(store.readString("alipay"), QStringLiteral("x"));
        QFile aside(dir.filePath("mervane.conf.damaged"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("this is not a settings file\n"));
    }

    void folderThatCannotBeMadeFailsToCreate()
    {
        // A file where the configuration folder should be: no user, root
        // included, can make the folder.
        QTemporaryDir dir;
        QFile blocker(dir.filePath("config"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        FileSettingsStore store(dir.filePath("config/mervane.conf"));
        QVERIFY(!store.openKey(kKey, true));
        QCOMPARE(errorOf([&] { store.createKey(kKey); }), QStringLiteral("Failed to create key \\Software\\mervane"));
    }

    void staleNewFilesOfKilledSavesAreRemoved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("mervane.conf");
        const auto leave = [&](const char* name, int ageSeconds) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Software\\mervane]\nalipay=sz:half");
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                                     QFileDevice::FileModificationTime));
        };
        leave("mervane.conf.aB3dE9", 3600);   // a save killed an hour ago
        leave("mervane.conf.Zz0001", 1);      // a save that may still be running
        leave("mervane.conf.damaged", 3600);  // not a save's file
        FileSettingsStore store(path);
        store.createKey(kKey);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{"mervane.conf", "mervane.conf.damaged", "mervane.conf.Zz0001"}));
    }

    void writeWithoutKeyFails()
    {
        QTemporaryDir dir;
        FileSettingsStore store(dir.filePath("mervane.conf"));
        QCOMPARE(store.readString("alipay"), QString());
        QCOMPARE(errorOf([&] { store.writeString("rndcode", "1"); }),
                 QStringLiteral("Failed to set data for 'rndcode'"));
    }

    void memoryStoreTypes()
    {
        MemoryRegistry registry;
        registry.keys[kKey]["alipay"] = {MemoryRegistry::Type::ExpandString, "%USERPROFILE%"};
        registry.keys[kKey]["rndcode"] = {MemoryRegistry::Type::Dword, "5"};
        auto store = registry.factory()();
        QVERIFY(store->openKey(kKey, false));
        QCOMPARE(store->readString("alipay"), QStringLiteral("%USERPROFILE%"));
        QCOMPARE(errorOf([&] { store->readString("rndcode"); }), QStringLiteral("Invalid data type for 'rndcode'"));
        store->writeString("rndcode", "9");
        QCOMPARE(store->readString("rndcode"), QStringLiteral("9"));
    }
};

QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "tst_settingsstore.moc"
