// The service channel against a scripted peer on 127.0.0.1: the bytes on the
// wire, connections, redirects, statuses, framing, cookies, time-outs and one
// request at a time.
#include "channel/servicechannel.h"
#include "tests/support/fakeservice.h"
#include "widgets/translations.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace quorrin;

namespace {

// Sends requests through a ServiceChannel to a FakeService on the loopback address and checks both
// ends: the text or nullopt that the caller gets, and the raw requests and connections that the
// peer saw. Replies are queued before request() is called, because that call waits in an event
// loop until it has a result; they are given out in order, one to a request. init() makes a new
// pair for each test and row, so no cookie or kept connection carries over. Some tests queue a
// spare reply after the expected end, so that an unwanted extra request shows up as a wrong
// result.
QByteArray expectedRequest(const QByteArray& target, quint16 port, const QByteArray& cookie = {})
{
    // The result is compared byte for byte with what arrived, so the order, spelling and spacing
    // of these lines are part of the check.
    QByteArray bytes = "GET " + target + " HTTP/1.1\r\n";
    bytes += "Content-Type: application/x-www-form-urlencoded\r\n";
    // The port is written out because the peer does not listen on 80; hostHeaderLeavesOutPort80()
    // covers the form without it.
    bytes += "Host: 127.0.0.1:" + QByteArray::number(port) + "\r\n";
    bytes += "Accept: text/html, */*\r\n";
    bytes += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    // Without cookies there is no Cookie line at all, not an empty one. With them it is the last
    // line before the blank one.
    if (!cookie.isEmpty())
        bytes += "Cookie: " + cookie + "\r\n";
    bytes += "\r\n";
    return bytes;
}

// Gives the value of the first line with this name, matched with its case. For "Cookie" and the
// line "Cookie: c=1\r" it skips 6 + 2 characters and trims the rest to "c=1". A missing header
// gives an empty array, which tests use to say that no cookie was sent.
QByteArray headerOf(const QByteArray& request, const QByteArray& name)
{
    // Splitting at the line feed leaves the carriage return on each line; trimmed() below takes it
    // off the value.
    for (const QByteArray& line : request.split('\n')) {
        if (line.startsWith(name + ": "))
            return line.mid(name.size() + 2).trimmed();
    }
    return {};
}

// A socket whose connect attempt ended with `error` and `message`, as Qt
// reports it.
class FailedSocket final : public QTcpSocket {
public:
    // Both setters are protected in Qt, hence the subclass. No connection is attempted: the object
    // only carries the error and its message to gaveUpConnecting().
    FailedSocket(QAbstractSocket::SocketError error, const QString& message)
    {
        setSocketError(error);
        setErrorString(message);
    }
};

}  // namespace

class ChannelTest final : public QObject {
    Q_OBJECT

private slots:
    // Runs before each test function and each data row, so time-outs set in one test do not reach
    // the next.
    void init()
    {
        service = std::make_unique<FakeService>();
        channel = std::make_unique<ServiceChannel>();
    }
    void cleanup()
    {
        // The channel goes first, so that its socket is closed while the peer still exists. In
        // channelDestroyedDuringWaitIsSurvived() it is already null here, and reset() then does
        // nothing.
        channel.reset();
        service.reset();
    }

    void firstRequestHasExactBytesAndItsOwnConnection()
    {
        service->enqueue(FakeService::ok("0", /*keepAlive=*/true));
        const QString address = service->root() + QStringLiteral("/softconn.aspx?action=getlist&code=123&page=1");
        const std::optional<QString> reply = channel->request(address, ConnectionForm::OwnConnection);
        QCOMPARE(reply, std::optional<QString>(QStringLiteral("0")));
        QCOMPARE(service->requests().size(), 1);
        QCOMPARE(service->requests()[0],
                 expectedRequest("/softconn.aspx?action=getlist&code=123&page=1", service->port()));
        // The own-connection form closes its connection even after a keep-alive reply.
        QVERIFY(!channel->hasOpenConnection());
    }

    void addressIsBuiltOnceTheConnectionIsOpen()
    {
        service->enqueue(FakeService::ok("read late"));
        bool connectedWhenBuilt = false;
        const std::optional<QString> reply = channel->request(
            RequestAddress{service->root(),
                           [&] {
                               connectedWhenBuilt = channel->hasOpenConnection();
                               return service->root() +
                                      QStringLiteral("/softconn.aspx?action=getshopinfo&urlstr=late&code=1");
                           }},
            ConnectionForm::OwnConnection);
        QCOMPARE(reply, std::optional<QString>("read late"));
        QVERIFY(connectedWhenBuilt);
        QCOMPARE(targetOf(service->requests()[0]), QByteArray("/softconn.aspx?action=getshopinfo&urlstr=late&code=1"));
        QCOMPARE(service->connections(), 1);
    }

    // The protocol goes without a proxy, whatever the environment names
    // (Qt otherwise follows the system's proxy variables for a socket).
    void proxyVariablesAreNotFollowed()
    {
        // Listens but never answers. A channel that followed the variables would connect here, and
        // the connection would stay pending for the last check to find.
        QTcpServer proxy;
        QVERIFY(proxy.listen(QHostAddress::LocalHost));
        const QByteArray proxyAddress = QByteArray::number(proxy.serverPort());
        const QList<std::pair<const char*, QByteArray>> variables = {
            {"all_proxy", "socks5://127.0.0.1:" + proxyAddress},
            {"http_proxy", "http://127.0.0.1:" + proxyAddress},
            {"HTTP_PROXY", "http://127.0.0.1:" + proxyAddress}};
        for (const auto& [name, value] : variables)
            qputenv(name, value);
        ServiceChannel::Timeouts timeouts;
        // Only this limit is shortened, since it is what ends the attempt; the others keep their
        // defaults.
        timeouts.ownConnectMs = 300;
        channel->setTimeouts(timeouts);
        // A documentation address: nothing answers there, directly or not.
        const std::optional<QString> reply = channel->request(
            QStringLiteral("http://192.0.2.1/softconn.aspx?action=getlist"), ConnectionForm::OwnConnection);
        // Cleared before the checks: a failing check leaves the function at once, and the
        // variables would stay set for the later tests.
        for (const auto& [name, value] : variables)
            qunsetenv(name);
        QVERIFY(!reply);
        QVERIFY2(!proxy.hasPendingConnections(), "the request went to the proxy");
    }

