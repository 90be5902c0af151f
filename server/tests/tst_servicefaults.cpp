// The reference service under faults, as its own process on 127.0.0.1:
// killed in the middle of money moves, a locked or unwritable database, a
// load of many clients with slow ones among them, and hostile parameters.
#include "rawhttp.h"
#include "store.h"
#include "storetext.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>

#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace quorrin;

namespace {

// One run of the service on a database, on a free port; killed with SIGKILL
// when it goes out of scope.
class ServiceProcess final {
public:
    explicit ServiceProcess(const QString& db, const QStringList& wrapper = {}, int busyMs = 30000,
                            const QStringList& options = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QUORRIN_DB_BUSY_MS"), QString::number(busyMs));
        process_.setProcessEnvironment(env);
        QStringList args = wrapper;
        args << QStringLiteral(QUORRIN_SERVICE_BIN) << QStringLiteral("serve") << QStringLiteral("--listen")
             << QStringLiteral("127.0.0.1:0") << QStringLiteral("--db") << db << options;
        process_.start(args.takeFirst(), args);
        // The port is on the first line it prints.
        static const QRegularExpression listening(QStringLiteral("listening on http://127.0.0.1:(\\d+)"));
        QByteArray out;
        while (process_.waitForReadyRead(20000)) {
            out += process_.readAllStandardOutput();
            if (const auto m = listening.match(QString::fromUtf8(out)); m.hasMatch()) {
                port_ = static_cast<quint16>(m.captured(1).toUInt());
                break;
            }
        }
    }
    ~ServiceProcess() { kill(); }

    quint16 port() const { return port_; }
    qint64 pid() const { return process_.processId(); }
    QString errors() { return QString::fromUtf8(process_.readAllStandardError()); }
    void kill()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        ::kill(static_cast<pid_t>(process_.processId()), SIGKILL);
        process_.waitForFinished(10000);
    }
    bool running() const { return process_.state() == QProcess::Running; }
    // Resident memory in KiB, from the kernel's account of the process.
    long residentKiB() const
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid()));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                return line.mid(6).trimmed().split(' ').value(0).toLong();
        return -1;
    }

private:
    QProcess process_;
    quint16 port_ = 0;
};

RawReply act(quint16 port, const QByteArray& query)
{
    return rawGet(port, "/softconn.aspx?action=" + query);
}

// The books of every code, straight from the database: credited cash must
// equal what is still withdrawable plus what was withdrawn, every claimed
// purchase must belong to a withdrawal of its code, and every withdrawal
// must be exactly the purchases it claimed.
QString checkBooks(const QString& db, int* codes)
{
    QString problems;
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("books"));
        d.setDatabaseName(db);
        if (!d.open())
            return QStringLiteral("cannot open the database");
        QSqlQuery q(d);
        q.exec(QStringLiteral(
            "SELECT c.code, "
            "(SELECT COALESCE(SUM(cash_fen), 0) FROM purchases p WHERE p.code = c.code), "
            "(SELECT COALESCE(SUM(cash_fen), 0) FROM purchases p WHERE p.code = c.code AND withdrawal_id IS NULL), "
            "(SELECT COALESCE(SUM(amount_fen), 0) FROM withdrawals w WHERE w.code = c.code) "
            "FROM codes c"));
        *codes = 0;
        while (q.next()) {
            ++*codes;
            if (q.value(1).toLongLong() != q.value(2).toLongLong() + q.value(3).toLongLong())
                problems += QStringLiteral("code %1: credited %2, withdrawable %3, withdrawn %4; ")
                                .arg(q.value(0).toString())
                                .arg(q.value(1).toLongLong())
                                .arg(q.value(2).toLongLong())
                                .arg(q.value(3).toLongLong());
        }
        q.exec(
            QStringLiteral("SELECT w.id, w.amount_fen, COALESCE(SUM(p.cash_fen), 0), COUNT(p.id) "
                           "FROM withdrawals w LEFT JOIN purchases p ON p.withdrawal_id = w.id AND p.code = w.code "
                           "GROUP BY w.id, w.amount_fen"));
        while (q.next())
            if (q.value(1).toLongLong() != q.value(2).toLongLong() || q.value(3).toLongLong() == 0)
                problems += QStringLiteral("withdrawal %1 of %2 claims %3; ")
                                .arg(q.value(0).toLongLong())
                                .arg(q.value(1).toLongLong())
                                .arg(q.value(2).toLongLong());
        q.exec(
            QStringLiteral("SELECT COUNT(*) FROM purchases p WHERE withdrawal_id IS NOT NULL AND NOT EXISTS "
                           "(SELECT 1 FROM withdrawals w WHERE w.id = p.withdrawal_id AND w.code = p.code)"));
        if (q.next() && q.value(0).toLongLong() != 0)
            problems += QStringLiteral("%1 purchases claimed by no withdrawal; ").arg(q.value(0).toLongLong());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("books"));
    return problems;
}

