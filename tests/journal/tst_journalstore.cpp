// The journal's store on real SQLite files in a temporary folder: what it
// keeps, a writer killed at random moments, damaged and newer files moved
// aside with their message, and clearing that leaves no text behind.
#include "journal/journalmatch.h"
#include "journal/journalstore.h"
#include "journal/lookupkeeper.h"
#include "tests/journal/writerentry.h"
#include "tests/support/datafolder.h"
#include "tests/support/files.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace quorrin;

namespace {

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(bytes), bytes.size());
}

// The files moved aside in `dir`, the file first and then its log, sorted
// by name; the shared-memory index, which SQLite makes again, left out.
QStringList asideFiles(const QTemporaryDir& dir)
{
    QStringList out;
    for (const QString& name : QDir(dir.path()).entryList(QDir::Files, QDir::Name))
        if (name.startsWith(QLatin1String("journal.sqlite.")) && !name.endsWith(QLatin1String("-shm")))
            out.append(name);
    return out;
}

// A journal of `count` writer entries, closed.
void makeJournal(const QString& path, int count)
{
    JournalStore store(path);
    QVERIFY(store.open().usable);
    for (int n = 1; n <= count; ++n) {
        JournalEntry e = writerEntry(n);
        QVERIFY(store.add(e));
    }
}

bool sameEntry(const JournalEntry& a, const JournalEntry& b)
{
    return a.time == b.time && a.itemAddress == b.itemAddress && a.name == b.name && a.price == b.price &&
           a.ratio == b.ratio && a.saving == b.saving && a.link == b.link && a.clientCode == b.clientCode;
}

struct Printed {
    long long added = 0;    // the last "A n"
    long long checked = 0;  // the last "S g"
};

void readPrinted(const QByteArray& output, Printed& printed)
{
    for (const QByteArray& line : output.split('\n')) {
        if (line.startsWith("A "))
            printed.added = line.mid(2).toLongLong();
        else if (line.startsWith("S "))
            printed.checked = line.mid(2).toLongLong();
    }
}

// A reading of item `id` at `secs` after a fixed day, `price` and
// `saving` in fen.
PriceReading readingAt(const QString& id, qint64 secs, qint64 price, qint64 saving = 50)
{
    PriceReading r;
    r.time = QDateTime::fromSecsSinceEpoch(1'795'000'000 + secs, Qt::UTC);
    r.itemId = id;
    r.itemAddress = QStringLiteral("https://item.taobao.com/item.htm?id=") + id;
    r.name = QStringLiteral("宝贝") + id;
    r.priceFen = price;
    r.ratio = QStringLiteral("5");
    r.savingFen = saving;
    return r;
}

int userVersion(const QString& path)
{
    int version = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
        db.setDatabaseName(path);
        QSqlQuery query(db);
        if (db.open() && query.exec(QStringLiteral("PRAGMA user_version")) && query.next())
            version = query.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("look"));
    return version;
}

}  // namespace

