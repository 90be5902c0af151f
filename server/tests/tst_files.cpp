// The service's files are its user's alone, whatever the umask it is
// started with: the data folders it makes 0700, the database, its
// write-ahead log and shared memory, and its log 0600; a database that
// other users could read is made its owner's alone at start, and said.

#include "listeningport.h"
#include "rawhttp.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <sys/stat.h>

using quorrin::listeningPort;

namespace {

// The permission bits of a file or folder, or -1 when it is not there.
int modeOf(const QString& path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QString octal(int mode)
{
    return mode < 0 ? QStringLiteral("missing") : QString::number(mode, 8);
}

}  // namespace

class FilesTest final : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int round_ = 0;
    QString dataHome_;  // this round's XDG_DATA_HOME, not made yet

    QString folder() const { return dataHome_ + QStringLiteral("/quorrin-service"); }
    QString database() const { return folder() + QStringLiteral("/quorrin.sqlite"); }

    // The service as run by hand: its default data folder, the umask given.
    void start(QProcess& p, const QStringList& arguments, mode_t mask) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome_);
        p.setProcessEnvironment(env);
        p.setChildProcessModifier([mask] { ::umask(mask); });
        p.start(QStringLiteral(QUORRIN_SERVICE_BIN), arguments);
    }

    // Runs a command to its end; its standard error, or a failure.
    QByteArray run(const QStringList& arguments, mode_t mask = 0) const
    {
        QProcess p;
        start(p, arguments, mask);
        if (!p.waitForFinished(60'000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return "FAILED: " + p.readAllStandardError();
        return p.readAllStandardError();
    }

private slots:
    void init()
    {
        QVERIFY(dir_.isValid());
        dataHome_ = dir_.filePath(QStringLiteral("round%1/share").arg(++round_));
    }

    // The demo catalogue stored by hand, under umasks that would leave the
    // files open to others or shut to the owner.
    void aRunByHandKeepsItsDataToItself_data()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 000") << 0;
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 077") << 077;
        QTest::newRow("umask 277") << 0277;
    }
    void aRunByHandKeepsItsDataToItself()
    {
        QFETCH(int, mask);
        const QByteArray errors = run({QStringLiteral("demo")}, mode_t(mask));
        QVERIFY2(!errors.startsWith("FAILED"), errors.constData());
        QCOMPARE(octal(modeOf(dataHome_)), QStringLiteral("700"));
        QCOMPARE(octal(modeOf(folder())), QStringLiteral("700"));
        QCOMPARE(octal(modeOf(database())), QStringLiteral("600"));
    }

    // While it serves, the write-ahead log and the shared memory exist, and
    // the log is being written: each its user's alone.
    void aServingServiceKeepsItsFilesToItself()
    {
        const QString log = dir_.filePath(QStringLiteral("round%1/service.log").arg(round_));
        QVERIFY(QDir().mkpath(QFileInfo(log).path()));
        QProcess p;
        start(p,
              {QStringLiteral("serve"), QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
               QStringLiteral("--log"), log},
              0);
        const quint16 port = listeningPort(p);
        QVERIFY2(port != 0, p.readAllStandardError().constData());
        // A change, so that the write-ahead log has something in it.
        const RawReply reply = rawGet(port, "/softconn.aspx?action=editmail&mail=a@example.com&code=files1");
        QCOMPARE(reply.status, 200);
        for (const QString& path :
             {database(), database() + QStringLiteral("-wal"), database() + QStringLiteral("-shm"), log})
            QVERIFY2(modeOf(path) == 0600, qPrintable(path + QStringLiteral(": ") + octal(modeOf(path))));
        QCOMPARE(octal(modeOf(folder())), QStringLiteral("700"));
        p.terminate();
        QVERIFY(p.waitForFinished(30'000));
    }

    // A database made before (or copied in) that other users can read is
    // made its owner's alone at start, and standard error says so.
    void aDatabaseOthersCanReadIsTightened()
    {
        QVERIFY(!run({QStringLiteral("demo")}).startsWith("FAILED"));
        QVERIFY(QFile::setPermissions(database(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
        QCOMPARE(octal(modeOf(database())), QStringLiteral("644"));
        const QByteArray errors = run({QStringLiteral("withdrawals")});
        QVERIFY2(!errors.startsWith("FAILED"), errors.constData());
        QCOMPARE(octal(modeOf(database())), QStringLiteral("600"));
        QVERIFY2(errors.contains("could be read by other users") && errors.contains("quorrin.sqlite"),
                 errors.constData());
        // Said once: a database already its owner's alone gives no notice.
        QCOMPARE(run({QStringLiteral("withdrawals")}), QByteArray());
    }
};

QTEST_GUILESS_MAIN(FilesTest)
#include "tst_files.moc"