Item item(const QString& id)
{
    return Item{u8(id), u8(QStringLiteral("http://item.taobao.com/item.htm?id=") + id), u8(QStringLiteral("商品") + id),
                1250, 500};
}

}  // namespace

class ServiceFaultsTest final : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int round_ = 0;
    QString newDb()
    {
        const QString db = dir_.filePath(QStringLiteral("faults-%1.sqlite").arg(++round_));
        Store store(u8(db));
        store.putItem(item(QStringLiteral("10001")));
        return db;
    }

private slots:
    // Credits (through the store, as the command line makes them) and
    // withdrawals (over HTTP) for a handful of codes at once; the service is
    // killed in the middle, restarted, and the books are checked.
    void killMidMoneyMoves()
    {
        const QString db = newDb();
        constexpr int kRounds = 5;
        constexpr int kCodes = 8;
        int credited = 0;
        int filed = 0;
        for (int round = 0; round < kRounds; ++round) {
            ServiceProcess service(db);
            QVERIFY2(service.port() != 0, qPrintable(service.errors()));
            std::atomic<bool> stop{false};
            std::atomic<int> credits{0};
            std::atomic<int> withdrawals{0};
            std::vector<std::thread> threads;
            for (int c = 0; c < kCodes; ++c) {
                const QString code = QStringLiteral("code%1").arg(c);
                threads.emplace_back([&, code] {
                    Store store(u8(db));
                    const Item it = item(QStringLiteral("10001"));
                    while (!stop) {
                        try {
                            store.addPurchase(u8(code), it, 100 + credits % 7);
                            ++credits;
                        } catch (const StoreError&) {
                        }
                    }
                });
                threads.emplace_back([&, code, port = service.port()] {
                    while (!stop) {
                        const RawReply r = act(port, "tixian&mail=pay@example.cn&code=" + code.toLatin1());
                        if (r.status == 200)
                            ++withdrawals;
                        else if (r.status == 0)
                            return;  // the service is gone
                    }
                });
            }
            // Kill once money has moved both ways, at a varying point.
            const int target = 20 + round * 15;
            const bool moved = QTest::qWaitFor([&] { return withdrawals >= target && credits >= target; }, 60000);
            service.kill();
            stop = true;
            for (std::thread& t : threads)
                t.join();
            QVERIFY(moved);
            credited += credits;
            filed += withdrawals;
            int codes = 0;
            const QString problems = checkBooks(db, &codes);
            QVERIFY2(problems.isEmpty(), qPrintable(problems));
            QCOMPARE(codes, kCodes);
        }
        // The service starts again on the database it was killed on.
        ServiceProcess again(db);
        QVERIFY(again.port() != 0);
        QCOMPARE(act(again.port(), "gettxlist&code=code0").status, 200);
        qInfo("service killed %d times amid %d credits and %d withdrawals: the books of every code balance", kRounds,
              credited, filed);
    }

    // A database locked by another writer past the busy time-out: the
    // request gets an error reply and nothing of it is written.
    void lockedDatabaseRefusesAndWritesNothing()
    {
        const QString db = newDb();
        Store(u8(db)).addPurchase("locked", item(QStringLiteral("10001")), 500);
        ServiceProcess service(db, {}, /*busy*/ 200);
        QVERIFY(service.port() != 0);
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
            d.setDatabaseName(db);
            QVERIFY(d.open());
            QSqlQuery q(d);
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            const RawReply r = act(service.port(), "tixian&mail=pay@example.cn&code=locked");
            QCOMPARE(r.status, 500);
            QCOMPARE(QString::fromUtf8(r.body), QStringLiteral("服务暂时不可用"));
            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("locker"));
        Store store(u8(db));
        QVERIFY(store.withdrawals("locked", 10).empty());
        QCOMPARE(store.withdrawable("locked"), 500);
        // Once the lock is gone, the same request goes through.
        QCOMPARE(act(service.port(), "tixian&mail=pay@example.cn&code=locked").status, 200);
        QCOMPARE(store.withdrawable("locked"), 0);
    }

    // A database the service may read but not write: reads are answered,
    // writes get an error reply, and the file is unchanged.
    void readOnlyDatabaseRefusesWrites()
    {
        const QString db = newDb();
        Store(u8(db)).addPurchase("ro", item(QStringLiteral("10001")), 700);
        QFile(db + QStringLiteral("-wal")).remove();
        QFile(db + QStringLiteral("-shm")).remove();
        // As root, permissions do not bind: run the service as nobody.
        // setpriv becomes the service (runuser would stay its parent, and
        // the kill at the end would leave the service running).
        const bool root = ::geteuid() == 0;
        const QStringList wrapper = root ? QStringList{QStringLiteral("setpriv"), QStringLiteral("--reuid=nobody"),
                                                       QStringLiteral("--regid=nogroup"),
                                                       QStringLiteral("--clear-groups"), QStringLiteral("--")}
                                         : QStringList{};
        QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther);
        QFile::setPermissions(db, QFile::ReadOwner | QFile::ReadOther);
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(dir_.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
            QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
        });
        QFile before(db);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();

        ServiceProcess service(db, wrapper);
        if (service.port() == 0) {
            // Refusing to start at all is a clear answer too, if it says why.
            const QString errors = service.errors();
            QVERIFY2(errors.contains(QStringLiteral("error:")), qPrintable(errors));
            qInfo("read-only database: the service refuses to start: %s", qPrintable(errors.trimmed()));
        } else {
            // Reads are answered from the file as it is.
            const RawReply read = act(service.port(), "getlist&code=ro&page=1");
            QCOMPARE(read.status, 200);
            QVERIFY2(read.body.endsWith("|1"), read.body.constData());
            const RawReply write = act(service.port(), "tixian&mail=pay@example.cn&code=ro");
            QCOMPARE(write.status, 500);
            QCOMPARE(QString::fromUtf8(write.body), QStringLiteral("服务暂时不可用"));
        }
        service.kill();
        QFile after(db);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QVERIFY(after.readAll() == bytes);
    }

    // Twice as many clients as the service has threads, each in the middle
    // of its request: a whole request that comes after them is answered
    // before any of them is cut off, and then each is cut off.
    void slowClientsHoldNoThread()
    {
        constexpr int kSlowClients = 32;
        ServiceProcess service(newDb());
        QVERIFY(service.port() != 0);
        std::vector<int> slow;
        const auto closeAll = qScopeGuard([&] {
            for (const int fd : slow)
                ::close(fd);
        });
        for (int s = 0; s < kSlowClients; ++s) {
            const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            QVERIFY(fd >= 0);
            slow.push_back(fd);
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(service.port());
            addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            QCOMPARE(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
            const QByteArray part = "GET /softconn.aspx?action=gettxlist&code=slow HTTP/1.1\r\nHost: 127";
            QCOMPARE(::send(fd, part.constData(), static_cast<size_t>(part.size()), MSG_NOSIGNAL), part.size());
        }
        QCOMPARE(act(service.port(), "gettxlist&code=fast").status, 200);
        // Had the slow clients held the threads, the reply could only have
        // come once the service cut some of them off.
        std::vector<pollfd> polled;
        for (const int fd : slow)
            polled.push_back({fd, POLLIN, 0});
        QCOMPARE(::poll(polled.data(), polled.size(), 0), 0);
        // Each is cut off in the end, with nothing answered.
        for (const int fd : slow) {
            pollfd p{fd, POLLIN, 0};
            QCOMPARE(::poll(&p, 1, 60000), 1);
            char byte = 0;
            QVERIFY(::recv(fd, &byte, 1, 0) <= 0);
        }
        qInfo("%d clients in the middle of their requests: a whole request answered before any was cut off",
              kSlowClients);
    }

    // 100 clients for 30 s over loopback, with clients that trickle their
    // requests a byte at a time among them: every request of the load is
    // answered, and the service's memory after the load is what it was after
    // a warm-up.
    void loadOfManyClients()
    {
        // Twice as many slow clients as the service has threads: a client
        // still sending its request must hold none of them.
        constexpr int kSlowClients = 32;
        const QString db = newDb();
        {
            Store store(u8(db));
            for (int i = 0; i < 30; ++i)
                store.addPurchase(u8(QStringLiteral("load%1").arg(i % 10)), item(QStringLiteral("10001")), 100 + i);
        }
        // One address makes all the load: the per-client limits are off.
        ServiceProcess service(db, {}, 30000, {QStringLiteral("--limits"), QStringLiteral("off")});
        QVERIFY(service.port() != 0);
        const quint16 port = service.port();
        const QList<QByteArray> queries = {"getlist&code=load1&page=1", "gettxlist&code=load2",
                                           "getshopinfo&urlstr=http://item.taobao.com/item.htm?id=10001&code=load3",
                                           "editmail&mail=a@b.cn&code=load4",
                                           "login&code=load5&username=nobody&password=x"};

        auto runLoad = [&, kSlowClients](int clients, int seconds, long long* requests, long long* failures,
                                         long long* refusedLogins) {
            std::atomic<long long> done{0};
            std::atomic<long long> failed{0};
            std::atomic<long long> busy{0};
            std::atomic<bool> stop{false};
            std::vector<std::thread> threads;
            for (int c = 0; c < clients; ++c)
                threads.emplace_back([&, c] {
                    for (int i = c; !stop; ++i) {
                        const RawReply r = act(port, queries[i % queries.size()]);
                        ++done;
                        // Password hashing has a lane of its own with a
                        // short queue: with most clients in a login at once,
                        // the logins beyond it are refused at once.
                        const bool login = queries[i % queries.size()].startsWith("login");
                        if (login && r.status == 503)
                            ++busy;
                        else if (r.status != 200)
                            ++failed;
                    }
                });
            // Slow clients: one byte, then wait for the service to answer or
            // cut them off (bounded by the poll), again and again.
            std::atomic<int> cutOff{0};
            for (int s = 0; s < kSlowClients; ++s)
                threads.emplace_back([&] {
                    while (!stop) {
                        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
                        sockaddr_in addr{};
                        addr.sin_family = AF_INET;
                        addr.sin_port = htons(port);
                        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
                            const char request[] = "GET /softconn.aspx?action=gettxlist&code=slow HTTP/1.1\r\n";
                            for (size_t i = 0; !stop; i = (i + 1) % (sizeof request - 1)) {
                                if (::send(fd, request + i, 1, MSG_NOSIGNAL) != 1)
                                    break;
                                pollfd p{fd, POLLIN, 0};
                                if (::poll(&p, 1, 500) != 0) {
                                    ++cutOff;
                                    break;
                                }
                            }
                        }
                        ::close(fd);
                    }
                });
            QTest::qWait(seconds * 1000);  // the load's length, not a wait for an event
            stop = true;
            for (std::thread& t : threads)
                t.join();
            *requests = done;
            *failures = failed;
            *refusedLogins = busy;
            return cutOff.load();
        };

        long long warmRequests = 0;
        long long warmFailures = 0;
        long long warmRefused = 0;
        runLoad(100, 3, &warmRequests, &warmFailures, &warmRefused);
        const long warm = service.residentKiB();
        long long requests = 0;
        long long failures = 0;
        long long refused = 0;
        const int cutOff = runLoad(100, 30, &requests, &failures, &refused);
        const long after = service.residentKiB();
        qInfo(
            "load: 100 clients and %d slow ones for 30 s: %lld requests, %lld failed, %lld logins refused by the "
            "full hashing lane, %d slow clients cut off; service memory %ld KiB after warm-up, %ld KiB after the load",
            kSlowClients, requests, failures, refused, cutOff, warm, after);
        QCOMPARE(warmFailures, 0);
        QCOMPARE(failures, 0);
        QVERIFY(requests > 0);
        QVERIFY(service.running());
        // Growth beyond allocator slack would mean something is kept per
        // request. AddressSanitizer holds freed memory back in its quarantine,
        // so under it the figure says nothing.
#ifndef __SANITIZE_ADDRESS__
        QVERIFY2(after <= warm + warm / 2 + 16 * 1024, "the service's memory grew under load");
#endif
    }

    // Every parameter of every action with oversized, undecodable and
    // injection values: each gets a clear answer (a reply, never a dropped
    // connection or an internal error), and the database keeps its tables.
    void hostileParameters_data()
    {
        QTest::addColumn<QByteArray>("value");
        QTest::newRow("64 KiB") << QByteArray(60 * 1024, 'a');
        QTest::newRow("1 MiB") << QByteArray(1 << 20, 'a');
        QTest::newRow("lone GBK lead byte") << QByteArray("\x81");
        QTest::newRow("byte 0xFF") << QByteArray("\xFF\xFE");
        QTest::newRow("UTF-8 where GBK is expected") << QByteArray("\xE5\xBC\xA0\xE4\xB8\x89");
        QTest::newRow("percent NUL") << QByteArray("a%00b");
        QTest::newRow("bad percent escape") << QByteArray("%G1%");
        QTest::newRow("quote injection") << QByteArray("x'%20OR%20'1'='1");
        QTest::newRow("statement injection") << QByteArray("x');DROP%20TABLE%20purchases;--");
        QTest::newRow("comment and union") << QByteArray("1/**/UNION/**/SELECT/**/*/**/FROM/**/accounts--");
        QTest::newRow("huge number") << QByteArray("99999999999999999999999");
        QTest::newRow("negative number") << QByteArray("-2147483649");
        QTest::newRow("second question mark") << QByteArray("a?b=c");
        QTest::newRow("ampersands and equals") << QByteArray("%26code%3Dother");
    }

    void hostileParameters()
    {
        QFETCH(QByteArray, value);
        static QString db;
        static std::unique_ptr<ServiceProcess> service;
        if (!service) {
            db = newDb();
            service = std::make_unique<ServiceProcess>(db);
        }
        QVERIFY(service->port() != 0);
        const QList<QPair<QByteArray, QList<QByteArray>>> actions = {
            {"reg", {"code", "username", "password"}},
            {"login", {"code", "username", "password"}},
            {"getshopinfo", {"urlstr", "code"}},
            {"getlist", {"code", "page"}},
            {"gettxlist", {"code"}},
            {"tixian", {"mail", "code"}},
            {"editmail", {"mail", "code"}},
        };
        static int tried = 0;
        for (const auto& [action, parameters] : actions) {
            for (const QByteArray& hostile : parameters) {
                QByteArray query = action;
                for (const QByteArray& p : parameters)
                    query += "&" + p + "=" + (p == hostile ? value : p == "page" ? QByteArray("1") : QByteArray("v1"));
                const RawReply r = act(service->port(), query);
                ++tried;
                QVERIFY2(r.status != 0 && r.status != 500,
                         qPrintable(QStringLiteral("%1 %2: status %3").arg(action, hostile).arg(r.status)));
            }
        }
        QVERIFY(service->running());
        // The tables are all there and answer.
        Store store(u8(db));
        QCOMPARE(store.withdrawable("nobody"), 0);
        QVERIFY(store.item("10001").has_value());
        if (QTest::currentDataTag() == QByteArray("ampersands and equals"))
            qInfo("hostile parameters: %d requests, every one answered, the service still up", tried);
    }
};

QTEST_GUILESS_MAIN(ServiceFaultsTest)
#include "tst_servicefaults.moc"