class JournalStoreTest final : public QObject {
    Q_OBJECT

private slots:
    // What is added reads back whole after a reopen, newest first (the
    // later added first among equal times), with the statuses written.
    void keepsEntriesNewestFirst()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("sub/folder/journal.sqlite"));
        QList<JournalEntry> added;
        {
            JournalStore store(path);
            const JournalStore::Opened opened = store.open();
            QVERIFY(opened.usable);
            QCOMPARE(opened.message, QString());
            for (const long long n : {3, 1, 2, 2}) {
                JournalEntry e = writerEntry(n);
                e.name += QStringLiteral(" ' ; DROP TABLE entries; --");
                QVERIFY(store.add(e));
                QVERIFY(e.id > 0);
                added.append(e);
            }
            QVERIFY(store.setStatuses(
                {{added[1].id, true, 4, 17, QStringLiteral("0.63"), true}, {added[2].id, false, 0, 0, {}, false}}));
        }
        JournalStore store(path);
        QCOMPARE(store.open().message, QString());
        const std::optional<QList<JournalEntry>> entries = store.entries();
        QVERIFY(entries);
        QCOMPARE(entries->size(), 4);
        const QList<int> order = {0, 3, 2, 1};  // times 3, 2, 2, 1: of the two 2s the later added first
        for (int i = 0; i < 4; ++i) {
            const JournalEntry& got = (*entries)[i];
            const JournalEntry& want = added[order[i]];
            QVERIFY2(sameEntry(got, want), qPrintable(QStringLiteral("entry %1: %2").arg(i).arg(got.name.left(20))));
            QCOMPARE(got.id, want.id);
            QCOMPARE(got.time.timeSpec(), Qt::UTC);
        }
        QCOMPARE(entries->at(3).credited, true);
        QCOMPARE(entries->at(3).recordPage, 4);
        QCOMPARE(entries->at(3).recordRow, 17);
        QCOMPARE(entries->at(3).creditedCash, QStringLiteral("0.63"));
        QVERIFY(entries->at(3).paidBack);
        QCOMPARE(entries->at(0).credited, false);
    }

    // A check's read gives what the whole read gives of the columns it
    // reads, in the same order, and leaves the rest empty; on a connection
    // of its own (another thread's) it sees what the open store wrote.
    void checkReadsItsColumns()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        JournalStore store(path);
        QVERIFY(store.open().usable);
        QList<qint64> ids;
        for (const long long n : {1, 3, 2}) {
            JournalEntry e = writerEntry(n);
            QVERIFY(store.add(e));
            ids.append(e.id);
        }
        QVERIFY(store.setOrder(ids[1], QStringLiteral("3201458866012345678"), QDate(2026, 12, 1)));
        QVERIFY(store.setStatuses({{ids[2], true, 4, 17, QStringLiteral("1.20"), true}}));
        const std::optional<QList<JournalEntry>> whole = store.entries();
        QVERIFY(whole);
        QVERIFY(!JournalStore::entriesOnOwnConnection(dir.filePath(QStringLiteral("none.sqlite")),
                                                      JournalStore::Fields::ForCheck));
        const std::optional<QList<JournalEntry>> onStore = store.entries(JournalStore::Fields::ForCheck);
        const std::optional<QList<JournalEntry>> onOwn =
            JournalStore::entriesOnOwnConnection(path, JournalStore::Fields::ForCheck);
        for (const std::optional<QList<JournalEntry>>& read : {onStore, onOwn}) {
            QVERIFY(read);
            QCOMPARE(read->size(), whole->size());
            for (qsizetype i = 0; i < read->size(); ++i) {
                const JournalEntry& got = read->at(i);
                const JournalEntry& want = whole->at(i);
                QCOMPARE(got.id, want.id);
                QCOMPARE(got.time, want.time);
                QCOMPARE(got.name, want.name);
                QCOMPARE(got.ratio, want.ratio);
                QCOMPARE(got.saving, want.saving);
                QCOMPARE(got.clientCode, want.clientCode);
                QCOMPARE(got.orderDate, want.orderDate);
                QCOMPARE(std::tuple(got.credited, got.recordPage, got.recordRow, got.creditedCash, got.paidBack),
                         std::tuple(want.credited, want.recordPage, want.recordRow, want.creditedCash, want.paidBack));
                QCOMPARE(got.itemAddress + got.price + got.link + got.orderNumber, QString());
                QVERIFY(!got.creditedTime.isValid());
            }
        }
        QCOMPARE(whole->at(0).orderDate, QDate(2026, 12, 1));  // entry 3, the newest
        QCOMPARE(whole->at(1).recordRow, 17);                  // entry 2
        QCOMPARE(whole->at(1).creditedCash, QStringLiteral("1.20"));
    }

    // An entry whose texts were never set (a lookup that had no address to
    // keep) is kept with empty texts, not refused.
    void entryWithTextsNeverSet()
    {
        QTemporaryDir dir;
        JournalStore store(dir.filePath(QStringLiteral("journal.sqlite")));
        QVERIFY(store.open().usable);
        JournalEntry e;
        e.time = QDateTime::currentDateTimeUtc();
        QVERIFY2(store.add(e), qPrintable(store.errorText()));
        QCOMPARE(store.entries()->size(), 1);
        QCOMPARE(store.entries()->at(0).itemAddress, QString());
    }

    // A process writing entries and checks in a loop, killed a few hundred
    // times at random moments: the journal always opens without a message,
    // every entry reported added is there whole and in order, at most the
    // one being written is there unreported, and a check's statuses are
    // written for all entries or for none.
    void killedWriterLosesNothingWritten()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        QRandomGenerator random(20261221);
        constexpr int kTrials = 250;
        Printed known;  // what the file is known to hold from the trials before
        int unreported = 0;
        for (int trial = 0; trial < kTrials; ++trial) {
            QProcess writer;
            writer.start(QStringLiteral(QUORRIN_JOURNAL_WRITER), {path});
            QVERIFY(writer.waitForStarted(10000));
            // The moment of the kill: on every other trial within start-up
            // and the first few writes, on the others after the writer's
            // first completed write and up to 19 more, counted from what it
            // prints; the kill lands wherever the writer is by then.
            const int lines =
                trial % 2 ? 1 + static_cast<int>(random.bounded(20)) : static_cast<int>(random.bounded(3));
            QByteArray output;
            for (int seen = 0; seen < lines;) {
                if (!writer.canReadLine())
                    QVERIFY2(writer.waitForReadyRead(10000), writer.readAllStandardError().constData());
                while (writer.canReadLine() && seen < lines) {
                    output += writer.readLine();
                    ++seen;
                }
            }
#ifdef _WIN32
            writer.kill();  // TerminateProcess: as abrupt as SIGKILL
#else
            ::kill(static_cast<pid_t>(writer.processId()), SIGKILL);
#endif
            QVERIFY(writer.waitForFinished(10000));
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            output += writer.readAllStandardOutput();
            Printed printed = known;
            readPrinted(output, printed);

            JournalStore store(path);
            const JournalStore::Opened opened = store.open();
            QVERIFY2(opened.usable && opened.message.isEmpty(), qPrintable(opened.message));
            const std::optional<QList<JournalEntry>> entries = store.entries();
            QVERIFY(entries);
            const long long count = entries->size();
            QVERIFY2(count == printed.added || count == printed.added + 1,
                     qPrintable(
                         QStringLiteral("trial %1: %2 entries, %3 reported").arg(trial).arg(count).arg(printed.added)));
            // Check g is written right after entry 7g, for entries 1 to 7g.
            const long long check = count > 0 ? entries->last().recordPage : 0;
            QVERIFY2(check == count / 7 || (count % 7 == 0 && check == count / 7 - 1),
                     qPrintable(QStringLiteral("trial %1: %2 entries, check %3").arg(trial).arg(count).arg(check)));
            for (long long i = 0; i < count; ++i) {
                const JournalEntry& e = (*entries)[i];
                const long long n = count - i;
                QVERIFY2(
                    writerNumber(e) == n && sameEntry(e, writerEntry(n)),
                    qPrintable(QStringLiteral("trial %1: entry %2 of %3 is not whole").arg(trial).arg(n).arg(count)));
                const long long want = n <= 7 * check ? check : 0;
                QVERIFY2(e.recordPage == want && e.recordRow == want && e.credited == (want % 2 == 1),
                         qPrintable(QStringLiteral("trial %1: entry %2 of %3 has check %4, not %5")
                                        .arg(trial)
                                        .arg(n)
                                        .arg(count)
                                        .arg(e.recordPage)
                                        .arg(want)));
            }
            QVERIFY2(check == printed.checked || check == printed.checked + 1,
                     qPrintable(QStringLiteral("trial %1: check %2 written, %3 reported")
                                    .arg(trial)
                                    .arg(check)
                                    .arg(printed.checked)));
            if (count != printed.added || check != printed.checked)
                ++unreported;
            known = {count, check};
        }
        qInfo(
            "journal writer killed %d times: %lld entries and %lld checks in all, all whole; %d kills came "
            "between a write's commit and its report",
            kTrials, known.added, known.checked, unreported);
        QVERIFY(known.added > kTrials);
    }

    // A file that is not a sound journal is renamed aside, kept byte for
    // byte, and a new journal starts, with a message that names the file.
    void movesBadFilesAside_data()
    {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("says");
        const QString damaged = QStringLiteral("已损坏");
        const QString newer = QStringLiteral("更新版本");
        QTest::newRow("text file") << "text"
                                   << "damaged" << damaged;
        QTest::newRow("random bytes") << "random"
                                      << "damaged" << damaged;
        QTest::newRow("a table page overwritten") << "page"
                                                  << "damaged" << damaged;
        QTest::newRow("cut in half") << "cut"
                                     << "damaged" << damaged;
        QTest::newRow("tables but no version") << "foreign"
                                               << "damaged" << damaged;
        QTest::newRow("our version without our table") << "notable"
                                                       << "damaged" << damaged;
        QTest::newRow("a table page overwritten, log beside it") << "pagelog"
                                                                 << "damaged" << damaged;
        QTest::newRow("newer schema") << "newer"
                                      << "newer" << newer;
        QTest::newRow("newer schema, in the log beside it") << "newerlog"
                                                            << "newer" << newer;
    }

    void movesBadFilesAside()
    {
        QFETCH(QString, state);
        QFETCH(QString, kind);
        QFETCH(QString, says);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        const auto plainDatabase = [&](const QStringList& statements) {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
                db.setDatabaseName(path);
                QVERIFY(db.open());
                QSqlQuery query(db);
                for (const QString& statement : statements)
                    QVERIFY2(query.exec(statement), qPrintable(statement));
            }
            QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
        };
        if (state == "text") {
            writeAll(path, "this is not a database\n");
        } else if (state == "random") {
            QByteArray bytes(8192, '\0');
            QRandomGenerator random(7);
            for (char& c : bytes)
                c = static_cast<char>(random.bounded(256));
            writeAll(path, bytes);
        } else if (state == "page" || state == "cut") {
            makeJournal(path, 60);
            QByteArray bytes = readFile(path);
            QVERIFY(bytes.size() > 5 * 4096);
            if (state == "page")
                bytes.replace(4096, 4096, QByteArray(4096, '\x5a'));  // page 2: the entries table's root
            else
                bytes.truncate(bytes.size() / 2);
            writeAll(path, bytes);
        } else if (state == "foreign") {
            plainDatabase({"CREATE TABLE notes (text TEXT)", "INSERT INTO notes VALUES ('kept')"});
        } else if (state == "notable") {
            plainDatabase({"CREATE TABLE notes (text TEXT)", "PRAGMA user_version = 1"});
        } else if (state == "pagelog" || state == "newerlog") {
            // A journal as a crash leaves it: the last writes still in its
            // write-ahead log, copied while the writer is still open.
            const QString original = dir.filePath(QStringLiteral("original.sqlite"));
            makeJournal(original, 60);
            if (state == "pagelog") {
                QByteArray bytes = readFile(original);
                bytes.replace(4096, 4096, QByteArray(4096, '\x5a'));
                writeAll(original, bytes);
            }
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
                db.setDatabaseName(original);
                QVERIFY(db.open());
                QSqlQuery query(db);
                const int version = JournalStore::kSchemaVersion + (state == "newerlog" ? 1 : 0);
                QVERIFY(query.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
                for (const QString& suffix : {QString(), QStringLiteral("-wal")}) {
                    writeAll(path + suffix, readFile(original + suffix));
                    QVERIFY(QFileInfo(path + suffix).size() > 0);
                }
            }
            QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
            QFile::remove(original);
        } else if (state == "newer") {
            makeJournal(path, 3);
            plainDatabase({QStringLiteral("PRAGMA user_version = %1").arg(JournalStore::kSchemaVersion + 1)});
        }
        const QByteArray before = readFile(path);
        const QByteArray logBefore = readFile(path + QStringLiteral("-wal"));

        JournalStore store(path);
        const JournalStore::Opened opened = store.open();
        QVERIFY(opened.usable);
        QVERIFY2(opened.message.contains(says), qPrintable(opened.message));
        // The file and its log (a reader may have left an empty one).
        const QStringList aside = asideFiles(dir);
        QVERIFY2(aside.size() == 1 + (logBefore.isEmpty() ? 0 : 1) || (aside.size() == 2 && logBefore.isEmpty()),
                 qPrintable(aside.join(u' ')));
        const QString asidePath = dir.filePath(aside.first());
        QVERIFY2(aside.first().startsWith(QStringLiteral("journal.sqlite.%1-").arg(kind)), qPrintable(aside.first()));
        QVERIFY2(opened.message.contains(QDir::toNativeSeparators(asidePath)), qPrintable(opened.message));
        QCOMPARE(readFile(asidePath), before);
        if (aside.size() == 2) {
            QCOMPARE(aside[1], aside[0] + QStringLiteral("-wal"));
            QCOMPARE(readFile(asidePath + QStringLiteral("-wal")), logBefore);
        }

        // The new journal is empty (the old log was not read into it) and works.
        QCOMPARE(store.entries()->size(), 0);
        JournalEntry e = writerEntry(1);
        QVERIFY(store.add(e));
        QCOMPARE(store.entries()->size(), 1);
    }

    // A journal that cannot be opened is left where it is, and says so.
    // A journal of version 1, as that version's store wrote it, is upgraded
    // on opening: its entries and statuses are kept, without orders, and the
    // upgraded file keeps orders and options from then on.
    void upgradesVersion1Journal()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        QVERIFY(QFile::copy(QStringLiteral(QUORRIN_JOURNAL_V1), path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        qint64 tshirt = 0;
        {
            JournalStore store(path);
            const JournalStore::Opened opened = store.open();
            QVERIFY(opened.usable);
            QCOMPARE(opened.message, QString());
            const std::optional<QList<JournalEntry>> entries = store.entries();
            QVERIFY(entries);
            QStringList names;
            for (const JournalEntry& e : *entries) {
                names.append(e.name);
                QCOMPARE(e.orderNumber, QString());
                QVERIFY(!e.orderDate.isValid());
            }
            QCOMPARE(names,
                     (QStringList{QStringLiteral("不锈钢保温杯 500ml"), QStringLiteral("无线蓝牙耳机, \"降噪版\""),
                                  QStringLiteral("纯棉短袖T恤 男款")}));
            const JournalEntry& earphones = entries->at(1);
            QVERIFY(earphones.credited);
            QCOMPARE(earphones.recordPage, 2);
            QCOMPARE(earphones.recordRow, 7);
            QCOMPARE(earphones.time, QDateTime::fromSecsSinceEpoch(1'795'086'400, Qt::UTC));
            QCOMPARE(earphones.price, QStringLiteral("11.50元"));
            QCOMPARE(earphones.clientCode, QStringLiteral("403177077922"));
            tshirt = entries->at(2).id;
            QVERIFY(store.setOrder(tshirt, QStringLiteral("3201458866012345678"), QDate(2026, 11, 30)));
            QVERIFY(store.setOption(QStringLiteral("overdue_days"), QStringLiteral("20")));
            QVERIFY(!store.setOrder(9999, QStringLiteral("1"), QDate()));  // no such entry
        }
        JournalStore store(path);
        QCOMPARE(store.open().message, QString());
        QCOMPARE(store.entries()->at(2).orderNumber, QStringLiteral("3201458866012345678"));
        QCOMPARE(store.entries()->at(2).orderDate, QDate(2026, 11, 30));
        QCOMPARE(store.option(QStringLiteral("overdue_days")), QStringLiteral("20"));
        QVERIFY(!store.option(QStringLiteral("never set")));
        QVERIFY(store.setOrder(tshirt, QString(), QDate()));
        QCOMPARE(store.entries()->at(2).orderNumber, QString());
        QVERIFY(!store.entries()->at(2).orderDate.isValid());
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("look"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("PRAGMA user_version")) && query.next());
            QCOMPARE(query.value(0).toInt(), JournalStore::kSchemaVersion);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("look"));
    }

    // An upgrade that fails halfway (here: the file already holds a column
    // of the name the upgrade adds) leaves the file exactly as it was, and
    // the journal unusable for now, saying so.
    void failedUpgradeLeavesFileWhole()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        QVERIFY(QFile::copy(QStringLiteral(QUORRIN_JOURNAL_V1), path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fixture"));
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery query(db);
            QVERIFY(query.exec(QStringLiteral("ALTER TABLE entries ADD COLUMN order_number TEXT")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fixture"));
        const QByteArray before = readFile(path);
        QVERIFY(!before.isEmpty());

        {
            JournalStore store(path);
            const JournalStore::Opened opened = store.open();
            QVERIFY(!opened.usable);
            QVERIFY2(opened.message.contains(QStringLiteral("原文件保持不变")), qPrintable(opened.message));
            QVERIFY(!store.isOpen());
            QVERIFY(!store.entries());
        }
        QCOMPARE(readFile(path), before);
        QCOMPARE(asideFiles(dir), QStringList());
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")) || readFile(path + QStringLiteral("-wal")).isEmpty());
    }

    // Another connection's write (another running client) shows in the
    // data version; the store's own writes do not.
    void dataVersionTellsOthersWrites()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        JournalStore mine(path);
        QVERIFY(mine.open().usable);
        const std::optional<qint64> first = mine.dataVersion();
        QVERIFY(first);
        JournalEntry e = writerEntry(1);
        QVERIFY(mine.add(e));
        QCOMPARE(mine.dataVersion(), first);
        JournalStore other(path);
        QVERIFY(other.open().usable);
        JournalEntry f = writerEntry(2);
        QVERIFY(other.add(f));
        QVERIFY(mine.dataVersion() != first);
    }

    void unusablePathIsLeftAlone()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        QVERIFY(QDir().mkpath(path));  // a folder where the file should be
        JournalStore store(path);
        const JournalStore::Opened opened = store.open();
        QVERIFY(!opened.usable);
        QVERIFY2(opened.message.contains(QStringLiteral("无法打开")), qPrintable(opened.message));
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(asideFiles(dir), QStringList());
        JournalEntry e = writerEntry(1);
        QVERIFY(!store.add(e));
        QVERIFY(!store.errorText().isEmpty());
        QVERIFY(!store.entries());
    }

    // Clearing removes the entries, and their texts from the file and its
    // log, so that nothing of them can be read back from the disk.
    void clearLeavesNoTextBehind()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        const QString secret = QStringLiteral("独一无二的宝贝名称-7f3a");
        JournalStore store(path);
        QVERIFY(store.open().usable);
        QList<JournalStatusUpdate> updates;
        for (int n = 1; n <= 40; ++n) {
            JournalEntry e = writerEntry(n);
            e.name = secret + e.name;
            e.itemAddress += secret;
            QVERIFY(store.add(e));
            updates.append({e.id, true, 1, n, QStringLiteral("0.50"), false});
        }
        QVERIFY(store.setStatuses(updates));
        QVERIFY(store.clear());
        QCOMPARE(store.entries()->size(), 0);
        for (const QString& file : QDir(dir.path()).entryList(QDir::Files)) {
            const QByteArray bytes = readFile(dir.filePath(file));
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(file));
            QVERIFY2(!bytes.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)),
                     qPrintable(file));
        }
        JournalEntry e = writerEntry(1);
        QVERIFY(store.add(e));
        QCOMPARE(store.entries()->size(), 1);
    }

    // Options keep their last value across a reopen and a clearing of the
    // entries; a journal of the first version, made before there were
    // options, gets their table and keeps its entries.
    void keepsOptions()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        // As the first version left it: no options table.
        QVERIFY(QFile::copy(QStringLiteral(QUORRIN_JOURNAL_V1), path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        {
            JournalStore store(path);
            const JournalStore::Opened opened = store.open();
            QVERIFY(opened.usable);
            QCOMPARE(opened.message, QString());
            QCOMPARE(store.entries()->size(), 3);
            QCOMPARE(store.option(QStringLiteral("a")), std::nullopt);
            QVERIFY(store.setOption(QStringLiteral("a"), QStringLiteral("1")));
            QVERIFY(store.setOption(QStringLiteral("b' OR 1=1 --"), QStringLiteral("x")));
            QVERIFY(store.setOption(QStringLiteral("a"), QStringLiteral("0")));
            QVERIFY(store.clear());
        }
        JournalStore store(path);
        QVERIFY(store.open().usable);
        QCOMPARE(store.option(QStringLiteral("a")), std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(store.option(QStringLiteral("b' OR 1=1 --")), std::optional<QString>(QStringLiteral("x")));
        QCOMPARE(store.option(QStringLiteral("b")), std::nullopt);
    }

    // An entry keeps the time a check first found it credited, while later
    // checks find it so; one no longer credited loses it.
    void keepsWhenFirstCredited()
    {
        QTemporaryDir dir;
        JournalStore store(dir.filePath(QStringLiteral("journal.sqlite")));
        QVERIFY(store.open().usable);
        JournalEntry e = writerEntry(1);
        QVERIFY(store.add(e));
        const QDateTime day1 = QDateTime(QDate(2026, 12, 1), QTime(9, 0), Qt::UTC);
        const auto check = [&](bool credited, const QString& cash, const QDateTime& at) {
            JournalStore::CheckWrite write;
            write.statuses = {{e.id, credited, 1, 1, cash, false}};
            write.at = at;
            QVERIFY(store.writeCheck(write));
        };
        const auto creditedTime = [&] { return store.entries()->at(0).creditedTime; };
        check(true, QStringLiteral("0.50"), day1);
        QCOMPARE(creditedTime(), day1);
        check(true, QStringLiteral("0.40"), day1.addDays(3));  // still credited: the first time stays
        QCOMPARE(creditedTime(), day1);
        QCOMPARE(store.entries()->at(0).creditedCash, QStringLiteral("0.40"));
        check(false, QString(), day1.addDays(4));
        QVERIFY(!creditedTime().isValid());
        check(true, QStringLiteral("0.50"), day1.addDays(5));
        QCOMPARE(creditedTime(), day1.addDays(5));

        // Applied in memory, as a window does after its check, it gives the same.
        JournalEntry copy = store.entries()->at(0);
        applyStatus(copy, {e.id, true, 2, 2, QStringLiteral("0.50"), true}, day1.addDays(9));
        QCOMPARE(copy.creditedTime, day1.addDays(5));
        applyStatus(copy, {e.id, false, 0, 0, {}, false}, day1.addDays(9));
        QVERIFY(!copy.creditedTime.isValid());
        applyStatus(copy, {e.id, true, 2, 2, QStringLiteral("0.50"), true}, day1.addDays(9));
        QCOMPARE(copy.creditedTime, day1.addDays(9));
        QVERIFY(copy.paidBack);
    }

    // A journal as version 2 wrote it (three entries, the second credited
    // and with its order, the overdue days set) is upgraded: all of it
    // kept, the credited one credited at a time not known, and the price
    // history and the watches usable.
    void upgradesVersion2Journal()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        QVERIFY(QFile::copy(QStringLiteral(QUORRIN_JOURNAL_V2), path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        {
            JournalStore store(path);
            const JournalStore::Opened opened = store.open();
            QVERIFY(opened.usable);
            QCOMPARE(opened.message, QString());
            const std::optional<QList<JournalEntry>> entries = store.entries();
            QVERIFY(entries);
            QCOMPARE(entries->size(), 3);
            const JournalEntry& earphones = entries->at(1);
            QCOMPARE(earphones.name, QStringLiteral("无线蓝牙耳机"));
            QVERIFY(earphones.credited);
            QCOMPARE(std::tuple(earphones.recordPage, earphones.recordRow), std::tuple(1, 3));
            QCOMPARE(earphones.orderNumber, QStringLiteral("3201458866012345678"));
            QCOMPARE(earphones.orderDate, QDate(2026, 11, 20));
            QCOMPARE(earphones.saving, QStringLiteral("9.52元"));
            QCOMPARE(earphones.creditedCash, QString());
            QVERIFY(!earphones.creditedTime.isValid());
            QCOMPARE(store.option(QStringLiteral("overdue_days")), QStringLiteral("20"));
            // Still credited at the next check: its time stays not known.
            QVERIFY(store.setStatuses({{earphones.id, true, 1, 3, QStringLiteral("9.52"), false}}));
            QVERIFY(!store.entries()->at(1).creditedTime.isValid());
            QList<PriceReading> readings = {readingAt(QStringLiteral("7"), 0, 1000)};
            QVERIFY(store.addReadings(readings));
            QVERIFY(store.watch({QStringLiteral("7"), readings[0].itemAddress, readings[0].name, 900, false, {}, 0}));
        }
        QCOMPARE(userVersion(path), JournalStore::kSchemaVersion);
        JournalStore store(path);
        QCOMPARE(store.open().message, QString());
        QCOMPARE(store.readings()->size(), 1);
        QCOMPARE(store.watchedItems()->size(), 1);
        QCOMPARE(store.entries()->at(1).creditedCash, QStringLiteral("9.52"));
    }

    // A journal as version 3 wrote it (three entries of the machine's code,
    // the second credited with its cash and order, the overdue days set) is
    // upgraded with all of it kept, and keeps from then on what logins and
    // registrations did to the client code: oldest first, across a reopen
    // and a clearing of the entries.
    void upgradesVersion3JournalAndKeepsCodeChanges()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        QVERIFY(QFile::copy(QStringLiteral(QUORRIN_JOURNAL_V3), path));
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner));
        const QString machine = QStringLiteral("403177077922");
        const QDateTime day = QDateTime::fromSecsSinceEpoch(1'797'000'000, Qt::UTC);
        const QList<CodeChange> changes = {
            {CodeChange::Kind::Registration, day, machine, machine},
            {CodeChange::Kind::Login, day.addSecs(60), machine, QStringLiteral("a' OR 1=1 --")},
            {CodeChange::Kind::Login, day.addSecs(120), QStringLiteral("a' OR 1=1 --"), QString()},
        };
        {
            JournalStore store(path);
            const JournalStore::Opened opened = store.open();
            QVERIFY(opened.usable);
            QCOMPARE(opened.message, QString());
            const std::optional<QList<JournalEntry>> entries = store.entries();
            QVERIFY(entries);
            QCOMPARE(entries->size(), 3);
            const JournalEntry& earphones = entries->at(1);
            QCOMPARE(earphones.name, QStringLiteral("无线蓝牙耳机"));
            QCOMPARE(earphones.clientCode, machine);
            QVERIFY(earphones.credited);
            QCOMPARE(earphones.creditedCash, QStringLiteral("9.52"));
            QCOMPARE(earphones.creditedTime, QDateTime::fromSecsSinceEpoch(1'796'000'000, Qt::UTC));
            QCOMPARE(earphones.orderNumber, QStringLiteral("3201458866012345678"));
            QCOMPARE(store.option(QStringLiteral("overdue_days")), QStringLiteral("20"));
            QCOMPARE(store.codeChanges(), std::optional(QList<CodeChange>{}));
            // Kept in any order, read back oldest first.
            for (const int i : {2, 0, 1})
                QVERIFY(store.addCodeChange(changes[i]));
            QVERIFY(store.clear());
        }
        QCOMPARE(userVersion(path), JournalStore::kSchemaVersion);
        JournalStore store(path);
        QCOMPARE(store.open().message, QString());
        QCOMPARE(store.codeChanges(), std::optional(changes));
    }

    // The price history: readings kept across a reopen, oldest first, read
    // by item; watched items with their targets and what their alerts
    // remember, at most twenty; a check's readings and alert states written
    // with it; clearing leaves no text of them in the file.
    void keepsPriceHistoryAndWatches()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        const QString secret = QStringLiteral("独一无二的宝贝-91c2");
        {
            JournalStore store(path);
            QVERIFY(store.open().usable);
            QList<PriceReading> given = {readingAt(QStringLiteral("11"), 300, 1999, 100),
                                         readingAt(QStringLiteral("22"), 100, 5000, 0),
                                         readingAt(QStringLiteral("11"), 200, 2099, 100)};
            given[1].name = secret + QStringLiteral("' ; DROP TABLE lookups; --");
            QVERIFY(store.addReadings(given));
            QVERIFY(given[0].id > 0 && given[1].id > given[0].id && given[2].id > given[1].id);
        }
        JournalStore store(path);
        QVERIFY(store.open().usable);
        const std::optional<QList<PriceReading>> all = store.readings();
        QVERIFY(all);
        QCOMPARE(all->size(), 3);
        QCOMPARE(all->at(0).itemId, QStringLiteral("22"));  // oldest first
        QCOMPARE(all->at(0).name, secret + QStringLiteral("' ; DROP TABLE lookups; --"));
        PriceReading second = readingAt(QStringLiteral("11"), 200, 2099, 100);
        second.id = all->at(1).id;
        QCOMPARE(all->at(1), second);
        QCOMPARE(all->at(2).netFen(), 1899);
        const std::optional<QList<PriceReading>> eleven = store.readings({QStringLiteral("11")});
        QCOMPARE(eleven->size(), 2);
        QCOMPARE(eleven->at(0).priceFen, 2099);

        // Watches: a target or none; a second watch of one item changes it.
        WatchedItem w{QStringLiteral("11"), all->at(1).itemAddress, QStringLiteral("宝贝11"), 1800, false, {}, 0};
        QVERIFY(store.watch(w));
        w.targetFen.reset();
        QVERIFY(store.watch(w));
        QCOMPARE(*store.watchedItems(), QList<WatchedItem>{w});
        for (int i = 1; i < kMaxWatchedItems; ++i)
            QVERIFY(store.watch({QString::number(1000 + i), QString(), secret, std::nullopt, false, {}, 0}));
        QVERIFY(!store.watch({QStringLiteral("99"), QString(), QString(), std::nullopt, false, {}, 0}));
        QVERIFY2(store.errorText().contains(QStringLiteral("最多")), qPrintable(store.errorText()));
        QVERIFY(store.watch(w));  // one already watched may change at the limit
        QVERIFY(store.unwatch(QStringLiteral("1001")));
        QCOMPARE(store.watchedItems()->size(), kMaxWatchedItems - 1);

        // A check's write: the alerts' states of items still watched only.
        JournalStore::CheckWrite write;
        write.readings = {readingAt(QStringLiteral("11"), 90'000, 1700, 100)};
        WatchedItem stepped = w;
        stepped.targetTold = true;
        stepped.lowestTold = 1899;
        stepped.lastSteppedId = 77;
        WatchedItem gone{QStringLiteral("1001"), QString(), QString(), std::nullopt, true, {}, 5};
        write.watches = {stepped, gone};
        QVERIFY(store.writeCheck(write));
        QVERIFY(write.readings[0].id > 0);
        QCOMPARE(store.readings({QStringLiteral("11")})->size(), 3);
        const QList<WatchedItem> watched = *store.watchedItems();
        QCOMPARE(watched.size(), kMaxWatchedItems - 1);
        QCOMPARE(watched.first(), stepped);

        QVERIFY(store.clearPriceHistory());
        QCOMPARE(store.readings()->size(), 0);
        QCOMPARE(store.watchedItems()->size(), 0);
        for (const QString& file : QDir(dir.path()).entryList(QDir::Files)) {
            const QByteArray bytes = readFile(dir.filePath(file));
            QVERIFY2(!bytes.contains(secret.toUtf8()), qPrintable(file));
            QVERIFY2(!bytes.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)),
                     qPrintable(file));
        }
    }

    // The keeper writes the readings handed to it on its own thread and
    // connection, tells which it wrote, and writes what is still handed
    // over when it goes; on a file it cannot write it says so.
    void keeperWritesReadings()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("journal.sqlite"));
        JournalStore store(path);
        QVERIFY(store.open().usable);
        {
            LookupKeeper keeper(path);
            QSignalSpy kept(&keeper, &LookupKeeper::kept);
            keeper.keep(readingAt(QStringLiteral("5"), 0, 1000));
            QVERIFY(kept.wait(10000));
            const QList<PriceReading> first = kept.at(0).at(0).value<QList<PriceReading>>();
            QCOMPARE(first.size(), 1);
            QVERIFY(first[0].id > 0);
            QCOMPARE(store.readings()->size(), 1);
            for (int i = 1; i <= 30; ++i)
                keeper.keep(readingAt(QStringLiteral("5"), i, 1000 + i));
        }
        const QList<PriceReading> all = *store.readings();
        QCOMPARE(all.size(), 31);
        for (int i = 0; i < all.size(); ++i)
            QCOMPARE(all[i].priceFen, 1000 + i);

        LookupKeeper nowhere(dir.filePath(QStringLiteral("none/journal.sqlite")));
        QSignalSpy failed(&nowhere, &LookupKeeper::keepFailed);
        nowhere.keep(readingAt(QStringLiteral("5"), 0, 1000));
        QVERIFY(failed.wait(10000));
        QVERIFY(failed.at(0).at(0).toString().contains(QStringLiteral("没有保存")));
    }

    // The default place is the user's data folder's quorrin, whatever the
    // application calls itself.
    void defaultPathIsInTheDataFolder()
    {
        QTemporaryDir dir;
        setDataFolder(dir.path());
        QCoreApplication::setApplicationName(QStringLiteral("Quorrin"));
        QCOMPARE(JournalStore::defaultPath(), dir.filePath(QStringLiteral("quorrin/journal.sqlite")));
        qunsetenv("XDG_DATA_HOME");
    }
};

QTEST_GUILESS_MAIN(JournalStoreTest)
#include "tst_journalstore.moc"
