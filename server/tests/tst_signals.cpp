// The service's process on 127.0.0.1: its port, which no other socket may
// share, and the signals an operator sends it: a log pipe whose reader has
// gone, SIGHUP after the log file was rotated away, and SIGTERM while
// requests are under way.

#include "listeningport.h"
#include "rawhttp.h"
#include "store.h"
#include "storetext.h"
#include "webserver.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <latch>
#include <thread>
#include <vector>

using namespace quorrin;

namespace {

sockaddr_in addressOf(const char* host, quint16 port)
{
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    ::inet_pton(AF_INET, host, &at.sin_addr);
    return at;
}

// A socket as another program of the same user may make it to share a
// port: SO_REUSEADDR and SO_REUSEPORT both set.
int sharingSocket()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &yes, sizeof yes);
    return fd;
}

quint16 portOf(int fd)
{
    sockaddr_in at{};
    socklen_t size = sizeof at;
    return ::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0 ? ntohs(at.sin_port) : 0;
}

// A port free on every address a moment ago (one free on 127.0.0.1 may be
// taken on another, and then on 0.0.0.0).
quint16 freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in at = addressOf("0.0.0.0", 0);
    const quint16 port = ::bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) == 0 ? portOf(fd) : quint16(0);
    ::close(fd);
    return port;
}

QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class SignalsTest final : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int round_ = 0;
    QString where_;

    // Ends the service, as an operator would; its exit status, or -1.
    static int terminate(QProcess& p)
    {
        p.terminate();
        if (!p.waitForFinished(30'000)) {
            p.kill();
            p.waitForFinished(10'000);
            return -1;
        }
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

    // Starts `serve` on this round's database, listening on `listen`.
    void serve(QProcess& p, const QString& listen, const QStringList& more = {}) const
    {
        p.start(QStringLiteral(QUORRIN_SERVICE_BIN), QStringList{QStringLiteral("serve"), QStringLiteral("--listen"),
                                                                 listen, QStringLiteral("--db"), where_} +
                                                         more);
    }

private slots:
    void init()
    {
        where_ = dir_.filePath(QStringLiteral("signals-%1.sqlite").arg(++round_));
        Store(u8(where_)).putItem(Item{"42", "http://item.taobao.com/item.htm?id=42", "n", 1250, 500});
    }

    // The log goes to a pipe whose reader took one line and left: every
    // later log write fails, and every request is answered all the same.
    void closedLogPipe()
    {
        // The reader writes what it took to a file, then closes its end and
        // says so.
        const QString taken = dir_.filePath(QStringLiteral("taken-%1.txt").arg(round_));
        QProcess p;
        p.start(QStringLiteral("bash"), {QStringLiteral("-c"),
                                         QStringLiteral("exec \"$0\" serve --listen 127.0.0.1:0 --db \"$1\" "
                                                        "> >(head -n 1 >\"$2\"; exec 0<&-; echo gone >>\"$2\") 2>&1"),
                                         QStringLiteral(QUORRIN_SERVICE_BIN), where_, taken});
        // Else it may still say Starting below: that is learnt in the event loop.
        QVERIFY(p.waitForStarted(10'000));
        QVERIFY(QTest::qWaitFor([&] { return readFile(taken).endsWith("gone\n"); }, 10'000));
        const QByteArray line = readFile(taken).split('\n').first();
        const quint16 port =
            static_cast<quint16>(QUrl(QString::fromLatin1(line.mid(line.indexOf("http://")).trimmed())).port());
        QVERIFY2(port != 0, line.constData());
        for (int i = 0; i < 5; ++i)
            QCOMPARE(rawGet(port, "/softconn.aspx?action=gettxlist&code=1").status, 200);
        QCOMPARE(p.state(), QProcess::Running);
        QCOMPARE(terminate(p), 0);
    }

    // A port another program listens on is refused at start, also when
    // that program is another service, which shares its port among its own
    // threads: the two must never split the traffic unseen.
    void takenPortIsRefused_data()
    {
        QTest::addColumn<bool>("byService");
        QTest::newRow("taken by another service") << true;
        QTest::newRow("taken by another program") << false;
    }
    void takenPortIsRefused()
    {
        QFETCH(bool, byService);
        QProcess first;
        const int other = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QVERIFY(other >= 0);
        const auto closeOther = qScopeGuard([other] { ::close(other); });
        quint16 port = 0;
        if (byService) {
            serve(first, QStringLiteral("127.0.0.1:0"));
            port = listeningPort(first);
        } else {
            sockaddr_in at{};
            at.sin_family = AF_INET;
            at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof at;
            QCOMPARE(::bind(other, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
            QCOMPARE(::listen(other, 4), 0);
            QCOMPARE(::getsockname(other, reinterpret_cast<sockaddr*>(&at), &size), 0);
            port = ntohs(at.sin_port);
        }
        QVERIFY(port != 0);
        QProcess second;
        serve(second, QStringLiteral("127.0.0.1:%1").arg(port));
        QVERIFY(second.waitForFinished(30'000));
        QCOMPARE(second.exitCode(), 1);
        QVERIFY(second.readAllStandardError().contains("cannot listen"));
        if (byService) {
            QCOMPARE(rawGet(port, "/").status, 200);
            QCOMPARE(terminate(first), 0);
        }
    }

    // No other socket shares the service's port at any moment of its life:
    // not one that joins it with SO_REUSEPORT while the service listens, not
    // one on 127.0.0.1 while the service listens on 0.0.0.0, and not one
    // bound before the service started and listening after.
    void portIsItsOwn_data()
    {
        QTest::addColumn<QString>("listen");
        QTest::addColumn<bool>("boundBefore");
        QTest::newRow("joined while it listens") << QStringLiteral("127.0.0.1") << false;
        QTest::newRow("127.0.0.1 under 0.0.0.0") << QStringLiteral("0.0.0.0") << false;
        QTest::newRow("bound before it started") << QStringLiteral("127.0.0.1") << true;
        QTest::newRow("127.0.0.1 bound before it started on 0.0.0.0") << QStringLiteral("0.0.0.0") << true;
    }
    void portIsItsOwn()
    {
        QFETCH(QString, listen);
        QFETCH(bool, boundBefore);
        // A port bound before is one the system picked; a connection of
        // another test running beside this one may have it as its own local
        // port meanwhile, and the service then rightly cannot listen. Such a
        // round is tried again on another port, a few times at most, so that
        // a service the bound socket itself keeps out still fails.
        int other = -1;
        const auto closeOther = qScopeGuard([&other] {
            if (other >= 0)
                ::close(other);
        });
        sockaddr_in at{};
        QProcess service;
        quint16 port = 0;
        QByteArray said;
        for (int round = 0; round < 5 && port == 0; ++round) {
            if (other >= 0)
                ::close(other);
            other = sharingSocket();
            QVERIFY(other >= 0);
            at = addressOf("127.0.0.1", 0);
            if (boundBefore) {
                QCOMPARE(::bind(other, reinterpret_cast<sockaddr*>(&at), sizeof at), 0);
                at.sin_port = htons(portOf(other));
            }
            serve(service, listen + QLatin1Char(':') + QString::number(ntohs(at.sin_port)));
            port = listeningPort(service);
            if (port == 0) {
                service.waitForFinished(10'000);
                said = service.readAllStandardError();
                if (!boundBefore || !said.contains("cannot listen"))
                    break;
            }
        }
        QVERIFY2(port != 0, said.constData());
        at.sin_port = htons(port);
        const bool bound = boundBefore || ::bind(other, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
        QVERIFY2(!bound || ::listen(other, 16) != 0, "another socket listens on the service's port");
        // Every connection reaches the service.
        for (int i = 0; i < 20; ++i)
            QCOMPARE(rawGet(port, "/").status, 200);
        QCOMPARE(terminate(service), 0);
    }

    // Two servers that bind one port at the same moment: never both listen.
    // A round where neither does is retried on another port: between
    // freePort() and the binds, a connection of another test running
    // beside this one may take the port as its own local port.
    void oneOfTwoAtOnceListens()
    {
        int portsTakenMeanwhile = 0;
        for (int round = 0; round < 200; ++round) {
            const quint16 port = freePort();
            QVERIFY(port != 0);
            std::array<std::unique_ptr<WebServer>, 2> servers;
            std::array<int, 2> bound{};
            std::latch go(2);
            std::vector<std::thread> threads;
            for (size_t i = 0; i < servers.size(); ++i) {
                servers[i] = std::make_unique<WebServer>([](HttpRequest&&, WebServer::Respond) {}, ConnectionLimits{});
                threads.emplace_back([&, i] {
                    go.arrive_and_wait();
                    bound[i] = servers[i]->bind("127.0.0.1", port);
                });
            }
            for (std::thread& t : threads)
                t.join();
            QVERIFY2(bound[0] != port || bound[1] != port,
                     qPrintable(QStringLiteral("round %1: both listen").arg(round)));
            if (bound[0] != port && bound[1] != port) {
                QVERIFY2(++portsTakenMeanwhile <= 20, "neither of two servers listens, again and again");
                --round;
            }
        }
    }

    // Two services started at once on one port: one serves, the other says
    // it cannot listen and exits 1.
    void secondOfTwoServicesAtOnceExits()
    {
        for (int round = 0; round < 4; ++round) {
            const quint16 port = freePort();
            QVERIFY(port != 0);
            const QString listen = QStringLiteral("127.0.0.1:%1").arg(port);
            std::array<QProcess, 2> services;
            for (QProcess& p : services)
                serve(p, listen);
            QVERIFY(QTest::qWaitFor(
                [&] {
                    return services[0].state() == QProcess::NotRunning || services[1].state() == QProcess::NotRunning;
                },
                30'000));
            QProcess& refused = services[0].state() == QProcess::NotRunning ? services[0] : services[1];
            QProcess& serving = &refused == &services[0] ? services[1] : services[0];
            QCOMPARE(refused.exitCode(), 1);
            QVERIFY(refused.readAllStandardError().contains("cannot listen"));
            QCOMPARE(listeningPort(serving), port);
            QCOMPARE(rawGet(port, "/").status, 200);
            QCOMPARE(terminate(serving), 0);
        }
    }

    // logrotate moves the log away and sends SIGHUP: the service goes on,
    // writing to a new file of the old name.
    void hangupReopensLog()
    {
        const QString log = dir_.filePath(QStringLiteral("service-%1.log").arg(round_));
        QProcess p;
        serve(p, QStringLiteral("127.0.0.1:0"), {QStringLiteral("--log"), log});
        const quint16 port = listeningPort(p);
        QVERIFY2(port != 0, p.readAllStandardError().constData());
        QCOMPARE(rawGet(port, "/jfgift.aspx").status, 200);
        QVERIFY(readFile(log).contains("GET /jfgift.aspx "));
        QVERIFY(QFile::rename(log, log + QStringLiteral(".1")));
        QCOMPARE(::kill(static_cast<pid_t>(p.processId()), SIGHUP), 0);
        // Until the signal has been taken: each try is a request of its own.
        QVERIFY(QTest::qWaitFor([&] { return rawGet(port, "/").status == 200 && readFile(log).contains("GET / "); },
                                10'000));
        QVERIFY(readFile(log + QStringLiteral(".1")).contains("GET /jfgift.aspx "));
        QCOMPARE(p.state(), QProcess::Running);
        QCOMPARE(terminate(p), 0);
        QVERIFY(p.readAllStandardOutput().contains("stopped"));
    }

    // SIGTERM while withdrawals are filed from many connections: every
    // withdrawal the service recorded was answered "1" to its client, and
    // none answered so is missing.
    void terminateAnswersRequestsUnderWay()
    {
        constexpr int kCodes = 300;
        {
            Store store(u8(where_));
            const Item item = *store.item("42");
            for (int i = 0; i < kCodes; ++i)
                store.addPurchase(u8(QStringLiteral("66000000%1").arg(1000 + i)), item, 100);
        }
        QProcess p;
        serve(p, QStringLiteral("127.0.0.1:0"), {QStringLiteral("--limits"), QStringLiteral("off")});
        const quint16 port = listeningPort(p);
        QVERIFY(port != 0);
        std::atomic<int> next{0}, filed{0}, other{0};
        std::vector<std::thread> clients;
        for (int t = 0; t < 12; ++t)
            clients.emplace_back([&] {
                for (int i = next++; i < kCodes; i = next++) {
                    const RawReply r = rawGet(port, "/softconn.aspx?action=tixian&mail=m@example.cn&code=66000000" +
                                                        QByteArray::number(1000 + i));
                    if (r.status == 0)
                        return;  // the service has stopped taking requests
                    if (r.status == 200 && r.body == "1")
                        ++filed;
                    else
                        ++other;
                }
            });
        const bool loaded = QTest::qWaitFor([&] { return filed >= 60; }, 30'000);
        const int status = terminate(p);
        for (std::thread& t : clients)
            t.join();
        QVERIFY(loaded);
        QCOMPARE(status, 0);
        QCOMPARE(other.load(), 0);
        QCOMPARE(int(Store(u8(where_)).allWithdrawals().size()), filed.load());
    }
};

QTEST_GUILESS_MAIN(SignalsTest)
#include "tst_signals.moc"
