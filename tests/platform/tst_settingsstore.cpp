// The settings stores: the file backend on a real file in a temporary folder,
// and the in-memory one with value types.
#include "platform/error.h"
#include "platform/filesettingsstore.h"
#include "tests/support/files.h"
#include "tests/support/memorysettingsstore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quorrin;

namespace {
// Runs the file store on real files, some written by the store and some byte by byte by the test,
// and reads the values back through one key. The path of that key starts with a backslash, which
// its section name in the file lacks. Damage is tested in two steps: parse() is judged on bytes
// alone, then opening a damaged file is followed through to the copy kept aside, the file made
// anew and the notice. The in-memory store comes last, with the same rules for value types.
const QString kKey = QStringLiteral("\\Software\\mervane");

// Turns an AppError into its text so that it can be compared. An empty result means the step threw
// nothing; an exception of another type passes through and fails the test.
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
        // The conf folder does not exist yet, so the store has to make it along with the file.
        const QString path = dir.filePath("conf/mervane.conf");
        // Holds line breaks and the marks the file format itself uses, such as the backslash, "=",
        // ":" and the brackets, as well as characters outside Latin-1. Written unescaped, these
        // would break the line or end the value early.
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
        // A second store, made after the first is gone, so the values must come from the disk and
        // not from memory.
        FileSettingsStore store(path);
        QVERIFY(store.openKey(kKey, false));
        QCOMPARE(store.readString("alipay"), tricky);
        QCOMPARE(store.readString("rndcode"), QStringLiteral("012345678901"));
        // A stored empty value and a missing one read alike, as an empty string without an error.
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
        // The file holds two backslashes, the escape for one. %HOME% is returned as written, not
        // replaced by the folder.
        QTest::newRow("expandable kept unexpanded") << QByteArray("alipay=expand_sz:%HOME%\\\\x") << "%HOME%\\x"
                                                    << "";
        // The file holds the four characters \x00, not a zero byte. They are unescaped to a NUL,
        // and the value read ends before it.
        QTest::newRow("up to the first NUL") << QByteArray("alipay=sz:ab\\x00cd") << "ab"
                                             << "";
        // Only text can be read as a string; a number gives an error naming the value and is not
        // converted.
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
        // No key line can be read from this file, so the key is missing. Where the key line
        // survives the damage, openKey() succeeds.
        QVERIFY(!store.openKey(kKey, false));
        store.createKey(kKey);
        QVERIFY(store.openKey(kKey, true));
        store.writeString("alipay", "x");
        QCOMPARE(store.readString("alipay"), QStringLiteral("x"));
        QFile aside(dir.filePath("mervane.conf.damaged"));
        QVERIFY(aside.open(QIODevice::ReadOnly));
        QCOMPARE(aside.readAll(), QByteArray("this is not a settings file\n"));
    }

    // A damaged file gives every value on a line that can be read; only the
    // lines that cannot be read are left out.
    void damagedFileKeepsEveryReadableValue_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("damaged");
        QTest::addColumn<QString>("alipay");  // "-": missing
        QTest::addColumn<QString>("rndcode");
        // Each row below is this file with one change, so a value that goes missing does so
        // because of that change.
        const QByteArray good = "# Quorrin settings\n[Software\\mervane]\nalipay=sz:a@b.cn\nrndcode=sz:012345678901\n";
        QTest::newRow("intact") << good << false << "a@b.cn"
                                << "012345678901";
        // Line ends of this kind do not count as damage.
        QTest::newRow("line ends CR LF") << QByteArray(good).replace("\n", "\r\n") << false << "a@b.cn"
                                         << "012345678901";
        QTest::newRow("four NUL bytes appended") << good + QByteArray(4, '\0') << true << "a@b.cn"
                                                 << "012345678901";
        QTest::newRow("NUL bytes inside a value line")
            << QByteArray(good).replace("a@b.cn", QByteArray("a@b\0\0.cn", 9)) << true << "-"
            << "012345678901";
        QTest::newRow("a line not UTF-8") << QByteArray(good).replace("a@b.cn", "a@\xff.cn") << true << "-"
                                          << "012345678901";
        // The garbage has a line of its own, so the values before and after it are both kept.
        QTest::newRow("garbage between the values")
            << QByteArray(good).replace("rndcode", "\x01\x02garbage\nrndcode") << true << "a@b.cn"
            << "012345678901";
        QTest::newRow("a bad escape") << QByteArray(good).replace("a@b.cn", "a\\q") << true << "-"
                                      << "012345678901";
        // The value lines are intact, but with no key line above them there is no section to put
        // them in.
        QTest::newRow("key line damaged: its values belong to no key")
            << QByteArray(good).replace("[Software\\mervane]", "[Software\\merv\xff") << true << "-"
            << "-";
        // A cut code is another code: the line is not read.
        QTest::newRow("cut off inside the last value") << good.left(good.size() - 5) << true << "a@b.cn"
                                                       << "-";
        QTest::newRow("binary garbage appended")
            << good + QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 17) << true << "a@b.cn"
            << "012345678901";
    }
    void damagedFileKeepsEveryReadableValue()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, damaged);
        QFETCH(QString, alipay);
        QFETCH(QString, rndcode);
        const FileSettingsStore::Parsed parsed = FileSettingsStore::parse(bytes);
        QCOMPARE(parsed.damaged, damaged);
        // value() gives an empty section when the key is absent, so both values then compare as
        // "-".
        const FileSettingsStore::Section section = parsed.document.value(QStringLiteral("Software\\mervane"));
        QCOMPARE(section.contains("alipay") ? section["alipay"].data : QStringLiteral("-"), alipay);
        QCOMPARE(section.contains("rndcode") ? section["rndcode"].data : QStringLiteral("-"), rndcode);
    }

    // Opening a damaged file keeps it aside as found, under a name no earlier
    // one has, makes it anew with the values read, and says so once.
    void damagedFileIsKeptAsideOnceAndMadeAnew()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("mervane.conf");
        // The length is given because a plain literal would end at its first NUL: 43 bytes of text
        // and three NULs.
        const QByteArray damaged = QByteArray("[Software\\mervane]\nrndcode=sz:012345678901\n\0\0\0\0", 46);
        // Both passes damage the same path. The copy from the first is still there in the second,
        // so that one has to take the next free name, ending in .2.
        for (const QString& aside : {path + ".damaged", path + ".damaged.2"}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(damaged);
            file.close();
            FileSettingsStore store(path);
            QVERIFY(store.openKey(kKey, false));
            QCOMPARE(store.readString("rndcode"), QStringLiteral("012345678901"));
            const QString notice = store.takeNotice();
            QVERIFY2(notice.contains(QDir::toNativeSeparators(aside)), qPrintable(notice));
            // Taking the notice clears it, so the user is not told twice.
            QCOMPARE(store.takeNotice(), QString());
            QCOMPARE(readFile(aside), damaged);
            // The new file must be free of damage, or each later start would keep another copy
            // aside.
            QVERIFY(!FileSettingsStore::parse(readFile(path)).damaged);
        }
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
        // Opening reports the failure by its result; creating throws.
        QVERIFY(!store.openKey(kKey, true));
        QCOMPARE(errorOf([&] { store.createKey(kKey); }), QStringLiteral("Failed to create key \\Software\\mervane"));
    }

    void staleNewFilesOfKilledSavesAreRemoved()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("mervane.conf");
        // Leaves a half-written file of the given age, as a save that was killed would.
        const auto leave = [&](const char* name, int ageSeconds) {
            QFile file(dir.filePath(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[Software\\mervane]\nalipay=sz:half");
            // The bytes must be on disk before the time is set: written later, on closing, they
            // would set it back to now.
            QVERIFY(file.flush());
            QVERIFY(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-ageSeconds),
                                     QFileDevice::FileModificationTime));
        };
        leave("mervane.conf.aB3dE9", 3600);   // a save killed an hour ago
        leave("mervane.conf.Zz0001", 1);      // a save that may still be running
        leave("mervane.conf.damaged", 3600);  // not a save's file
        FileSettingsStore store(path);
        store.createKey(kKey);
        // The age limit lies somewhere between a second and an hour, and the damaged copy stays at
        // any age. QDir sorts by name without regard to case, so "damaged" comes before "Zz0001".
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files),
                 (QStringList{"mervane.conf", "mervane.conf.damaged", "mervane.conf.Zz0001"}));
    }

    void writeWithoutKeyFails()
    {
        QTemporaryDir dir;
        FileSettingsStore store(dir.filePath("mervane.conf"));
        // Without an open key a read finds nothing and stays quiet, while a write throws, so a
        // value cannot be lost unnoticed.
        QCOMPARE(store.readString("alipay"), QString());
        QCOMPARE(errorOf([&] { store.writeString("rndcode", "1"); }),
                 QStringLiteral("Failed to set data for 'rndcode'"));
    }

    void memoryStoreTypes()
    {
        MemoryRegistry registry;
        registry.keys[kKey]["alipay"] = {MemoryRegistry::Type::ExpandString, "%USERPROFILE%"};
        registry.keys[kKey]["rndcode"] = {MemoryRegistry::Type::Dword, "5"};
        // factory() gives a maker, and the second call makes the store, which works on the keys
        // filled in above.
        auto store = registry.factory()();
        QVERIFY(store->openKey(kKey, false));
        QCOMPARE(store->readString("alipay"), QStringLiteral("%USERPROFILE%"));
        QCOMPARE(errorOf([&] { store->readString("rndcode"); }), QStringLiteral("Invalid data type for 'rndcode'"));
        // Writing a string replaces the number together with its type, so the read that failed
        // before now succeeds.
        store->writeString("rndcode", "9");
        QCOMPARE(store->readString("rndcode"), QStringLiteral("9"));
    }
};

// No widgets are used here, so a core application without a display is enough.
QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "tst_settingsstore.moc"
