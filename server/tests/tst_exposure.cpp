// The service as the open internet meets it, over real sockets on
// 127.0.0.1: malformed and lenient requests, HEAD and other methods, idle,
// slow and oversized clients, a login flood, anonymous writes, code
// guessing and control characters.

#include "addressranges.h"
#include "httpservice.h"
#include "rawhttp.h"
#include "runningservice.h"
#include "store.h"
#include "storetext.h"
#include "text.h"

#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <algorithm>
#include <atomic>
#include <latch>
#include <memory>
#include <thread>
#include <vector>

using namespace quorrin;

namespace {

// A raw connection the test drives byte by byte; from 127.0.0.1, or from
// another address to stand for another client: a loopback one (127.1.0.7)
// or, to an IPv6 server (`to`), one of a PrivateNetwork's.
class Client final {
public:
    // receiveBytes > 0: a receive buffer that small, as a client on a slow
    // line holds the server's replies back.
    explicit Client(quint16 port, const char* from = nullptr, int receiveBytes = 0, const char* to = "127.0.0.1")
    {
        sockaddr_storage source{}, target{};
        socklen_t size = 0;
        if (!addressOf(to, port, &target, &size) || (from && !addressOf(from, 0, &source, &size)) ||
            (from && source.ss_family != target.ss_family))
            return;
        fd_ = ::socket(target.ss_family, SOCK_STREAM, 0);
        if (receiveBytes > 0)
            ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBytes, sizeof receiveBytes);
        if ((from && ::bind(fd_, reinterpret_cast<sockaddr*>(&source), size) != 0) ||
            ::connect(fd_, reinterpret_cast<sockaddr*>(&target), size) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~Client()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool connected() const { return fd_ >= 0; }
    // Whether the service, which runs in this process, has read all this
    // client sent: nothing waits in the service's socket of the connection.
    bool sentAllRead() const
    {
        sockaddr_in self{};
        socklen_t size = sizeof self;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&self), &size) != 0)
            return false;
        for (const QString& name : QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System)) {
            const int fd = name.toInt();
            sockaddr_in peer{};
            size = sizeof peer;
            int waiting = 0;
            if (fd != fd_ && ::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) == 0 && size == sizeof peer &&
                peer.sin_family == AF_INET && peer.sin_port == self.sin_port &&
                peer.sin_addr.s_addr == self.sin_addr.s_addr && ::ioctl(fd, SIOCINQ, &waiting) == 0)
                return waiting == 0;
        }
        return false;
    }
    bool send(const QByteArray& bytes)
    {
        return ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL) == bytes.size();
    }
    // Sends no more, as a client that is done.
    void shutdownSend() { ::shutdown(fd_, SHUT_WR); }
    // Sends what the socket takes now; how much.
    qsizetype sendNow(const QByteArray& bytes)
    {
        const ssize_t n =
            ::send(fd_, bytes.constData(), static_cast<size_t>(bytes.size()), MSG_NOSIGNAL | MSG_DONTWAIT);
        return n > 0 ? n : 0;
    }
    // Reads what arrives within ms; false once the server has closed.
    bool read(int ms)
    {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, ms) <= 0)
            return true;
        char buffer[8192];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        received.append(buffer, n);
        return true;
    }
    // Reads until done() holds; false if the server closes first or ms pass.
    template <typename Done>
    bool readUntil(Done done, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (!done())
            if (t.elapsed() >= ms || !read(50))
                return false;
        return true;
    }
    // Waits for the server to close, reading what comes; false if it has
    // not closed within ms.
    bool waitClosed(int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms)
            if (!read(50))
                return true;
        return false;
    }

    QByteArray received;

private:
    static bool addressOf(const char* text, quint16 port, sockaddr_storage* out, socklen_t* size)
    {
        auto* v4 = reinterpret_cast<sockaddr_in*>(out);
        auto* v6 = reinterpret_cast<sockaddr_in6*>(out);
        if (::inet_pton(AF_INET, text, &v4->sin_addr) == 1) {
            v4->sin_family = AF_INET;
            v4->sin_port = htons(port);
            *size = sizeof *v4;
            return true;
        }
        if (::inet_pton(AF_INET6, text, &v6->sin6_addr) == 1) {
            v6->sin6_family = AF_INET6;
            v6->sin6_port = htons(port);
            *size = sizeof *v6;
            return true;
        }
        return false;
    }

    int fd_ = -1;
};

// A network of this thread's own while it lives, so that clients can come
// from many IPv6 addresses of one network as they do on the internet
// (loopback has ::1 alone): a network namespace with its loopback up and the
// given addresses on it. Sockets made meanwhile stay in it after it is left.
// Needs the right to make one (root, as CI runs the tests).
class PrivateNetwork final {
public:
    explicit PrivateNetwork(const QStringList& addresses)
    {
        back_ = ::open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
        if (back_ < 0 || ::unshare(CLONE_NEWNET) != 0) {
            why_ = QStringLiteral("no network namespace: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            return;
        }
        entered_ = true;
        const int s = ::socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ifreq up{};
        std::strcpy(up.ifr_name, "lo");
        bool ok = s >= 0 && ::ioctl(s, SIOCGIFFLAGS, &up) == 0;
        up.ifr_flags = static_cast<short>(up.ifr_flags | IFF_UP);
        ok = ok && ::ioctl(s, SIOCSIFFLAGS, &up) == 0;
        // The kernel's struct in6_ifreq, whose header clashes with the C library's.
        struct {
            in6_addr address;
            std::uint32_t prefixLength;
            int interfaceIndex;
        } added{};
        added.prefixLength = 128;
        added.interfaceIndex = static_cast<int>(::if_nametoindex("lo"));
        for (const QString& a : addresses)
            ok =
                ok && ::inet_pton(AF_INET6, qPrintable(a), &added.address) == 1 && ::ioctl(s, SIOCSIFADDR, &added) == 0;
        if (!ok)
            why_ =
                QStringLiteral("the private network's addresses: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        if (s >= 0)
            ::close(s);
    }
    ~PrivateNetwork()
    {
        if (entered_ && ::setns(back_, CLONE_NEWNET) != 0)
            qFatal("could not return to the test's network namespace");
        if (back_ >= 0)
            ::close(back_);
    }
    PrivateNetwork(const PrivateNetwork&) = delete;
    PrivateNetwork& operator=(const PrivateNetwork&) = delete;

    // Empty when it stands.
    const QString& whyNot() const { return why_; }

private:
    int back_ = -1;
    bool entered_ = false;
    QString why_;
};

int statusOf(const QByteArray& reply)
{
    return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
}

QByteArray headerOf(const QByteArray& reply, const QByteArray& name)
{
    const qsizetype end = reply.indexOf("\r\n\r\n");
    for (const QByteArray& line : reply.left(end).split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name)
            return line.mid(colon + 1).trimmed();
    }
    return {};
}

const QByteArray form = "application/x-www-form-urlencoded";
const QByteArray kTxlist = "GET /softconn.aspx?action=gettxlist&code=1 HTTP/1.1\r\nHost: x\r\n\r\n";

// Whether a reply is whole by its Content-Length.
bool replyWhole(const QByteArray& r)
{
    const qsizetype head = r.indexOf("\r\n\r\n");
    return head >= 0 && r.size() >= head + 4 + headerOf(r, "content-length").toLongLong();
}

ServiceOptions trusting(const char* proxies)
{
    ServiceOptions o;
    o.trustProxy = AddressRanges::parse(proxies).value();
    return o;
}

}  // namespace