    void hostHeaderLeavesOutPort80()
    {
        // An address without a port gets 80, so the first comparison sees the bare host and the
        // one after the change to 8088 sees host and port.
        HttpAddress address = *HttpAddress::parse("http://example.test/x");
        QCOMPARE(address.hostHeader(), QByteArray("example.test"));
        address.port = 8088;
        QCOMPARE(address.hostHeader(), QByteArray("example.test:8088"));
    }

    void clientRuleReusesKeptAliveConnection()
    {
        service->enqueue(FakeService::ok("0", true));
        service->enqueue(FakeService::ok("35|a^C", true));
        QCOMPARE(channel->request(service->root() + "/softconn.aspx?action=reg", ConnectionForm::ClientRule),
                 std::optional<QString>("0"));
        QVERIFY(channel->hasOpenConnection());
        QCOMPARE(channel->request(service->root() + "/softconn.aspx?action=login", ConnectionForm::ClientRule),
                 std::optional<QString>("35|a^C"));
        // Both requests went over the first connection; a new one for the login would make this 2.
        QCOMPARE(service->connections(), 1);

        // The next main-window request closes the kept connection and opens its own.
        service->enqueue(FakeService::ok("x"));
        QCOMPARE(channel->request(service->root() + "/softconn.aspx?action=gettxlist", ConnectionForm::OwnConnection),
                 std::optional<QString>("x"));
        QCOMPARE(service->connections(), 2);
    }

    void clientRuleOpensNewConnectionWhenServerClosedIt()
    {
        service->enqueue(FakeService::ok("0", true));
        QVERIFY(channel->request(service->root() + "/a", ConnectionForm::ClientRule));
        service->closeAll();
        // The wait turns the event loop, which lets the channel's socket notice the close.
        // keptConnectionClosedBeforeTheRequestIsReplaced() covers the same case without this turn.
        QVERIFY(QTest::qWaitFor([&] { return !channel->hasOpenConnection(); }, 5000));
        service->enqueue(FakeService::ok("again", true));
        QCOMPARE(channel->request(service->root() + "/b", ConnectionForm::ClientRule), std::optional<QString>("again"));
        QCOMPARE(service->connections(), 2);
    }

    // A request that went out on a kept connection is never sent again when
    // the connection drops before its status line: the service may have
    // acted on it. Both kinds of kept connection: a dialog's, and the one a
    // redirect goes on.
    void droppedKeptConnectionFailsTheRequest_data()
    {
        QTest::addColumn<bool>("viaRedirect");
        QTest::addColumn<QList<QByteArray>>("dropWith");
        const QList<QByteArray> nothing;
        const QList<QByteArray> partStatus{"HTTP/1.1 2"};
        // An empty list of chunks makes the peer close the connection without sending a byte.
        QTest::newRow("dialog, closed without a byte") << false << nothing;
        QTest::newRow("dialog, closed in the status line") << false << partStatus;
        QTest::newRow("redirect, closed without a byte") << true << nothing;
        QTest::newRow("redirect, closed in the status line") << true << partStatus;
    }
    // Brings a connection into the kept state in one of two ways, then lets the peer drop it in
    // answer to the next request. A redirect needs no request of its own beforehand: the reply to
    // /second is the redirect, and the drop hits the request for /tixian.
    void droppedKeptConnectionFailsTheRequest()
    {
        QFETCH(bool, viaRedirect);
        QFETCH(QList<QByteArray>, dropWith);
        if (viaRedirect) {
            // The peer leaves the connection open after the redirect, so the next request goes
            // over the same one.
            service->enqueue(
                FakeService::raw("HTTP/1.1 302 Found\r\nLocation: /tixian\r\nContent-Length: 0\r\n\r\n", false));
        } else {
            service->enqueue(FakeService::ok("0", /*keepAlive=*/true));
            QVERIFY(channel->request(service->root() + "/reg", ConnectionForm::ClientRule));
            QVERIFY(channel->hasOpenConnection());
        }
        FakeService::Reply drop;
        drop.chunks = dropWith;
        service->enqueue(drop);
        // The bait for a repeated request: if the channel sent it again, it would return this text
        // instead of nullopt.
        service->enqueue(FakeService::ok("sent twice"));
        const ConnectionForm form = viaRedirect ? ConnectionForm::OwnConnection : ConnectionForm::ClientRule;
        QCOMPARE(channel->request(service->root() + "/second", form), std::nullopt);
        // Two requests either way: /second and /tixian with the redirect, /reg and /second without
        // it. A repeat would make it three, and would need a second connection.
        QCOMPARE(service->requests().size(), 2);
        QCOMPARE(service->connections(), 1);
    }

    // A kept connection that the server has closed before the request is
    // written is replaced, even when no turn of the event loop has reported
    // the close yet.
    void keptConnectionClosedBeforeTheRequestIsReplaced()
    {
        service->enqueue(FakeService::ok("0", true));
        QVERIFY(channel->request(service->root() + "/reg", ConnectionForm::ClientRule));
        // No wait follows, so the channel has to find the close out for itself when it is about to
        // send. Its request has not gone out yet, so a new connection cannot make the service act
        // twice.
        service->closeAll();
        service->enqueue(FakeService::ok("login", true));
        QCOMPARE(channel->request(service->root() + "/login", ConnectionForm::ClientRule),
                 std::optional<QString>("login"));
        QCOMPARE(service->connections(), 2);
        // One for /reg and one for /login: the login reached the peer once.
        QCOMPARE(service->requests().size(), 2);
    }

