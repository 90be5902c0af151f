// The settings file under faults: a saver killed at random moments, damaged
// and unreadable files, and folders that cannot be written. The file always
// reads back as the values of a save (old or new), and the window always
// opens, reporting what failed.
#include "app/mainwindow.h"
#include "platform/filesettingsstore.h"
#include "platform/systemsettingsstore.h"
#include "tests/support/files.h"
#include "tests/support/recorders.h"
#include "tests/support/smallfilesystem.h"
#include "tests/support/window.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <csignal>
#include <unistd.h>

using namespace quorrin;

namespace {

const QString kKey = QStringLiteral("\\Software\\mervane");

struct Saved {
    long long alipay = -1;
    long long rndcode = -1;
};

// The two numbered values as the saver writes them, or nothing when the file
// does not read back as such.
std::optional<Saved> readBack(const QString& path)
{
    FileSettingsStore store(path);
    if (!store.openKey(kKey, false))
        return std::nullopt;
    const QString alipay = store.readString(QStringLiteral("alipay"));
    const QString rndcode = store.readString(QStringLiteral("rndcode"));
    store.closeKey();
    if (alipay.isEmpty() && rndcode.isEmpty())
        return Saved{0, 0};  // the key made, nothing saved yet
    const qsizetype dash = alipay.indexOf(u'-');
    bool okA = false;
    // Killed between the two writes of the first save: alipay is there, rndcode not yet.
    bool okR = rndcode.isEmpty();
    Saved saved{alipay.left(dash).toLongLong(&okA), okR ? 0 : rndcode.toLongLong(&okR)};
    if (dash < 0 || !okA || !okR || alipay.mid(dash + 1) != QString(4000, u'值'))
        return std::nullopt;
    return saved;
}

QStringList boxTexts(const BoxRecorder& boxes)
{
    QStringList out;
    for (const ShownBox& box : boxes.boxes)
        out.append(box.text);
    return out;
}

}  // namespace