class ExposureTest final : public QObject {
    Q_OBJECT

    QTemporaryDir dir_;
    int round_ = 0;
    QString where_;
    std::unique_ptr<Store> store_;
    std::unique_ptr<RunningService> service_;
    quint16 port_ = 0;

    void start(ServiceOptions options, const char* host = "127.0.0.1", StoreOptions storeOptions = {})
    {
        where_ = dir_.filePath(QStringLiteral("exposure-%1.sqlite").arg(++round_));
        store_ = std::make_unique<Store>(u8(where_), storeOptions);
        store_->putItem(Item{"42", "http://item.taobao.com/item.htm?id=42", "n", 1250, 500});
        service_ = std::make_unique<RunningService>(*store_, std::move(options), host);
        port_ = service_->port();
        QVERIFY(port_ > 0);
    }
    ServiceOptions behindProxy() const { return trusting("127.0.0.1"); }
    QStringList logged() const { return service_->logged(); }
    RawReply act(const QByteArray& query, const QByteArray& extraHeaders = {})
    {
        return rawGet(port_, "/softconn.aspx?action=" + query, extraHeaders);
    }
    static QByteArray from(const QByteArray& address) { return "X-Forwarded-For: " + address + "\r\n"; }
    RawReply feedbackFrom(const QByteArray& address)
    {
        return rawExchange(port_, "POST /ly.aspx HTTP/1.1\r\nHost: x\r\n" + from(address) +
                                      "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 19\r\n\r\n"
                                      "contact=a&message=b");
    }
    int runCli(const QStringList& args, QString* output)
    {
        QProcess p;
        p.start(QStringLiteral(QUORRIN_SERVICE_BIN), args + QStringList{QStringLiteral("--db"), where_});
        if (!p.waitForFinished(60'000))
            return -1;
        *output = QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
        return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    }

private slots:
    void cleanup()
    {
        service_.reset();
        store_.reset();
    }

    // What a lenient parser would take, and what a proxy in front might
    // read differently: each refused, and nothing of it stored.
    void strictRequests_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        const QByteArray post = "POST /ly.aspx HTTP/1.1\r\nHost: x\r\nContent-Type: " + form + "\r\n";
        const QByteArray body = "contact=a&message=b";
        QTest::newRow("two Content-Length") << post + "Content-Length: 19\r\nContent-Length: 1\r\n\r\n" + body << 400;
        QTest::newRow("Content-Length +19") << post + "Content-Length: +19\r\n\r\n" + body << 400;
        QTest::newRow("Content-Length and chunked")
            << post + "Content-Length: 19\r\nTransfer-Encoding: chunked\r\n\r\n13\r\n" + body + "\r\n0\r\n\r\n"
            << 400;
        QTest::newRow("blank before the colon") << QByteArray("GET / HTTP/1.1\r\nHost : x\r\n\r\n") << 400;
        QTest::newRow("folded line") << post + "X-A: a\r\n b\r\nContent-Length: 19\r\n\r\n" + body << 400;
        QTest::newRow("NUL in a value") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nX-A: a\0b\r\n\r\n", 37) << 400;
        QTest::newRow("CR alone in a value") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nX-A: a\rb\r\n\r\n") << 400;
        QTest::newRow("bare LF") << QByteArray("GET / HTTP/1.1\nHost: x\n\n") << 400;
        QTest::newRow("control byte in the target") << QByteArray("GET /\x1B HTTP/1.1\r\nHost: x\r\n\r\n") << 400;
        QTest::newRow("absolute target") << QByteArray("GET http://x/ HTTP/1.1\r\nHost: x\r\n\r\n") << 400;
        QByteArray many = "GET / HTTP/1.1\r\nHost: x\r\n";
        for (int i = 0; i < 16000; ++i)
            many += "A: b\r\n";
        QTest::newRow("16 000 header lines") << many + "\r\n" << 431;
        QTest::newRow("one 1 MiB header line") << "GET / HTTP/1.1\r\nX: " + QByteArray(1 << 20, 'x') + "\r\n\r\n"
                                               << 431;
        QTest::newRow("feedback body over the limit")
            << post + "Content-Length: 40000\r\n\r\ncontact=a&message=" + QByteArray(40000 - 18, 'x') << 413;
        QTest::newRow("a body on a GET") << QByteArray("GET / HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc")
                                         << 413;
        QTest::newRow("unknown method") << QByteArray("BREW / HTTP/1.1\r\nHost: x\r\n\r\n") << 405;
        QTest::newRow("PUT") << QByteArray("PUT /ly.aspx HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n") << 405;
        QTest::newRow("POST to an action")
            << QByteArray(
                   "POST /softconn.aspx?action=gettxlist&code=1 HTTP/1.1\r\nHost: x\r\nContent-Length: 0\r\n\r\n")
            << 405;
    }
    void strictRequests()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        start({});
        const RawReply r = rawExchange(port_, request);
        QCOMPARE(r.status, status);
        if (status == 405)
            QVERIFY2(r.headers.value("allow").startsWith("GET"), r.headers.value("allow").constData());
        QCOMPARE(store_->feedbackCount(), 0);
    }