    void replySayingCloseEndsKeepAlive()
    {
        // The odd blanks and the capital C show that the value is trimmed and compared without
        // case. The peer leaves the connection open, so it is the channel that ends it on reading
        // this header.
        service->enqueue(FakeService::raw("HTTP/1.1 200 OK\r\nConnection:  Close \r\nContent-Length: 1\r\n\r\n1",
                                          /*closeAfter=*/false));
        service->enqueue(FakeService::ok("2", true));
        QVERIFY(channel->request(service->root() + "/a", ConnectionForm::ClientRule));
        QVERIFY(!channel->hasOpenConnection());
        QCOMPARE(channel->request(service->root() + "/b", ConnectionForm::ClientRule), std::optional<QString>("2"));
        QCOMPARE(service->connections(), 2);
    }

    void redirects_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::addColumn<QByteArray>("followedTarget");
        QTest::newRow("path-absolute") << QByteArray("/next?x=1") << QByteArray("/next?x=1");
        // A relative reference replaces what follows the last "/" of the path: page.aspx gives way
        // to other.aspx, and the old query goes too.
        QTest::newRow("relative") << QByteArray("other.aspx") << QByteArray("/dir/other.aspx");
        // The path stays and only the query is exchanged: ?a=1 becomes ?q=2.
        QTest::newRow("query only") << QByteArray("?q=2") << QByteArray("/dir/page.aspx?q=2");
        // PORT is a placeholder; the peer's port is known only while the test runs, and
        // redirects() puts it in.
        QTest::newRow("absolute same host") << QByteArray("http://127.0.0.1:PORT/abs") << QByteArray("/abs");
        QTest::newRow("fragment not sent") << QByteArray("/frag#part") << QByteArray("/frag");
        // Joined to the folder this is /dir/../up/./x: ".." removes dir and "." is dropped, which
        // leaves /up/x.
        QTest::newRow("dot segments") << QByteArray("../up/./x") << QByteArray("/up/x");
    }
    void redirects()
    {
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, followedTarget);
        location.replace("PORT", QByteArray::number(service->port()));
        // The redirect has a body of its own, "moved", which must be read past and must not turn
        // up in the caller's text.
        service->enqueue(
            FakeService::raw("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 5\r\n\r\nmoved"));
        service->enqueue(FakeService::ok("final"));
        const std::optional<QString> reply =
            channel->request(service->root() + "/dir/page.aspx?a=1", ConnectionForm::OwnConnection);
        QCOMPARE(reply, std::optional<QString>("final"));
        QCOMPARE(service->requests().size(), 2);
        QCOMPARE(targetOf(service->requests()[1]), followedTarget);
    }

    // Resolution of a Location value against the current address, dot
    // segments and the empty reference included.
    void resolve_data()
    {
        QTest::addColumn<QByteArray>("reference");
        QTest::addColumn<QByteArray>("target");
        // The current address is http://h/dir/sub/page.aspx?a=1#part.
        QTest::newRow("parent") << QByteArray("../x") << QByteArray("/dir/x");
        QTest::newRow("this folder") << QByteArray("./") << QByteArray("/dir/sub/");
        QTest::newRow("single dot") << QByteArray(".") << QByteArray("/dir/sub/");
        // A reference that ends in a dot segment names a folder, so the result keeps its closing
        // "/": /dir/sub/.. gives /dir/ and not /dir.
        QTest::newRow("double dot") << QByteArray("..") << QByteArray("/dir/");
        QTest::newRow("in and out") << QByteArray("a/../b") << QByteArray("/dir/sub/b");
        QTest::newRow("trailing double dot") << QByteArray("a/b/..") << QByteArray("/dir/sub/a/");
        // The current folder is two levels deep, so the first two ".." reach the root and the
        // other two have nothing left to remove.
        QTest::newRow("above the root") << QByteArray("../../../../up") << QByteArray("/up");
        QTest::newRow("path-absolute") << QByteArray("/a/./b/../c") << QByteArray("/a/c");
        QTest::newRow("absolute") << QByteArray("http://h/a/../b?q") << QByteArray("/b?q");
        QTest::newRow("scheme-relative") << QByteArray("//h/a/./b") << QByteArray("/a/b");
        // Dots after the "?" are not path segments and stay. The fragment stays in the resolved
        // target as well; it is left off when the request is written, as the "fragment not sent"
        // row of redirects_data() shows.
        QTest::newRow("query untouched") << QByteArray("./x?p=../y#./z") << QByteArray("/dir/sub/x?p=../y#./z");
        // Only a segment that is exactly "." or ".." is special; "..b", "c." and "..." are
        // ordinary names.
        QTest::newRow("dots inside names") << QByteArray("a/..b/c./...") << QByteArray("/dir/sub/a/..b/c./...");
        QTest::newRow("query only") << QByteArray("?q=2") << QByteArray("/dir/sub/page.aspx?q=2");
        // Path and query of the current address are kept, but its #part is not.
        QTest::newRow("empty: the current address") << QByteArray("") << QByteArray("/dir/sub/page.aspx?a=1");
    }
    void resolve()
    {
        QFETCH(QByteArray, reference);
        QFETCH(QByteArray, target);
        const HttpAddress base = *HttpAddress::parse("http://h/dir/sub/page.aspx?a=1#part");
        const std::optional<HttpAddress> resolved = base.resolve(reference);
        QVERIFY(resolved);
        QCOMPARE(resolved->host, QByteArray("h"));
        QCOMPARE(resolved->target, target);
    }

    // A 3xx without a Location, or with an empty one, is a redirect to the
    // current address: it is asked for again until the request limit, and
    // then the empty text is given.
    void redirectWithoutLocationAsksAgain_data()
    {
        QTest::addColumn<QByteArray>("head");
        // Each status gives a head without its closing blank line; the test adds the length and
        // body. 304 is not among them, because statuses_data() expects that one to fail.
        for (const char* status :
             {"300 Multiple", "301 Moved", "302 Found", "303 See Other", "307 Temporary", "308 Permanent", "399 Odd"})
            QTest::newRow(status) << "HTTP/1.1 " + QByteArray(status) + "\r\n";
        QTest::newRow("empty Location") << QByteArray("HTTP/1.1 302 Found\r\nLocation: \r\n");
    }
    void redirectWithoutLocationAsksAgain()
    {
        QFETCH(QByteArray, head);
        // As many redirects as the channel may send requests, so the limit is reached exactly when
        // these replies run out.
        for (int i = 0; i < ServiceChannel::kMaxRequests; ++i)
            service->enqueue(FakeService::raw(head + "Content-Length: 4\r\n\r\nbody", false));
        service->enqueue(FakeService::ok("never asked for"));
        // The result is an optional that holds an empty text, not nullopt: the request counts as
        // done, and "body" is not handed on.
        QCOMPARE(channel->request(service->root() + "/dir/page.aspx?a=1#part", ConnectionForm::OwnConnection),
                 std::optional<QString>(QString()));
        QCOMPARE(service->requests().size(), ServiceChannel::kMaxRequests);
        // The query is repeated with each request, while the #part of the given address is never
        // sent.
        for (const QByteArray& request : service->requests())
            QCOMPARE(targetOf(request), QByteArray("/dir/page.aspx?a=1"));
    }

    // The current address is the one redirected to, not the first.
    void redirectWithoutLocationAsksForTheCurrentAddress()
    {
        service->enqueue(
            FakeService::raw("HTTP/1.1 302 Found\r\nLocation: /moved\r\nContent-Length: 0\r\n\r\n", false));
        service->enqueue(FakeService::raw("HTTP/1.1 303 See Other\r\nContent-Length: 0\r\n\r\n", false));
        service->enqueue(FakeService::ok("final"));
        QCOMPARE(channel->request(service->root() + "/start", ConnectionForm::OwnConnection),
                 std::optional<QString>("final"));
        QCOMPARE(service->requests().size(), 3);
        QCOMPARE(targetOf(service->requests()[1]), QByteArray("/moved"));
        // /start is answered with /moved, and /moved with a redirect that names nothing. Falling
        // back to the first address would show /start here.
        QCOMPARE(targetOf(service->requests()[2]), QByteArray("/moved"));
    }

    void redirectToAnotherHost()
    {
        FakeService other;
        other.enqueue(FakeService::ok("from other"));
        service->enqueue(FakeService::raw(
            "HTTP/1.1 301 Moved\r\nLocation: " + other.root().toLatin1() + "/there\r\nContent-Length: 0\r\n\r\n",
            false));
        QCOMPARE(channel->request(service->root() + "/here", ConnectionForm::OwnConnection),
                 std::optional<QString>("from other"));
        QCOMPARE(other.requests().size(), 1);
        // The Host header has to follow the redirect too and name the second peer's port.
        QCOMPARE(headerOf(other.requests()[0], "Host"), "127.0.0.1:" + QByteArray::number(other.port()));
    }

    void redirectsThatFail_data()
    {
        QTest::addColumn<QByteArray>("location");
        QTest::newRow("https") << QByteArray("https://127.0.0.1/secure");
        QTest::newRow("file") << QByteArray("file:///etc/passwd");
        QTest::newRow("javascript") << QByteArray("javascript:alert(1)");
    }
    // The channel speaks plain http only. A redirect to another scheme ends the request with
    // nullopt, unlike the request limit, which gives an empty text.
    void redirectsThatFail()
    {
        QFETCH(QByteArray, location);
        service->enqueue(
            FakeService::raw("HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n"));
        QCOMPARE(channel->request(service->root() + "/a", ConnectionForm::OwnConnection), std::nullopt);
        QCOMPARE(service->requests().size(), 1);
    }

    void fifteenthRedirectGivesEmptyText()
    {
        // The limit counts requests, the first one included. Every allowed request is answered
        // with a redirect here, so the last redirect is not followed.
        for (int i = 0; i < ServiceChannel::kMaxRequests; ++i)
            service->enqueue(FakeService::raw(
                "HTTP/1.1 302 Found\r\nLocation: /loop" + QByteArray::number(i) + "\r\nContent-Length: 4\r\n\r\nbody",
                false));
        service->enqueue(FakeService::ok("never asked for"));
        QCOMPARE(channel->request(service->root() + "/start", ConnectionForm::OwnConnection),
                 std::optional<QString>(QString()));
        QCOMPARE(service->requests().size(), ServiceChannel::kMaxRequests);
    }

    void fourteenRedirectsAreFollowed()
    {
        // The other side of the limit: one redirect fewer leaves exactly one request for the final
        // reply, whose text is then returned.
        for (int i = 0; i < ServiceChannel::kMaxRequests - 1; ++i)
            service->enqueue(
                FakeService::raw("HTTP/1.1 307 Temporary\r\nLocation: /hop\r\nContent-Length: 0\r\n\r\n", false));
        service->enqueue(FakeService::ok("arrived"));
        QCOMPARE(channel->request(service->root() + "/start", ConnectionForm::OwnConnection),
                 std::optional<QString>("arrived"));
        QCOMPARE(service->requests().size(), ServiceChannel::kMaxRequests);
    }

    void statuses_data()
    {
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("text");
        // The 100 is an interim reply: the channel passes over it and takes the status and body
        // from the reply behind it.
        QTest::newRow("100 then 200") << QByteArray(
                                             "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n"
                                             "Content-Length: 2\r\n\r\nok")
                                      << true << "ok";
        // A 204 has no body and states no length; it succeeds with an empty text.
        QTest::newRow("204") << QByteArray("HTTP/1.1 204 No Content\r\n\r\n") << true << "";
        QTest::newRow("201 with body") << QByteArray("HTTP/1.1 201 Created\r\nContent-Length: 1\r\n\r\n7") << true
                                       << "7";
        // The one 3xx in this table: it is not treated as a redirect to ask again, and the request
        // fails.
        QTest::newRow("304") << QByteArray("HTTP/1.1 304 Not Modified\r\n\r\n") << false << "";
        QTest::newRow("401") << QByteArray("HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n") << false << "";
        // An error reply fails as a whole: its body "nop" does not reach the caller.
        QTest::newRow("404") << QByteArray("HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nnop") << false << "";
        QTest::newRow("500") << QByteArray("HTTP/1.1 500 Error\r\nContent-Length: 0\r\n\r\n") << false << "";
        // The reason phrase and the blank before it may be missing; the number alone decides.
        QTest::newRow("no reason") << QByteArray("HTTP/1.1 200\r\nContent-Length: 1\r\n\r\nr") << true << "r";
        QTest::newRow("bad version") << QByteArray("HTTP/x 200 OK\r\n\r\n") << false << "";
        QTest::newRow("not http") << QByteArray("hello\r\n\r\n") << false << "";
    }
    void statuses()
    {
        QFETCH(QByteArray, reply);
        QFETCH(bool, succeeds);
        QFETCH(QString, text);
        service->enqueue(FakeService::raw(reply));
        const std::optional<QString> result = channel->request(service->root() + "/s", ConnectionForm::OwnConnection);
        // Compared before the text is looked at, because reading the value of an empty optional is
        // undefined.
        QCOMPARE(result.has_value(), succeeds);
        if (succeeds)
            QCOMPARE(*result, text);
    }

    void framing_data()
    {
        QTest::addColumn<QList<QByteArray>>("chunks");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<QString>("text");
        QTest::newRow("content-length") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello"}
                                        << true << "hello";
        // "3" announces abc, and "2;ext=1" announces de with an extension that is ignored; the
        // chunk of size 0 ends the body, giving abcde. The pieces are sent apart, so the reader
        // has to cope with a reply that arrives in parts.
        QTest::newRow("chunked") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n",
                                                      "3\r\nabc\r\n", "2;ext=1\r\nde\r\n0\r\n\r\n"}
                                 << true << "abcde";
        // With neither a length nor chunks, the body runs until the peer closes the connection.
        QTest::newRow("until close") << QList<QByteArray>{"HTTP/1.1 200 OK\r\n\r\nread ", "to close"} << true
                                     << "read to close";
        // Ten bytes are announced and four arrive before the close: the request still succeeds,
        // with the four.
        QTest::newRow("body cut short") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd"}
                                        << true << "abcd";
        // The status line is the dividing point. Once it is in, a close gives success, here with
        // an empty text since no body came; the two rows below close before it is complete and
        // fail.
        QTest::newRow("closed mid-headers") << QList<QByteArray>{"HTTP/1.1 200 OK\r\nX-One: 1\r\nX-Tw"} << true << "";
        QTest::newRow("closed before status line") << QList<QByteArray>{"HTTP/1.1 2"} << false << "";
        QTest::newRow("closed at once") << QList<QByteArray>{} << false << "";
        QTest::newRow("bare LF") << QList<QByteArray>{"HTTP/1.1 200 OK\nContent-Length: 2\n\nlf"} << true << "lf";
        // Two lengths that disagree leave the end of the body unclear, so the reply is refused
        // instead of picking one.
        QTest::newRow("differing lengths")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\nabc"} << false << "";
        // The same goes for a length beside chunked framing, even though both describe the same
        // three bytes here.
        QTest::newRow("length with chunked")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n"
                                 "3\r\nabc\r\n0\r\n\r\n"}
            << false << "";
        // Two bytes that do not form valid UTF-8 make the whole text empty; no replacement
        // characters are put in. The request itself succeeds.
        QTest::newRow("ill-formed UTF-8")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\n\xC4\xE3"} << true << "";
        // The length counts bytes: two characters of three bytes each make 6.
        QTest::newRow("UTF-8 Chinese")
            << QList<QByteArray>{"HTTP/1.1 200 OK\r\nContent-Length: 6\r\n\r\n\xE4\xBD\xA0\xE5\xA5\xBD"} << true
            << QStringLiteral("你好");
    }
    void framing()
    {
        QFETCH(QList<QByteArray>, chunks);
        QFETCH(bool, succeeds);
        QFETCH(QString, text);
        // The peer closes the connection after the last chunk, which is what the rows about an
        // early close rely on.
        FakeService::Reply reply;
        reply.chunks = chunks;
        service->enqueue(reply);
        const std::optional<QString> result = channel->request(service->root() + "/f", ConnectionForm::OwnConnection);
        QCOMPARE(result.has_value(), succeeds);
        if (succeeds)
            QCOMPARE(*result, text);
    }

    void cookiesAreKeptAndSentBack()
    {
        // Five cookies for different fates: the odd case of Set-cookie and the older Set-Cookie2
        // are both accepted, while foreign names another domain and secret may travel only over an
        // encrypted connection. The next two requests show which of them come back.
        service->enqueue(FakeService::ok("1", false,
                                         "Set-Cookie: session=abc; Path=/\r\n"
                                         "Set-cookie: scoped=1; Path=/account\r\n"
                                         "Set-Cookie2: second=2\r\n"
                                         "Set-Cookie: foreign=x; Domain=other.example; Path=/\r\n"
                                         "Set-Cookie: secret=s; Path=/; Secure\r\n"));
        QVERIFY(channel->request(service->root() + "/softconn.aspx?a=1", ConnectionForm::OwnConnection));

        service->enqueue(FakeService::ok("2"));
        QVERIFY(channel->request(service->root() + "/softconn.aspx?a=2", ConnectionForm::OwnConnection));
        // scoped is missing because /softconn.aspx does not start with /account. second was set
        // without a path and gets the folder of the address that set it, here "/".
        QCOMPARE(headerOf(service->requests()[1], "Cookie"), QByteArray("session=abc; second=2"));

        service->enqueue(FakeService::ok("3"));
        QVERIFY(channel->request(service->root() + "/account/page", ConnectionForm::OwnConnection));
        const QByteArray cookie = headerOf(service->requests()[2], "Cookie");
        // Looks for the parts only, as the order of cookies is the subject of
        // cookiesWithLongerPathsComeFirst().
        QVERIFY2(cookie.contains("scoped=1") && cookie.contains("session=abc"), cookie.constData());
        QVERIFY(!cookie.contains("foreign") && !cookie.contains("secret"));
    }

    // A cookie goes with a request whose path starts with the cookie's path,
    // as plain text, not only at a "/".
    void cookiePathIsAPrefixOfTheRequestPath_data()
    {
        QTest::addColumn<QByteArray>("setAt");
        QTest::addColumn<QByteArray>("attributes");
        QTest::addColumn<QByteArray>("requestPath");
        QTest::addColumn<bool>("sent");
        QTest::newRow("prefix inside a segment")
            << QByteArray("/") << QByteArray("; Path=/acc") << QByteArray("/account") << true;
        // A browser would match /soft only up to a "/"; here the plain start of the text is
        // enough, so the cookie goes with /softconn.aspx.
        QTest::newRow("prefix of a file name")
            << QByteArray("/") << QByteArray("; Path=/soft") << QByteArray("/softconn.aspx?action=login") << true;
        QTest::newRow("same path") << QByteArray("/") << QByteArray("; Path=/account") << QByteArray("/account")
                                   << true;
        QTest::newRow("whole segment") << QByteArray("/") << QByteArray("; Path=/account")
                                       << QByteArray("/account/page") << true;
        QTest::newRow("root") << QByteArray("/x") << QByteArray("; Path=/") << QByteArray("/anything") << true;
        // The closing "/" counts as a character: "/account/" is longer than "/account" and cannot
        // be its start.
        QTest::newRow("longer than the request path")
            << QByteArray("/") << QByteArray("; Path=/account/") << QByteArray("/account") << false;
        QTest::newRow("other path") << QByteArray("/") << QByteArray("; Path=/other") << QByteArray("/account")
                                    << false;
        QTest::newRow("case differs") << QByteArray("/") << QByteArray("; Path=/Account") << QByteArray("/account")
                                      << false;
        // The query is cut off before the comparison. What is left is "/a", which does not start
        // with "/a?b".
        QTest::newRow("query is not path")
            << QByteArray("/") << QByteArray("; Path=/a?b") << QByteArray("/a?b") << false;
        QTest::newRow("default path: the folder set at")
            << QByteArray("/dir/set") << QByteArray() << QByteArray("/dir/other") << true;
        // The default path has to keep its closing "/". With "/dir" as the path, the plain text
        // comparison would let "/dirx/other" match.
        QTest::newRow("default path: not a sibling folder")
            << QByteArray("/dir/set") << QByteArray() << QByteArray("/dirx/other") << false;
    }
    void cookiePathIsAPrefixOfTheRequestPath()
    {
        QFETCH(QByteArray, setAt);
        QFETCH(QByteArray, attributes);
        QFETCH(QByteArray, requestPath);
        QFETCH(bool, sent);
        // The attributes bring their own leading "; ", so an empty value gives a plain
        // "Set-Cookie: c=1" and puts the default path to use.
        service->enqueue(FakeService::ok("1", false, "Set-Cookie: c=1" + attributes + "\r\n"));
        service->enqueue(FakeService::ok("2"));
        QVERIFY(channel->request(service->root() + QLatin1String(setAt), ConnectionForm::OwnConnection));
        QVERIFY(channel->request(service->root() + QLatin1String(requestPath), ConnectionForm::OwnConnection));
        QCOMPARE(headerOf(service->requests()[1], "Cookie"), sent ? QByteArray("c=1") : QByteArray());
    }

    // Several matching cookies: the longer path first, as browsers order them.
    void cookiesWithLongerPathsComeFirst()
    {
        // root is set before deep, yet deep has to be sent first. An order by arrival would
        // therefore fail.
        service->enqueue(FakeService::ok("1", false,
                                         "Set-Cookie: root=1; Path=/\r\nSet-Cookie: deep=2; Path=/acc\r\n"
                                         "Set-Cookie: other=3; Path=/b\r\n"));
        service->enqueue(FakeService::ok("2"));
        QVERIFY(channel->request(service->root() + "/", ConnectionForm::OwnConnection));
        QVERIFY(channel->request(service->root() + "/account", ConnectionForm::OwnConnection));
        QCOMPARE(headerOf(service->requests()[1], "Cookie"), QByteArray("deep=2; root=1"));
    }

    void cookieHeaderOnlyWhenCookiesMatch()
    {
        service->enqueue(FakeService::ok("1"));
        service->enqueue(FakeService::ok("2"));
        QVERIFY(channel->request(service->root() + "/a", ConnectionForm::OwnConnection));
        QVERIFY(channel->request(service->root() + "/b", ConnectionForm::OwnConnection));
        // Compared as a whole request, so even a Cookie line with nothing in it would be noticed.
        QCOMPARE(service->requests()[1], expectedRequest("/b", service->port()));
    }

    void expiredCookiesAreDropped()
    {
        service->enqueue(FakeService::ok("1", false, "Set-Cookie: a=1; Path=/\r\nSet-Cookie: b=2; Path=/\r\n"));
        // Same name and path as the first a, with a date in the past: it removes the stored
        // cookie. b is not named and stays.
        service->enqueue(
            FakeService::ok("2", false, "Set-Cookie: a=gone; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT\r\n"));
        service->enqueue(FakeService::ok("3"));
        for (const char* path : {"/1", "/2", "/3"})
            QVERIFY(channel->request(service->root() + QLatin1String(path), ConnectionForm::OwnConnection));
        QCOMPARE(headerOf(service->requests()[2], "Cookie"), QByteArray("b=2"));
    }

    void cookiesFromRedirectsAreTaken()
    {
        service->enqueue(
            FakeService::raw("HTTP/1.1 302 Found\r\nSet-Cookie: hop=1; Path=/\r\nLocation: /next\r\n"
                             "Content-Length: 0\r\n\r\n",
                             false));
        service->enqueue(FakeService::ok("done"));
        QVERIFY(channel->request(service->root() + "/start", ConnectionForm::OwnConnection));
        // The second request is the one for /next, so the cookie was stored before the redirect
        // was followed.
        QCOMPARE(headerOf(service->requests()[1], "Cookie"), QByteArray("hop=1"));
    }

    void refusedConnectionFails()
    {
        const QString root = QStringLiteral("http://127.0.0.1:%1").arg(refusingPort());
        QCOMPARE(channel->request(root + "/softconn.aspx?action=getlist", ConnectionForm::OwnConnection), std::nullopt);
        QCOMPARE(channel->request(root + "/softconn.aspx?action=login", ConnectionForm::ClientRule), std::nullopt);
        // A failed request has to clear the busy state, or the channel would turn down every later
        // request.
        QVERIFY(!channel->isBusy());
    }

    void unresolvableHostFails()
    {
        // Names under .invalid are reserved never to exist, so the lookup fails on a working
        // network as well.
        QCOMPARE(channel->request("http://no-such-host.invalid/x", ConnectionForm::OwnConnection), std::nullopt);
    }

    void neverAnsweringConnectUsesEachFormsTimeout()
    {
        BlackHole hole;
        // Each form must use its own time-out: with the other's (a long one)
        // the test would not finish.
        channel->setTimeouts({/*own*/ 150, /*client rule*/ 600000, /*reply*/ 600000});
        QCOMPARE(channel->request(hole.root() + "/x", ConnectionForm::OwnConnection), std::nullopt);
        channel->setTimeouts({/*own*/ 600000, /*client rule*/ 150, /*reply*/ 600000});
        QCOMPARE(channel->request(hole.root() + "/x", ConnectionForm::ClientRule), std::nullopt);
    }

    // The socket gives a connect attempt up on its own (Qt's limit, the
    // system's SYN retries) sooner than either connect time-out: the attempt
    // is made again until the channel's time-out has passed. A short
    // attempt limit stands in for the socket's own here.
    void connectTimeoutOutlastsTheSocketsOwnLimit_data()
    {
        QTest::addColumn<ConnectionForm>("form");
        QTest::newRow("own connection") << ConnectionForm::OwnConnection;
        QTest::newRow("client rule") << ConnectionForm::ClientRule;
    }
    // With 450 ms in total and 100 ms an attempt, four attempts end by about 400 ms and the fifth
    // is cut short by the total. The form not under test gets ten minutes, so using its limit by
    // mistake would stall the test.
    void connectTimeoutOutlastsTheSocketsOwnLimit()
    {
        QFETCH(ConnectionForm, form);
        BlackHole hole;
        ServiceChannel::Timeouts timeouts;
        const int timeoutMs = 450;
        timeouts.ownConnectMs = form == ConnectionForm::OwnConnection ? timeoutMs : 600000;
        timeouts.clientRuleConnectMs = form == ConnectionForm::ClientRule ? timeoutMs : 600000;
        timeouts.connectAttemptMs = 100;
        channel->setTimeouts(timeouts);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(channel->request(hole.root() + "/x", form), std::nullopt);
        // Only a lower bound: a channel that gave up with its first attempt would be back after
        // about 100 ms. A slow machine can only make the time longer.
        QVERIFY2(clock.elapsed() >= timeoutMs, QByteArray::number(clock.elapsed()).constData());
    }

    // A connect attempt that ended as the socket reports it, with Qt's
    // Chinese texts loaded as the program loads them: the system's connect
    // limit (a network error with Qt's own message for it) is still told from
    // an unreachable host, whose error code is the same.
    void gaveUpConnectingWithTranslations_data()
    {
        QTest::addColumn<QAbstractSocket::SocketError>("error");
        QTest::addColumn<QString>("engineMessage");  // Qt's socket engine's text, untranslated
        QTest::addColumn<bool>("gaveUp");
        QTest::newRow("system's limit") << QAbstractSocket::NetworkError << QStringLiteral("Connection timed out")
                                        << true;
        QTest::newRow("Qt's own limit") << QAbstractSocket::SocketTimeoutError << QStringLiteral("Connection timed out")
                                        << true;
        QTest::newRow("host unreachable")
            << QAbstractSocket::NetworkError << QStringLiteral("Host unreachable") << false;
        QTest::newRow("network unreachable")
            << QAbstractSocket::NetworkError << QStringLiteral("Network unreachable") << false;
        QTest::newRow("refused") << QAbstractSocket::ConnectionRefusedError << QStringLiteral("Connection refused")
                                 << false;
    }
    // NetworkError alone does not decide the answer: the message has to be compared, and in its
    // translated form.
    void gaveUpConnectingWithTranslations()
    {
        QFETCH(QAbstractSocket::SocketError, error);
        QFETCH(QString, engineMessage);
        QFETCH(bool, gaveUp);
        // Has to come before translate() below, which otherwise returns the English text
        // unchanged.
        QVERIFY(installQtTranslations());
        // The message as the engine makes it, in the translation in force.
        const QString message = QCoreApplication::translate("QNativeSocketEngine", engineMessage.toLatin1());
        // Makes sure that a translation is in force; with the English message the test would pass
        // without touching the case it is for.
        QVERIFY2(message != engineMessage, qPrintable(message));
        FailedSocket socket(error, message);
        QCOMPARE(gaveUpConnecting(socket), gaveUp);
    }

    // A refused connection is not tried again: it fails without waiting out
    // a time-out of ten minutes.
    void refusedConnectionIsNotTriedAgain()
    {
        const QString root = QStringLiteral("http://127.0.0.1:%1").arg(refusingPort());
        ServiceChannel::Timeouts timeouts;
        timeouts.ownConnectMs = timeouts.clientRuleConnectMs = 600000;
        // Short attempts as in the test above, so that a channel which wrongly retried would go
        // round until the ten minutes were over.
        timeouts.connectAttemptMs = 100;
        channel->setTimeouts(timeouts);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(channel->request(root + "/x", ConnectionForm::OwnConnection), std::nullopt);
        QCOMPARE(channel->request(root + "/x", ConnectionForm::ClientRule), std::nullopt);
        // Far below the ten minutes and far above what two refusals need, so the result does not
        // hang on the speed of the machine.
        QVERIFY2(clock.elapsed() < 60000, QByteArray::number(clock.elapsed()).constData());
    }

    void silentServerFailsAfterReplyTimeout()
    {
        FakeService::Reply silent;
        silent.silent = true;
        service->enqueue(silent);
        // The peer accepts the connection and then says nothing, so neither connect limit applies
        // and only the last value can end the wait.
        channel->setTimeouts({3000, 120000, /*reply*/ 150});
        QCOMPARE(channel->request(service->root() + "/x", ConnectionForm::OwnConnection), std::nullopt);
    }

    // The peer holds the first reply back. While request() waits for it, a timer makes a second
    // request, which has to fail at once; only then is the first reply released, and it must still
    // arrive whole.
    void secondRequestDuringWaitFailsAndFirstGoesOn()
    {
        FakeService::Reply held = FakeService::ok("first");
        held.hold = true;
        service->enqueue(held);
        // Two layers: the outer one tells whether the second request was made at all, the inner
        // one is its result.
        std::optional<std::optional<QString>> second;
        service->onRequest = [&](const QByteArray&) {
            // Put off to the event loop, so that the second request starts from the first one's
            // wait and not from inside the peer's handler.
            QTimer::singleShot(0, this, [&] {
                second = channel->request(service->root() + "/second", ConnectionForm::OwnConnection);
                service->release();
            });
        };
        const std::optional<QString> first =
            channel->request(service->root() + "/first", ConnectionForm::OwnConnection);
        QCOMPARE(first, std::optional<QString>("first"));
        QVERIFY(second.has_value());
        QCOMPARE(*second, std::nullopt);
        // The second request was turned down before anything was sent.
        QCOMPARE(service->requests().size(), 1);
    }

    void channelDestroyedDuringWaitIsSurvived()
    {
        FakeService::Reply held = FakeService::ok("never");
        held.hold = true;
        service->enqueue(held);
        // Destroys the channel while its own request() is still waiting further up the stack.
        // After the wait, request() must notice this and return without touching its members.
        service->onRequest = [&](const QByteArray&) { QTimer::singleShot(0, this, [&] { channel.reset(); }); };
        // A plain pointer for the call, as the unique_ptr is emptied during it. It dangles
        // afterwards and is not used again.
        ServiceChannel* raw = channel.get();
        QCOMPARE(raw->request(service->root() + "/x", ConnectionForm::OwnConnection), std::nullopt);
        // Shows that the timer did fire; without it, nullopt could have come from another failure.
        QVERIFY(!channel);
    }

    // The moment for work that needs no reply: once for each request that
    // goes out (a redirect's too), after its bytes and before its reply. A
    // request made then fails at once; a channel destroyed then ends its
    // request as one destroyed in the wait does.
    void requestSentComesBetweenRequestAndReply()
    {
        service->enqueue(FakeService::raw("HTTP/1.1 302 Found\r\nLocation: /next\r\nContent-Length: 0\r\n\r\n"));
        service->enqueue(FakeService::ok("final"));
        QList<qsizetype> readBySlot;  // the requests the service had read at each emit
        std::optional<std::optional<QString>> nested;
        connect(channel.get(), &ServiceChannel::requestSent, this, [&] {
            readBySlot.append(service->requests().size());
            if (!nested)
                nested = channel->request(service->root() + "/nested", ConnectionForm::OwnConnection);
        });
        QCOMPARE(channel->request(service->root() + "/first", ConnectionForm::OwnConnection),
                 std::optional<QString>("final"));
        QCOMPARE(readBySlot, (QList<qsizetype>{0, 1}));
        QVERIFY(nested.has_value());
        QCOMPARE(*nested, std::nullopt);
        QCOMPARE(service->requests().size(), 2);

        service->enqueue(FakeService::ok("never read"));
        connect(channel.get(), &ServiceChannel::requestSent, this, [&] { channel.reset(); });
        ServiceChannel* raw = channel.get();
        QCOMPARE(raw->request(service->root() + "/x", ConnectionForm::OwnConnection), std::nullopt);
        QVERIFY(!channel);
    }

private:
    // Both are null between tests: init() fills them and cleanup() empties them.
    std::unique_ptr<FakeService> service;
    std::unique_ptr<ServiceChannel> channel;
};

// Makes a QCoreApplication only: sockets and timers need its event loop, but nothing here needs a
// display.
QTEST_GUILESS_MAIN(ChannelTest)
#include "tst_channel.moc"