class SettingsFaultsTest final : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QApplication::setApplicationName(QStringLiteral("Quorrin")); }
    void cleanup() { qunsetenv("XDG_CONFIG_HOME"); }

    // A process that saves in a loop, killed a few hundred times at random
    // moments: every value in the file is that of a save, alipay is never
    // more than one save ahead of rndcode, and no completed save is lost.
    void killedSaverLeavesWholeValues()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("mervane.conf"));
        QRandomGenerator random(20240601);
        constexpr int kTrials = 300;
        long long base = 0;  // the last save known to be complete
        int killedInSave = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            QProcess saver;
            saver.start(QStringLiteral(QUORRIN_SETTINGS_SAVER), {path});
            QVERIFY(saver.waitForStarted(10000));
            // The moment of the kill: anywhere from start-up to a few dozen
            // saves. Every other trial first waits for the saver's first
            // save, so that the kills also land among saves where start-up
            // is slow (a loaded machine, the sanitizers).
            if (trial % 2)
                QVERIFY(saver.waitForReadyRead(10000));
            QThread::usleep(random.bounded(30000));
            ::kill(static_cast<pid_t>(saver.processId()), SIGKILL);
            QVERIFY(saver.waitForFinished(10000));
            QCOMPARE(saver.exitStatus(), QProcess::CrashExit);
            long long printed = base;
            for (const QByteArray& line : saver.readAllStandardOutput().split('\n'))
                if (!line.isEmpty())
                    printed = line.toLongLong();
            const std::optional<Saved> saved = readBack(path);
            if (!saved && base == 0 && !QFile::exists(path))
                continue;  // killed before its first save
            QVERIFY2(saved, qPrintable(QStringLiteral("trial %1: the file does not read back").arg(trial)));
            QVERIFY2(saved->rndcode >= printed && saved->rndcode <= printed + 1 && saved->alipay >= saved->rndcode &&
                         saved->alipay <= saved->rndcode + 1 && saved->alipay <= printed + 1,
                     qPrintable(QStringLiteral("trial %1: alipay %2, rndcode %3, last save reported %4")
                                    .arg(trial)
                                    .arg(saved->alipay)
                                    .arg(saved->rndcode)
                                    .arg(printed)));
            if (saved->alipay != saved->rndcode)
                ++killedInSave;
            base = saved->rndcode;
        }
        const QStringList left = QDir(dir.path()).entryList(QDir::Files);
        qInfo(
            "settings saver killed %d times: every file read back whole; %lld saves in all, %d kills "
            "between the two writes of a save; files in the folder: %s",
            kTrials, base, killedInSave, qPrintable(left.join(u' ')));
        QVERIFY(base > 0);
    }

    // A full disk: a save that cannot complete leaves the old file whole and
    // says so; nothing that was stored is lost.
    void fullDiskKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("changed");
        QTest::newRow("closed without changes") << false;
        QTest::newRow("closed after a change") << true;
    }
    void fullDiskKeepsTheOldFile()
    {
        QFETCH(bool, changed);
        SmallFileSystem disk(64);
        if (!disk.mounted)
            QSKIP("a tmpfs cannot be mounted here (needs root and a mount namespace that allows it)");
        const QString file = disk.path(QStringLiteral("mervane.conf"));
        const QByteArray before = "[Software\\mervane]\nalipay=sz:kept@example.cn\nrndcode=sz:012345678901\n";
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QCOMPARE(f.write(before), before.size());
        }
        QVERIFY(disk.fill());
        qputenv("XDG_CONFIG_HOME", disk.dir.path().toLocal8Bit());
        BoxRecorder boxes;
        {
            auto window = std::make_unique<MainWindow>(defaultSettingsStoreFactory());
            QCOMPARE(window->session().clientCode(), QStringLiteral("012345678901"));
            QCOMPARE(window->session().alipayAccount(), QStringLiteral("kept@example.cn"));
            QVERIFY2(boxes.boxes.isEmpty(), qPrintable(boxTexts(boxes).join(u'\n')));
            window->show();
            if (changed)
                window->session().setAlipayAccount(QStringLiteral("new@example.cn"));
            window->close();
            if (changed) {
                // The save could not complete, and says so.
                QVERIFY(!boxes.boxes.isEmpty());
                QVERIFY2(boxes.boxes.constFirst().text.startsWith(QStringLiteral("Failed to set data for '")),
                         qPrintable(boxes.boxes.constFirst().text));
            }
            disk.unfill();
        }
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), before);
        QCOMPARE(QDir(disk.dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("mervane.conf")});
    }

    // An immutable settings file (chattr +i binds root too): the first close
    // with a change reports the failed save and stays open; the second closes
    // after its report. The file is as it was.
    void unwritableFileClosesAtTheSecondClose()
    {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("mervane.conf"));
        const QByteArray before = "[Software\\mervane]\nalipay=sz:kept@example.cn\nrndcode=sz:012345678901\n";
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(before);
        }
        if (QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), file}) != 0)
            QSKIP("chattr +i does not work here, so an unwritable file cannot be made");
        const auto unlock = qScopeGuard([&] {
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), file});
        });
        qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit());
        BoxRecorder boxes;
        MainWindow window(defaultSettingsStoreFactory());
        QVERIFY(boxes.boxes.isEmpty());
        window.show();
        window.session().setAlipayAccount(QStringLiteral("new@example.cn"));
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QCOMPARE(boxTexts(boxes), QStringList{"Failed to set data for 'alipay'"});
        QVERIFY(window.close());
        QVERIFY(!window.isVisible());
        QCOMPARE(boxTexts(boxes).size(), 2);
        QCOMPARE(readFile(file), before);
    }

    // The window over a settings file in a bad state: it opens, and the load
    // and the save report what the settings layer says.
    void windowOverBadFiles_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QStringList>("loadBoxes");
        QTest::addColumn<QString>("code");     // "new": a new code; "kept": the stored one
        QTest::addColumn<QString>("account");  // Edit2 after creation
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("keptAside");  // the file as found is in mervane.conf.damaged
        const QString createFailed = QStringLiteral("Failed to create key \\Software\\mervane");
        const QString damaged = QStringLiteral("设置文件 ");
        const QString kept = QStringLiteral("kept@example.cn");
        QTest::newRow("damaged text") << "damaged" << QStringList{damaged} << "new"
                                      << "" << true << true;
        QTest::newRow("binary garbage") << "garbage" << QStringList{damaged} << "new"
                                        << "" << true << true;
        QTest::newRow("cut off mid-line") << "truncated" << QStringList{damaged} << "new"
                                          << "" << true << true;
        QTest::newRow("NUL bytes appended") << "nul" << QStringList{damaged} << "kept" << kept << true << true;
        QTest::newRow("account line not UTF-8") << "badline" << QStringList{damaged} << "kept"
                                                << "" << true << true;
        QTest::newRow("value of another type") << "dword" << QStringList{"Invalid data type for 'alipay'"} << ""
                                               << "" << true << false;
        QTest::newRow("file that is a folder") << "folder" << QStringList{createFailed} << ""
                                               << "" << false << false;
        QTest::newRow("folder that is a file") << "parentfile" << QStringList{createFailed} << ""
                                               << "" << false << false;
        // Nothing changed, so the close writes nothing and closes.
        QTest::newRow("read-only folder") << "readonly" << QStringList() << "kept" << kept << true << false;
    }

    void windowOverBadFiles()
    {
        QFETCH(QString, state);
        QFETCH(QStringList, loadBoxes);
        QFETCH(QString, code);
        QFETCH(QString, account);
        QFETCH(bool, closes);
        QFETCH(bool, keptAside);
        QTemporaryDir dir;
        QString config = dir.path();
        const QString file = dir.filePath(QStringLiteral("mervane.conf"));
        auto write = [&](const QByteArray& bytes) {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        };
        const QByteArray good = "[Software\\mervane]\nalipay=sz:kept@example.cn\nrndcode=sz:012345678901\n";
        if (state == "damaged") {
            write("this is not a settings file\n");
        } else if (state == "garbage") {
            QByteArray bytes(4096, '\0');
            QRandomGenerator random(7);
            for (char& c : bytes)
                c = static_cast<char>(random.bounded(256));
            write(bytes);
        } else if (state == "truncated") {
            write(good.left(24));  // "...\nalipa"
        } else if (state == "nul") {
            write(good + QByteArray(4, '\0'));
        } else if (state == "badline") {
            write("[Software\\mervane]\nalipay=sz:kept\xff@example.cn\nrndcode=sz:012345678901\n");
        } else if (state == "dword") {
            write("[Software\\mervane]\nalipay=dword:5\nrndcode=sz:012345678901\n");
        } else if (state == "folder") {
            QVERIFY(QDir().mkpath(file));
        } else if (state == "parentfile") {
            config = file;  // the configuration "folder" is a file
            write("x");
        } else if (state == "readonly" && geteuid() == 0) {
            // Permissions do not bind root: the case runs again in this
            // program as an unprivileged user, where they do.
            const QString self = QCoreApplication::applicationFilePath();
            QProcess probe;
            probe.start(QStringLiteral("runuser"), {"-u", "nobody", "--", "test", "-x", self});
            if (!probe.waitForFinished(10000) || probe.exitStatus() != QProcess::NormalExit || probe.exitCode() != 0)
                QSKIP("running as root, and the test program cannot be run as an unprivileged user from here");
            QProcess child;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("HOME"), QDir::tempPath());
            environment.insert(QStringLiteral("TMPDIR"), QDir::tempPath());
            environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
            child.setProcessEnvironment(environment);
            child.setWorkingDirectory(QDir::tempPath());
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QStringLiteral("runuser"), {"-u", "nobody", "--", self, "windowOverBadFiles:read-only folder"});
            QVERIFY(child.waitForFinished(120000));
            const QByteArray output = child.readAll();
            QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0, output.constData());
            QVERIFY2(output.contains("PASS   : SettingsFaultsTest::windowOverBadFiles(read-only folder)"),
                     output.constData());
            return;
        } else if (state == "readonly") {
            write(good);
            QVERIFY(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner));
            QFile probe(dir.filePath(QStringLiteral("probe")));
            if (probe.open(QIODevice::WriteOnly)) {
                probe.remove();
                QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                QSKIP("permissions do not bind this user (root): a read-only folder cannot be made");
            }
        }
        qputenv("XDG_CONFIG_HOME", config.toLocal8Bit());

        const QByteArray found = QFile::exists(file) && !QFileInfo(file).isDir() ? readFile(file) : QByteArray();
        BoxRecorder boxes;
        auto window = std::make_unique<MainWindow>(defaultSettingsStoreFactory());
        const MainWindowControls ui(*window);
        QCOMPARE(boxTexts(boxes).size(), loadBoxes.size());
        for (qsizetype i = 0; i < loadBoxes.size(); ++i)
            QVERIFY2(boxes.boxes[i].text.startsWith(loadBoxes[i]), qPrintable(boxes.boxes[i].text));
        if (code == "new")
            QVERIFY(QRegularExpression(QStringLiteral("^[0-9]{12}$")).match(window->session().clientCode()).hasMatch());
        else if (code == "kept")
            QCOMPARE(window->session().clientCode(), QStringLiteral("012345678901"));
        else
            QCOMPARE(window->session().clientCode(), QString());
        QCOMPARE(ui.alipayEdit->text(), account);
        // Nothing lost: the file as found is kept aside, and the box names it.
        const QString aside = file + QStringLiteral(".damaged");
        QCOMPARE(QFile::exists(aside), keptAside);
        if (keptAside) {
            QCOMPARE(readFile(aside), found);
            QVERIFY2(boxes.boxes[0].text.contains(QDir::toNativeSeparators(aside)), qPrintable(boxes.boxes[0].text));
        }

        window->show();
        QCOMPARE(window->close(), closes);
        if (!closes) {
            QVERIFY(boxes.boxes.size() > loadBoxes.size());
            QVERIFY(window->isVisible());
        } else {
            // What the close wrote reads back.
            FileSettingsStore store(file);
            QVERIFY(store.openKey(kKey, false));
            QCOMPARE(store.readString(QStringLiteral("rndcode")), window->session().clientCode());
        }
        window.reset();
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
};

QTEST_MAIN(SettingsFaultsTest)
#include "tst_settingsfaults.moc"