    void headHasNoBody_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("page") << QByteArray("/");
        QTest::newRow("feedback form") << QByteArray("/ly.aspx");
        QTest::newRow("unknown page") << QByteArray("/nothing");
    }
    void headHasNoBody()
    {
        QFETCH(QByteArray, target);
        start({});
        const RawReply get = rawGet(port_, target);
        QVERIFY(!get.body.isEmpty());
        Client c(port_);
        QVERIFY(c.send("HEAD " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        QVERIFY(c.waitClosed(10'000));
        QCOMPARE(statusOf(c.received), get.status);
        QCOMPARE(headerOf(c.received, "content-length"), QByteArray::number(get.body.size()));
        QVERIFY2(c.received.endsWith("\r\n\r\n"), c.received.constData());
    }

    // A HEAD runs no action: refused with 405 before anything is read or
    // changed, and the purchase link counts no click.
    void headRunsNoAction_data()
    {
        QTest::addColumn<QByteArray>("target");
        QTest::newRow("tixian") << QByteArray("/softconn.aspx?action=tixian&mail=m@example.cn&code=140000000002");
        QTest::newRow("editmail") << QByteArray("/softconn.aspx?action=editmail&mail=m@example.cn&code=140000000002");
        QTest::newRow("reg") << QByteArray("/softconn.aspx?action=reg&code=140000000002&username=h&password=p");
        QTest::newRow("purchase link") << QByteArray("/go?item=42&code=140000000002");
    }
    void headRunsNoAction()
    {
        QFETCH(QByteArray, target);
        start({});
        const std::string code = "140000000002";
        store_->addPurchase(code, *store_->item("42"), 100);
        Client c(port_);
        QVERIFY(c.send("HEAD " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n"));
        QVERIFY(c.waitClosed(10'000));
        QCOMPARE(statusOf(c.received), 405);
        QCOMPARE(headerOf(c.received, "allow"), QByteArray("GET"));
        QVERIFY(store_->allWithdrawals().empty());
        QCOMPARE(qs(store_->alipay(code)), QString());
        QVERIFY(!store_->codeHasAccount(code));
        QCOMPARE(store_->clickCount("42", code), 0);
        // The same by GET runs.
        QVERIFY(rawGet(port_, target).status / 100 <= 3);
    }

    // After a HEAD on a kept connection, the refusal of a malformed next
    // head carries the body its Content-Length tells.
    void refusalAfterHeadHasItsBody()
    {
        start({});
        Client c(port_);
        QVERIFY(c.send("HEAD / HTTP/1.1\r\nHost: x\r\n\r\n"));
        QVERIFY(c.readUntil([&] { return c.received.endsWith("\r\n\r\n"); }, 10'000));
        QCOMPARE(statusOf(c.received), 200);
        c.received.clear();
        QVERIFY(c.send("GET / HTTP/1.1\r\nHost : x\r\n\r\n"));
        QVERIFY(c.waitClosed(10'000));
        QCOMPARE(statusOf(c.received), 400);
        const qsizetype body = c.received.indexOf("\r\n\r\n") + 4;
        QCOMPARE(QByteArray::number(c.received.size() - body), headerOf(c.received, "content-length"));
        QVERIFY(c.received.size() > body);
    }

    // A body framed in any way but one Content-Length of one value or
    // chunked alone is refused and its connection closed: the bytes after
    // the head never run as a request of their own (here a page request),
    // and nothing is stored. The two framings that are read, for contrast.
    void framingIsStrict_data()
    {
        QTest::addColumn<QByteArray>("framing");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("replies");
        const QByteArray chunked = "\r\n\r\n13\r\ncontact=a&message=b\r\n0\r\n\r\n";
        const QByteArray body = "\r\n\r\ncontact=a&message=b";
        QTest::newRow("xchunked") << "Transfer-Encoding: xchunked" + chunked << 400 << 1;
        QTest::newRow("chunked, identity") << "Transfer-Encoding: chunked, identity" + chunked << 400 << 1;
        QTest::newRow("identity") << "Transfer-Encoding: identity" + body << 400 << 1;
        QTest::newRow("chunked, then identity on a line of its own")
            << "Transfer-Encoding: chunked\r\nTransfer-Encoding: identity" + chunked << 400 << 1;
        QTest::newRow("gzip, chunked") << "Transfer-Encoding: gzip, chunked" + chunked << 501 << 1;
        QTest::newRow("Content-Length twice, the same")
            << "Content-Length: 19\r\nContent-Length: 19" + body << 400 << 1;
        QTest::newRow("Content-Length 19, 19") << "Content-Length: 19, 19" + body << 400 << 1;
        QTest::newRow("chunked") << "Transfer-Encoding: chunked" + chunked << 200 << 2;
        QTest::newRow("Content-Length") << "Content-Length: 19" + body << 200 << 2;
    }
    void framingIsStrict()
    {
        QFETCH(QByteArray, framing);
        QFETCH(int, status);
        QFETCH(int, replies);
        start({});
        Client c(port_);
        QVERIFY(c.send("POST /ly.aspx HTTP/1.1\r\nHost: x\r\nContent-Type: " + form + "\r\n" + framing +
                       "GET / HTTP/1.1\r\nHost: x\r\n\r\n"));
        // Once the first reply is in, a request read after it is answered
        // already: it comes at once from the bytes the service holds.
        QVERIFY(c.readUntil([&] { return replyWhole(c.received); }, 10'000));
        c.shutdownSend();
        QVERIFY(c.waitClosed(10'000));
        QCOMPARE(statusOf(c.received), status);
        QCOMPARE(int(c.received.count("HTTP/1.1 ")), replies);
        QCOMPARE(store_->feedbackCount(), status == 200 ? 1 : 0);
    }

    // A client that asks leave to send its body gets "100 Continue" first,
    // unless its body is refused already by its length.
    void expectContinueIsAnswered()
    {
        start({});
        const QByteArray post =
            "POST /ly.aspx HTTP/1.1\r\nHost: x\r\nContent-Type: " + form + "\r\nExpect: 100-continue\r\n";
        Client c(port_);
        QVERIFY(c.send(post + "Content-Length: 19\r\n\r\n"));
        QVERIFY(c.readUntil([&] { return c.received.endsWith("\r\n\r\n"); }, 10'000));
        QCOMPARE(c.received, QByteArray("HTTP/1.1 100 Continue\r\n\r\n"));
        c.received.clear();
        QVERIFY(c.send("contact=a&message=b"));
        QVERIFY(c.readUntil([&] { return replyWhole(c.received); }, 10'000));
        QCOMPARE(statusOf(c.received), 200);
        QCOMPARE(store_->feedbackCount(), 1);

        Client large(port_);
        QVERIFY(large.send(post + "Content-Length: 40000\r\n\r\n"));
        QVERIFY(large.waitClosed(10'000));
        QCOMPARE(statusOf(large.received), 413);
    }

    // Replies that outgrow what the socket holds wait for the client to
    // read them: a client with a small buffer sends many requests on a
    // kept-alive connection before it reads (far more replies than the
    // sockets hold, or as many as the server takes), then every request sent
    // whole gets its whole reply, in order.
    void repliesWaitForASlowReader()
    {
        start({});
        const RawReply page = rawGet(port_, "/");
        QCOMPARE(page.status, 200);
        Client c(port_, nullptr, 4096);
        QVERIFY(c.connected());
        const QByteArray request = "GET / HTTP/1.1\r\nHost: x\r\n\r\n";
        qsizetype sent = 0;
        for (qsizetype n = 1; n > 0 && sent < 20'000 * request.size(); sent += n)
            n = c.sendNow(request);
        const qsizetype whole = sent / request.size();
        QVERIFY(whole > 0);
        // Each reply checked as it is whole: its head, then exactly the page.
        qsizetype at = 0;
        qsizetype replies = 0;
        bool same = true;
        const auto readEach = [&] {
            for (;;) {
                const qsizetype head = c.received.indexOf("\r\n\r\n", at);
                if (head < 0 || c.received.size() < head + 4 + page.body.size())
                    return replies == whole;
                same = same && QByteArrayView(c.received).sliced(at).startsWith("HTTP/1.1 200 OK") &&
                       QByteArrayView(c.received).sliced(head + 4, page.body.size()) == page.body;
                at = head + 4 + page.body.size();
                ++replies;
            }
        };
        QVERIFY2(c.readUntil(readEach, 60'000), qPrintable(QStringLiteral("%1 of %2 replies").arg(replies).arg(whole)));
        QVERIFY(same);
        QCOMPARE(at, c.received.size());
    }

    // A kept-alive connection serves request after request, and is closed
    // once it idles; one that never sends a byte is closed without a reply.
    void idleConnectionsAreClosed()
    {
        start({});
        Client kept(port_);
        for (int i = 0; i < 3; ++i) {
            kept.received.clear();
            QVERIFY(kept.send("GET /softconn.aspx?action=gettxlist&code=1 HTTP/1.1\r\nHost: x\r\n\r\n"));
            QTRY_VERIFY_WITH_TIMEOUT(kept.read(50) && kept.received.endsWith("\r\n\r\n0"), 10'000);
            QCOMPARE(statusOf(kept.received), 200);
        }
        kept.received.clear();
        QVERIFY(kept.waitClosed(15'000));
        QVERIFY(kept.received.isEmpty());
        Client silent(port_);
        QVERIFY(silent.waitClosed(15'000));
        QVERIFY(silent.received.isEmpty());
    }

    // A head that trickles in is cut off when its time is up, long before
    // the trickle would end.
    void slowHeadIsCutOff()
    {
        start({});
        Client slow(port_);
        QVERIFY(slow.send("GET / HTTP/1.1\r\nX-A: "));
        int sent = 0;
        for (; sent < 200; ++sent) {
            if (!slow.send("a") || !slow.read(100))
                break;
        }
        QVERIFY2(sent < 200, "the slow head was not cut off");
        QVERIFY(!statusOf(slow.received));
        // Meanwhile and afterwards, others are served.
        QCOMPARE(rawGet(port_, "/").status, 200);
    }

    // A request that comes in pieces is answered once it is whole, on a
    // new connection and on a kept one; the server answers nothing before.
    void requestInPiecesIsAnswered_data()
    {
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<int>("feedback");
        const QByteArray post =
            "POST /ly.aspx HTTP/1.1\r\nHost: x\r\nContent-Type: " + form + "\r\nContent-Length: 19\r\n\r\n";
        QTest::newRow("head cut within a line") << kTxlist.left(20) << kTxlist.mid(20) << 0;
        QTest::newRow("head cut before its last line end") << kTxlist.chopped(2) << kTxlist.right(2) << 0;
        QTest::newRow("body after the head") << post << QByteArray("contact=a&message=b") << 1;
        QTest::newRow("body cut") << post + "contact=a" << QByteArray("&message=b") << 1;
    }
    void requestInPiecesIsAnswered()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, rest);
        QFETCH(int, feedback);
        start({});
        Client c(port_);
        for (int round = 1; round <= 2; ++round) {
            c.received.clear();
            QVERIFY(c.send(first));
            QVERIFY(c.read(200));
            QVERIFY(c.received.isEmpty());
            QVERIFY(c.send(rest));
            QVERIFY(c.readUntil([&] { return replyWhole(c.received); }, 10'000));
            QCOMPARE(statusOf(c.received), 200);
            QCOMPARE(store_->feedbackCount(), feedback * round);
        }
    }

    // More connections from one client than the cap: the one beyond is
    // closed at once, another client is served meanwhile, and once one
    // closes, a new one is served again. An IPv6 client is its /64, however
    // many of its addresses it comes from.
    void connectionsPerAddressAreCapped_data()
    {
        QTest::addColumn<bool>("ipv6");
        QTest::newRow("one IPv4 address") << false;
        QTest::newRow("IPv6 addresses of one /64") << true;
    }
    void connectionsPerAddressAreCapped()
    {
        QFETCH(bool, ipv6);
        // Client n's address, of one network; and one of another network.
        const auto address = [&](int n) {
            return ipv6 ? QStringLiteral("fd00:0:0:1:%1::1").arg(n + 1, 0, 16) : QStringLiteral("127.1.0.7");
        };
        const QString other = ipv6 ? QStringLiteral("fd00:0:0:2::1") : QStringLiteral("127.1.0.8");
        const char* server = ipv6 ? "::1" : "127.0.0.1";
        std::unique_ptr<PrivateNetwork> network;
        if (ipv6) {
            QStringList addresses{other};
            for (int n = 0; n <= 64; ++n)
                addresses << address(n);
            network = std::make_unique<PrivateNetwork>(addresses);
            if (!network->whyNot().isEmpty())
                QSKIP(qPrintable(network->whyNot()));
        }
        ServiceOptions o;
        o.idlePerAddress = 0;  // all of them kept alive
        start(o, server);
        std::vector<std::unique_ptr<Client>> held;
        // Each held connection is answered once, so the service has taken
        // it, and is then kept alive for the idle time.
        for (int i = 0; i < 64; ++i) {
            held.push_back(std::make_unique<Client>(port_, qPrintable(address(i)), 0, server));
            QVERIFY(held.back()->connected());
            QVERIFY(held.back()->send(kTxlist));
        }
        for (const auto& c : held)
            QVERIFY(c->readUntil([&] { return c->received.endsWith("\r\n\r\n0"); }, 10'000));
        // Were it taken, its request would be answered.
        Client beyond(port_, qPrintable(address(64)), 0, server);
        QVERIFY(beyond.connected());
        beyond.send(kTxlist);
        QVERIFY(beyond.waitClosed(10'000));
        QVERIFY2(beyond.received.isEmpty(), beyond.received.constData());
        Client another(port_, qPrintable(other), 0, server);
        QVERIFY(another.send(kTxlist));
        QVERIFY(another.readUntil([&] { return replyWhole(another.received); }, 10'000));
        QCOMPARE(statusOf(another.received), 200);
        // Each try is a connection of its own, which the service counts until
        // it sees it closed: evaluated once per try, not again after success.
        held.pop_back();
        QVERIFY(QTest::qWaitFor(
            [&] {
                Client again(port_, qPrintable(address(64)), 0, server);
                return again.send(kTxlist) && again.readUntil([&] { return replyWhole(again.received); }, 10'000) &&
                       statusOf(again.received) == 200;
            },
            10'000));
    }

    // Logins flood the service: the hashing lane takes a few, refuses the
    // rest at once, and a purchase list is answered while hashes still run.
    void loginFloodLeavesOtherRequestsAlone()
    {
        ServiceOptions off;
        off.limits = false;
        start(off);
        constexpr int logins = 100;
        std::latch go(logins + 1);
        std::atomic<int> finished{0}, refused{0}, answered{0}, other{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < logins; ++i)
            threads.emplace_back([&, i] {
                go.arrive_and_wait();
                const RawReply r = act("login&code=1&username=u" + QByteArray::number(i) + "&password=p");
                if (r.status == 503)
                    ++refused;
                else if (r.status == 200 && r.body == "0")
                    ++answered;
                else
                    ++other;
                ++finished;
            });
        go.arrive_and_wait();
        QTRY_VERIFY_WITH_TIMEOUT(refused > 0, 30'000);
        const RawReply list = act("getlist&code=1&page=1");
        const int finishedAtList = finished;
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(list.status, 200);
        QCOMPARE(other.load(), 0);
        QVERIFY2(finishedAtList < logins, "the list waited for every login");
        qInfo(
            "%d concurrent logins: %d hashed, %d refused at once; a purchase list answered with %d of them still "
            "waiting",
            logins, answered.load(), refused.load(), logins - finishedAtList);
    }

    // Logins and registrations per address, and guessing at a name, seen
    // through a trusted proxy's X-Forwarded-For.
    void loginsAreLimited()
    {
        start(behindProxy());
        // The buckets refill as the test runs (a login hashes its password,
        // slowly under the sanitizers): a failure per 6 s per name, an
        // attempt per 3 s per address. Each count may exceed the burst by
        // what refilled meanwhile.
        const auto refilled = [](const QElapsedTimer& since, int secondsPerToken) {
            return int(since.elapsed() / 1000 / secondsPerToken);
        };
        const auto guess = [&](const QByteArray& name, const QByteArray& client, int n) {
            return act("login&code=1&username=" + name + "&password=guess" + QByteArray::number(n), from(client));
        };
        QElapsedTimer timer;
        timer.start();
        int accepted = 0;
        for (int i = 0; i < 12; ++i)
            accepted += guess("victim", "10.0.0.1", i).status == 200;
        QVERIFY2(accepted >= 10 && accepted <= 10 + refilled(timer, 6), qPrintable(QString::number(accepted)));
        // Another address that has not been guessing has its tries at the
        // name, until it has been guessing too.
        if (refilled(timer, 6) == 0) {
            QCOMPARE(guess("victim", "10.0.0.2", 1).body, QByteArray("0"));
            QCOMPARE(guess("victim", "10.0.0.2", 2).body, QByteArray("0"));
            QCOMPARE(guess("victim", "10.0.0.2", 3).status, 429);
        }
        // Another name from a guessing address is tried: its address limit
        // bounds an address that guesses at many names.
        QCOMPARE(guess("other", "10.0.0.2", 4).status, 200);
        timer.restart();
        accepted = 0;
        for (int i = 0; i < 25; ++i)
            accepted += guess("n" + QByteArray::number(i), "10.0.0.4", i).status == 200;
        QVERIFY2(accepted >= 20 && accepted <= 20 + refilled(timer, 3), qPrintable(QString::number(accepted)));
        timer.restart();
        accepted = 0;
        for (int i = 0; i < 25; ++i)
            accepted +=
                act("reg&code=1&username=n" + QByteArray::number(i) + "&password=p", from("10.0.0.3")).status == 200;
        QVERIFY2(accepted >= 20 && accepted <= 20 + refilled(timer, 3), qPrintable(QString::number(accepted)));
    }

    // Nobody can lock a user out: wrong passwords from many addresses close
    // the name to those addresses only; the right one from an address that
    // has not been guessing gets in, and the guessing stays bounded.
    void nobodyCanLockAUserOut()
    {
        start(behindProxy());
        QCOMPARE(act("reg&code=1&username=victim&password=right", from("10.7.0.1")).body, QByteArray("0"));
        // Ten addresses guess until each is refused.
        QElapsedTimer timer;
        timer.start();
        int accepted = 0;
        std::vector<bool> stopped(10);
        for (int round = 0; round < 8; ++round)
            for (int a = 0; a < 10; ++a) {
                if (stopped[static_cast<size_t>(a)])
                    continue;
                const RawReply r = act("login&code=1&username=victim&password=wrong" + QByteArray::number(round),
                                       from("10.8.0." + QByteArray::number(a + 1)));
                QVERIFY2(r.status == 429 || r.body == "0", r.body.constData());
                accepted += r.status == 200;
                stopped[static_cast<size_t>(a)] = r.status == 429;
            }
        QVERIFY2(std::all_of(stopped.begin(), stopped.end(), [](bool s) { return s; }), "an address guessed on");
        // Once the name has had its 10 failures, each address its 2 before it
        // counts as guessing; and one more per name failure that refilled
        // meanwhile (one per 6 s).
        QVERIFY2(accepted >= 2 * 10 && accepted <= 2 * 10 + int(timer.elapsed() / 6000),
                 qPrintable(QString::number(accepted)));
        const RawReply in = act("login&code=1&username=victim&password=right", from("10.9.0.1"));
        QCOMPARE(in.status, 200);
        QVERIFY2(in.body.startsWith("10|"), in.body.constData());
    }

    // Writes anyone may make: bounded in size and rate.
    void anonymousWritesAreBounded()
    {
        start(behindProxy());
        const QByteArray longCode(33, '1');
        const QByteArray code(32, '1');
        QCOMPARE(rawGet(port_, "/go?item=42&code=" + longCode).status, 400);
        QCOMPARE(store_->clickCount("42", u8(QString::fromLatin1(longCode))), 0);
        QCOMPARE(rawGet(port_, "/go?item=42&code=" + code).status, 302);
        QCOMPARE(store_->clickCount("42", u8(QString::fromLatin1(code))), 1);
        QCOMPARE(rawGet(port_, "/go?item=43&code=" + code).status, 404);
        for (const QByteArray& action : {QByteArray("gettxlist&code="), QByteArray("editmail&mail=m&code=")})
            QCOMPARE(act(action + longCode).status, 400);
        QCOMPARE(qs(store_->alipay(u8(QString::fromLatin1(longCode)))), QString());

        int thanked = 0;
        for (int i = 0; i < 8; ++i)
            thanked += feedbackFrom("10.0.0.1").status == 200;
        QCOMPARE(thanked, 5);
        QCOMPARE(feedbackFrom("10.0.0.2").status, 200);
        QCOMPARE(store_->feedbackCount(), 6);
    }

    // Guessing codes from one address stops after a burst no person makes.
    void codeGuessingIsStopped()
    {
        start(behindProxy());
        int answered = 0;
        for (int i = 0; i < 200; ++i)
            answered += act("gettxlist&code=" + QByteArray::number(100000000000LL + i), from("10.0.0.9")).status == 200;
        QVERIFY2(answered >= 120 && answered < 140, qPrintable(QString::number(answered)));
        QCOMPARE(act("gettxlist&code=1", from("10.0.0.8")).status, 200);
    }

    // X-Forwarded-For counts only from the proxy named.
    void forwardedForNeedsTrust()
    {
        start({});
        for (int i = 0; i < 5; ++i)
            QCOMPARE(feedbackFrom("10.0.0." + QByteArray::number(i)).status, 200);
        QCOMPARE(feedbackFrom("10.0.0.99").status, 429);
    }

    // The proxy is recognised however the listener sees it (an IPv4 peer
    // through an IPv6 socket) and however it is named (an address, a range).
    void trustedProxyIsRecognised_data()
    {
        QTest::addColumn<QByteArray>("listen");
        QTest::addColumn<QByteArray>("proxies");
        QTest::newRow("IPv4 listener") << QByteArray("127.0.0.1") << QByteArray("127.0.0.1");
        QTest::newRow("IPv6 listener, IPv4 proxy") << QByteArray("::ffff:127.0.0.1") << QByteArray("127.0.0.1");
        QTest::newRow("a list with a range") << QByteArray("127.0.0.1") << QByteArray("::1, 10.0.0.0/8,127.0.0.0/8");
        QTest::newRow("a v4-mapped range") << QByteArray("::ffff:127.0.0.1") << QByteArray("::ffff:127.0.0.0/104");
    }
    void trustedProxyIsRecognised()
    {
        QFETCH(QByteArray, listen);
        QFETCH(QByteArray, proxies);
        start(trusting(proxies.constData()), listen.constData());
        // Each client has a bucket of its own; beyond the proxy's per-address cap too.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(feedbackFrom("10.1.0." + QByteArray::number(i)).status, 200);
        std::vector<std::unique_ptr<Client>> held;
        for (int i = 0; i < 70; ++i) {
            held.push_back(std::make_unique<Client>(port_));
            QVERIFY(held.back()->send(kTxlist));
        }
        for (const auto& c : held)
            QVERIFY(c->readUntil([&] { return replyWhole(c->received); }, 10'000));
        // The client's address in normal form too.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(feedbackFrom("::ffff:10.2.0.1").status, 200);
        QCOMPARE(feedbackFrom("10.2.0.1").status, 429);
    }

    void proxyListsAreChecked_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<bool>("valid");
        QTest::newRow("address") << QByteArray("127.0.0.1") << true;
        QTest::newRow("list") << QByteArray("127.0.0.1, ::1,10.0.0.0/8") << true;
        QTest::newRow("host name") << QByteArray("localhost") << false;
        QTest::newRow("prefix too long") << QByteArray("10.0.0.0/33") << false;
        QTest::newRow("IPv6 prefix too long") << QByteArray("::1/129") << false;
        QTest::newRow("prefix not a number") << QByteArray("10.0.0.0/x") << false;
        QTest::newRow("empty entry") << QByteArray("127.0.0.1,,::1") << false;
        QTest::newRow("address and port") << QByteArray("127.0.0.1:80") << false;
    }
    void proxyListsAreChecked()
    {
        QFETCH(QByteArray, list);
        QFETCH(bool, valid);
        std::string why;
        const auto ranges = AddressRanges::parse(list.toStdString(), &why);
        QCOMPARE(ranges.has_value(), valid);
        if (!valid)
            QVERIFY2(why.find("not a numeric address") != std::string::npos, why.c_str());
        else
            QVERIFY(ranges->contains("127.0.0.1") && ranges->contains("::ffff:127.0.0.1") &&
                    !ranges->contains("127.0.0.2"));
    }

    // The key the per-address limits count a client by.
    void limitKeys_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("prefix");
        QTest::addColumn<QByteArray>("key");
        QTest::newRow("IPv4") << QByteArray("192.0.2.7") << 64 << QByteArray("192.0.2.7");
        QTest::newRow("IPv4 mapped into IPv6") << QByteArray("::ffff:192.0.2.7") << 64 << QByteArray("192.0.2.7");
        QTest::newRow("IPv6 by its /64") << QByteArray("2001:db8:1:2:3:4:5:6") << 64 << QByteArray("2001:db8:1:2::/64");
        QTest::newRow("another of that /64")
            << QByteArray("2001:db8:1:2:ffff:ffff:ffff:ffff") << 64 << QByteArray("2001:db8:1:2::/64");
        QTest::newRow("the next /64") << QByteArray("2001:db8:1:3::1") << 64 << QByteArray("2001:db8:1:3::/64");
        QTest::newRow("upper case") << QByteArray("2001:DB8:1:2::A") << 64 << QByteArray("2001:db8:1:2::/64");
        QTest::newRow("a /56") << QByteArray("2001:db8:1:2ff::1") << 56 << QByteArray("2001:db8:1:200::/56");
        QTest::newRow("a /60, within a group")
            << QByteArray("2001:db8:1:2fff::1") << 60 << QByteArray("2001:db8:1:2ff0::/60");
        QTest::newRow("a /128") << QByteArray("2001:db8::1:2") << 128 << QByteArray("2001:db8::1:2/128");
        QTest::newRow("loopback") << QByteArray("::1") << 64 << QByteArray("::/64");
        QTest::newRow("no address") << QByteArray("x:y") << 64 << QByteArray("x:y");
    }
    void limitKeys()
    {
        QFETCH(QByteArray, address);
        QFETCH(int, prefix);
        QFETCH(QByteArray, key);
        QCOMPARE(QByteArray::fromStdString(limitKey(address.toStdString(), static_cast<unsigned>(prefix))), key);
    }

    // Every per-address limit counts an IPv6 client by its /64: a client
    // that rotates through the addresses of its network (here as a trusted
    // proxy names them) gets what one address gets, the next network its own.
    void limitsCountAnIpv6NetworkAsOneClient_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("tries");
        QTest::addColumn<int>("burst");
        QTest::addColumn<int>("perMinute");
        QTest::newRow("requests that take a code") << QByteArray("gettxlist&code=%1") << 200 << 120 << 120;
        QTest::newRow("registrations") << QByteArray("reg&code=1&username=n%1&password=p") << 30 << 20 << 20;
        QTest::newRow("feedback posts") << QByteArray() << 10 << 5 << 2;
    }
    void limitsCountAnIpv6NetworkAsOneClient()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, tries);
        QFETCH(int, burst);
        QFETCH(int, perMinute);
        start(behindProxy());
        QElapsedTimer timer;
        timer.start();
        const auto ask = [&](const QByteArray& client, int n) {
            if (request.isEmpty())
                return feedbackFrom(client).status;
            return act(QByteArray(request).replace("%1", QByteArray::number(100000000000LL + n)), from(client)).status;
        };
        int answered = 0;
        for (int i = 0; i < tries; ++i)
            answered +=
                ask("2001:db8:1:2:" + QByteArray::number(i, 16) + "::" + QByteArray::number(i % 7, 16), i) == 200;
        // The count may exceed the burst by what refilled while the test ran.
        const int refilled = int(timer.elapsed() * perMinute / 60'000) + 1;
        QVERIFY2(answered >= burst && answered <= burst + refilled, qPrintable(QString::number(answered)));
        QCOMPARE(ask("2001:db8:1:3::1", tries), 200);
    }

    // Kept connections from many addresses fill the budget: the ones that
    // have waited longest are closed, and a new client is served at once.
    void connectionBudgetKeepsRoom()
    {
        ServiceOptions o;
        o.connections = 40;
        o.idlePerAddress = 0;
        start(o);
        std::vector<std::unique_ptr<Client>> held;
        for (int a = 1; a <= 5; ++a)
            for (int i = 0; i < 10; ++i) {
                held.push_back(std::make_unique<Client>(port_, qPrintable(QStringLiteral("127.1.0.%1").arg(a))));
                QVERIFY(held.back()->connected());
                QVERIFY(held.back()->send(kTxlist));
                // Answered, or closed to make room; never left hanging.
                Client& c = *held.back();
                c.readUntil([&] { return replyWhole(c.received); }, 10'000);
                QVERIFY(replyWhole(c.received) || c.received.isEmpty());
            }
        Client fresh(port_, "127.9.0.1");
        QVERIFY(fresh.send(kTxlist));
        QVERIFY(fresh.readUntil([&] { return replyWhole(fresh.received); }, 10'000));
        QCOMPARE(statusOf(fresh.received), 200);
        // The oldest were closed, the newest kept.
        QVERIFY(held.front()->waitClosed(10'000));
        QVERIFY(!held.back()->waitClosed(100));
    }

    // Requests that never finish hold memory only up to the service's
    // budget: past it the ones that have waited longest are closed, and a
    // new client is answered at once.
    void unfinishedRequestsKeepToTheBudget()
    {
        ServiceOptions o;
        o.limits = false;  // one address holds them all
        o.requestMemory = 1 << 20;
        start(o);
        // Each holds its body's 30 000 bytes and a buffer: 30 of them fit.
        const QByteArray request = "POST /ly.aspx HTTP/1.1\r\nHost: x\r\nContent-Type: " + form +
                                   "\r\nContent-Length: 30000\r\n\r\n" + QByteArray(29'999, 'x');
        std::vector<std::unique_ptr<Client>> held;
        const auto holdMore = [&](int count) {
            for (int i = 0; i < count; ++i) {
                held.push_back(std::make_unique<Client>(port_));
                QVERIFY(held.back()->send(request));
            }
        };
        // The first 24 fit the budget; once the service has read them (and
        // so counted them), 40 more come.
        holdMore(24);
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(held.begin(), held.end(), [&](const auto& c) { return c->sentAllRead(); }),
                                 5'000);
        holdMore(40);
        const auto pattern = [&] {
            QByteArray p;
            for (const auto& c : held)
                p += c->read(0) ? 'o' : '.';
            return p;
        };
        for (int i = 0; i < 24; ++i)
            QVERIFY2(held[size_t(i)]->waitClosed(5'000), pattern().constData());
        // The closing is done once the service has read all that came.
        const auto openNow = [&] {
            int open = 0;
            for (const auto& c : held)
                open += c->read(0);
            return open;
        };
        QTRY_VERIFY_WITH_TIMEOUT(openNow() <= 30, 5'000);
        for (size_t i = held.size() - 16; i < held.size(); ++i)
            QVERIFY2(held[i]->read(0), qPrintable(QString::number(i)));
        QCOMPARE(rawGet(port_, "/").status, 200);
        // Nothing was answered or stored of them.
        for (const auto& c : held)
            QVERIFY(c->received.isEmpty());
        QCOMPARE(store_->feedbackCount(), 0);
    }

    // One address keeps only a few idle connections: the others are told
    // to close with their reply, or closed.
    void idleConnectionsPerAddressAreCapped()
    {
        ServiceOptions o;
        o.idlePerAddress = 4;
        start(o);
        std::vector<std::unique_ptr<Client>> held;
        for (int i = 0; i < 12; ++i) {
            held.push_back(std::make_unique<Client>(port_, "127.1.0.7"));
            QVERIFY(held.back()->send(kTxlist));
        }
        for (const auto& c : held)
            QVERIFY(c->readUntil([&] { return replyWhole(c->received); }, 10'000));
        const auto stillOpen = [&] {
            int open = 0;
            for (const auto& c : held)
                open += c->read(0);
            return open;
        };
        QTRY_VERIFY_WITH_TIMEOUT(stillOpen() <= 4, 10'000);
        QVERIFY(stillOpen() >= 1);
        // Another address has its own.
        Client other(port_, "127.1.0.8");
        QVERIFY(other.send(kTxlist));
        QVERIFY(other.readUntil([&] { return replyWhole(other.received); }, 10'000));
        QCOMPARE(headerOf(other.received, "connection").toLower(), QByteArray());
    }

    // Work that waited in its lane past the deadline is not started: its
    // client got 503, and nothing of it was done.
    void lateWorkIsNotStarted()
    {
        ServiceOptions o;
        o.limits = false;
        o.laneDeadline = std::chrono::milliseconds(1);
        start(o);
        constexpr int registrations = 20;
        std::latch go(registrations);
        std::vector<int> status(registrations);
        std::vector<std::thread> threads;
        for (int i = 0; i < registrations; ++i)
            threads.emplace_back([&, i] {
                go.arrive_and_wait();
                status[static_cast<size_t>(i)] = act("reg&code=55500000" + QByteArray::number(1000 + i) +
                                                     "&username=late" + QByteArray::number(i) + "&password=p")
                                                     .status;
            });
        for (std::thread& t : threads)
            t.join();
        int refused = 0;
        for (int i = 0; i < registrations; ++i) {
            const int s = status[static_cast<size_t>(i)];
            QVERIFY2(s == 200 || s == 503, qPrintable(QString::number(s)));
            refused += s == 503;
            QCOMPARE(store_->codeHasAccount(u8(QStringLiteral("55500000%1").arg(1000 + i))), s == 200);
        }
        QVERIFY(refused > 0);
    }

    // Clients that gave up while their work waited in the lane (a proxy
    // closes its connection at its time-out): that work is not started.
    void abandonedWorkIsNotStarted()
    {
        ServiceOptions o;
        o.limits = false;
        start(o);
        constexpr int registrations = 20;
        for (int i = 0; i < registrations; ++i) {
            Client c(port_);
            QVERIFY(c.send("GET /softconn.aspx?action=reg&code=5560000" + QByteArray::number(1000 + i) +
                           "&username=gone" + QByteArray::number(i) + "&password=p HTTP/1.1\r\nHost: x\r\n\r\n"));
        }  // closed at once, unanswered
        // One that waits, queued behind them in the same lane.
        QCOMPARE(act("reg&code=556000009999&username=stays&password=p").status, 200);
        int created = 0;
        for (int i = 0; i < registrations; ++i)
            created += store_->codeHasAccount(u8(QStringLiteral("5560000%1").arg(1000 + i)));
        QVERIFY2(created < registrations / 2, qPrintable(QString::number(created)));
        QVERIFY(store_->codeHasAccount("556000009999"));
    }

    // Another process holds the database file (locked for itself, as an
    // operator's tool may): reads wait for it in the database lane, never on
    // an I/O thread, so that what needs no database is answered meanwhile,
    // on every connection; the reads are answered once the file is free.
    void lockedDatabaseStopsNothingElse()
    {
        ServiceOptions o;
        o.limits = false;
        StoreOptions idleSoon;
        idleSoon.idle = std::chrono::milliseconds(20);
        start(o, "127.0.0.1", idleSoon);
        // The file can be taken whole once the service has closed its idle connections.
        QVERIFY(QTest::qWaitFor([&] { return store_->openConnections() == 0; }, 10'000));
        {
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
            holder.setDatabaseName(where_);
            QVERIFY(holder.open());
            QSqlQuery q(holder);
            QVERIFY(q.exec(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
            QVERIFY(q.exec(QStringLiteral("UPDATE items SET name = name")));

            std::vector<std::unique_ptr<Client>> reads;
            for (int i = 0; i < 8; ++i) {
                reads.push_back(std::make_unique<Client>(port_));
                QVERIFY(
                    reads.back()->send("GET /softconn.aspx?action=getlist&code=1&page=1 HTTP/1.1\r\nHost: "
                                       "x\r\n\r\n"));
            }
            std::vector<std::unique_ptr<Client>> pages;
            for (int i = 0; i < 32; ++i) {
                pages.push_back(std::make_unique<Client>(port_));
                QVERIFY(pages.back()->send(i % 2 ? "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
                                                 : "GET /jfgift.aspx HTTP/1.1\r\nHost: x\r\n\r\n"));
            }
            for (const auto& page : pages) {
                QVERIFY(page->readUntil([&] { return replyWhole(page->received); }, 10'000));
                QCOMPARE(statusOf(page->received), 200);
            }
            QVERIFY(q.exec(QStringLiteral("ROLLBACK")));
            q.finish();
            holder.close();

            for (const auto& read : reads) {
                QVERIFY(read->readUntil([&] { return replyWhole(read->received); }, 30'000));
                QCOMPARE(statusOf(read->received), 200);
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    }

    // Refusals of one client are logged once a second, with their count.
    void refusalsAreLoggedOncePerSecond()
    {
        start(behindProxy());
        int refusedReplies = 0;
        const auto countedLine = [&] {
            const QStringList lines = logged();
            return !lines.isEmpty() && lines.last().contains(QLatin1String(" refused-before="));
        };
        QElapsedTimer t;
        t.start();
        while (!countedLine() && t.elapsed() < 10'000)
            refusedReplies +=
                act("gettxlist&code=" + QByteArray::number(100000000000LL), from("10.0.0.9")).status == 429;
        QVERIFY2(countedLine(), "no refusal line with a count");
        int refusedLines = 0, counted = 0;
        for (const QString& line : logged()) {
            if (!line.contains(QLatin1String(" status=429 ")))
                continue;
            ++refusedLines;
            const qsizetype at = line.indexOf(QLatin1String(" refused-before="));
            if (at >= 0)
                counted += line.mid(at + 16).toInt();
        }
        QVERIFY2(refusedLines <= 3, qPrintable(QString::number(refusedLines)));
        QCOMPARE(refusedLines + counted, refusedReplies);
    }

    void controlCharacters()
    {
        start({});
        const QString code = QStringLiteral("140000000001");
        store_->addPurchase(u8(code), *store_->item("42"), 100);
        for (const QByteArray& mail : {QByteArray("a%09b"), QByteArray("a%0A1%09x"), QByteArray("%1B[2J")}) {
            QCOMPARE(act("editmail&mail=" + mail + "&code=" + code.toLatin1()).status, 400);
            QCOMPARE(act("tixian&mail=" + mail + "&code=" + code.toLatin1()).status, 400);
        }
        QCOMPARE(qs(store_->alipay(u8(code))), QString());
        QVERIFY(store_->allWithdrawals().empty());

        // Rows stored before (or by other means) are escaped on the terminal.
        store_->withdrawAll(u8(code), "x\ty\n9\t\x1B[2J");
        QString out;
        QCOMPARE(runCli({QStringLiteral("withdrawals")}, &out), 0);
        QCOMPARE(out.count(QLatin1Char('\n')), 1);
        QVERIFY2(out.contains(QLatin1String("\tx\\ty\\n9\\t\\x1b[2J\t")), qPrintable(out));
        store_->putItem(Item{"43", "http://a/?id=43", "\x1B]0;t\x07n", 100, 500});
        QCOMPARE(runCli({QStringLiteral("credit"), QStringLiteral("--code"), code, QStringLiteral("--item"),
                         QStringLiteral("43")},
                        &out),
                 0);
        QVERIFY2(!text::hasControl(u8(out.chopped(1))) && out.contains(QLatin1String("\\x1b]0;t\\x07n")),
                 qPrintable(out));
    }
};

QTEST_GUILESS_MAIN(ExposureTest)
#include "tst_exposure.moc"
