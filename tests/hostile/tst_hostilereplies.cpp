// Hostile replies played through the real channel over loopback: each one
// either fails the request or gives exactly the reply text stated, within
// the channel's limits (64 KiB of headers, 1000 header lines, 16 MiB of body,
// the reply time-outs) and without ever waiting past them.
#include "channel/cookies.h"
#include "channel/servicechannel.h"
#include "tests/hostile/trickle.h"
#include "tests/support/fakeservice.h"

#include <QTest>

#ifdef _WIN32
#include <windows.h>
#include <psapi.h>
#else
#include <sys/resource.h>
#endif

#include <memory>
#include <optional>
#include <vector>

using namespace quorrin;

namespace {

// Short limits, so a reply that never ends fails quickly; the trickle cases
// shorten the whole-reply limit instead.
constexpr ServiceChannel::Timeouts kTimeouts{3000, 3000, /*reply idle*/ 500, /*whole reply*/ 20000};

// One row of the corpus: what the peer plays and what the request must give. The last two members
// have defaults, so a row with a lastTarget has to write out keepOpen as well.
struct HostileCase {
    const char* name;
    // One reply per request, in order. "{port}" stands for the peer's port,
    // "{refused}" for a port where nothing listens.
    QList<QByteArray> replies;
    // An empty text is not a failure: text("") means the request succeeded and its reply read as
    // nothing, as for a 204 or for malformed UTF-8.
    std::optional<QString> text;  // nullopt: the request must fail
    bool keepOpen = false;        // the peer never closes after the last reply
    // Compared as it stands on the request line, so already escaped: "/a b" is expected as
    // "/a%20b".
    QByteArray lastTarget = {};   // when set: the target of the last request sent
};

// Typed as the optional itself, since trickle_data() streams it into a column of that type, where
// a bare nullopt would not match.
const std::optional<QString> kFails = std::nullopt;

// The length is counted from the body, so the framing is right and a row built with this tests the
// body alone. A body with a NUL must come through literal(), as a plain string would end at the
// NUL.
QByteArray ok(const QByteArray& body)
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
}

// The location goes in unescaped, blanks and control bytes included. With a length of 0 the reply
// is complete without a close, and filling in "{port}" later cannot upset the framing.
QByteArray redirect(const QByteArray& location)
{
    return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nContent-Length: 0\r\n\r\n";
}

// Used to pass one limit at a time: 10 000 times "a:b" with its line end is 50 000 bytes, under
// the 64 KiB of headers, so it is the limit of 1000 lines that such a reply breaks.
QByteArray repeated(const QByteArray& piece, int times)
{
    QByteArray out;
    out.reserve(piece.size() * times);
    for (int i = 0; i < times; ++i)
        out += piece;
    return out;
}

// A literal with NUL bytes in it, whole.
template <size_t N>
QByteArray literal(const char (&bytes)[N])
{
    // N counts the NUL the compiler adds, hence N - 1: "a\0b" has N = 4 and gives 3 bytes. Without
    // the explicit length the array would stop at the first NUL inside.
    return QByteArray(bytes, N - 1);
}

QString text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

// The table is built on the first call and kept, so corpus_data() and corpus() see the same order
// and an index stands for the same case in both. References into it stay good for the whole run.
const std::vector<HostileCase>& cases()
{
    static const std::vector<HostileCase> table = [] {
        // Ends after the status line, so a row adds its own headers and the blank line; chunked
        // below already has the blank line, so what follows it is body.
        const QByteArray head = "HTTP/1.1 200 OK\r\n";
        const QByteArray chunked = head + "Transfer-Encoding: chunked\r\n\r\n";
        // Several numbers sit just past an edge. The 9-digit chunk size is 4294967296, which would
        // be 0 if cut to 32 bits; 16777217 is 16 MiB and one byte; the length of twenty nines does
        // not fit 64 bits. Rows also come in pairs: a body shorter than its length is read as
        // "abc" when the peer closes, but fails when the peer stays open. One bad UTF-8 sequence
        // empties the whole text, so "abc" with a cut-off character after it gives "" and not
        // "abc".
        std::vector<HostileCase> t = {
            // Chunk sizes.
            {"chunk size of 9 hex digits", {chunked + "100000000\r\nabc\r\n0\r\n\r\n"}, kFails},
            {"chunk size past the body limit", {chunked + "ffffffff\r\nabc\r\n0\r\n\r\n"}, kFails},
            {"chunk size of 16 hex digits", {chunked + "ffffffffffffffff\r\nabc\r\n0\r\n\r\n"}, kFails},
            {"negative chunk size", {chunked + "-1\r\nabc\r\n0\r\n\r\n"}, kFails},
            {"chunk size with 0x", {chunked + "0x3\r\nabc\r\n0\r\n\r\n"}, kFails},
            {"empty chunk size", {chunked + "\r\nabc\r\n0\r\n\r\n"}, kFails},
            {"chunk longer than its size", {chunked + "3\r\nabcd\r\n0\r\n\r\n"}, kFails},
            {"chunk extension and trailer",
             {chunked + "3;name=\"v\"\r\nabc\r\n0\r\nX-Trailer: 1\r\n\r\n"},
             text("abc")},
            // Content-Length.
            {"huge Content-Length", {head + "Content-Length: 99999999999999999999\r\n\r\nabc"}, kFails},
            {"Content-Length just past the body limit", {head + "Content-Length: 16777217\r\n\r\nabc"}, kFails},
            {"negative Content-Length", {head + "Content-Length: -1\r\n\r\nabc"}, kFails},
            {"Content-Length with a sign", {head + "Content-Length: +3\r\n\r\nabc"}, kFails},
            {"Content-Length in hex", {head + "Content-Length: 0x3\r\n\r\nabc"}, kFails},
            {"two differing Content-Length", {head + "Content-Length: 3\r\nContent-Length: 30\r\n\r\nabc"}, kFails},
            {"Content-Length list that differs", {head + "Content-Length: 3, 4\r\n\r\nabcd"}, kFails},
            {"two equal Content-Length", {head + "Content-Length: 3\r\nContent-Length: 3\r\n\r\nabc"}, text("abc")},
            {"Content-Length with chunked",
             {head + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
             kFails},
            {"chunked with Content-Length 0",
             {head + "Transfer-Encoding: chunked\r\nContent-Length: 0\r\n\r\n3\r\nabc\r\n0\r\n\r\n"},
             kFails},
            {"Content-Length longer than the body, closed", {head + "Content-Length: 10\r\n\r\nabc"}, text("abc")},
            // Line endings and stray bytes.
            {"bare LF line endings", {"HTTP/1.1 200 OK\nContent-Length: 3\n\nabc"}, text("abc")},
            {"CR without LF throughout", {"HTTP/1.1 200 OK\rContent-Length: 3\r\rabc"}, kFails},
            {"CR inside a header line", {head + "X-A: 1\rContent-Length: 99\r\nContent-Length: 3\r\n\r\nabc"}, kFails},
            {"CR inside the status line", {"HTTP/1.1 200 OK\rX\r\nContent-Length: 3\r\n\r\nabc"}, kFails},
            {"NUL in a header value", {head + literal("X-A: a\0b\r\nContent-Length: 3\r\n\r\nabc")}, kFails},
            {"NUL in a header name", {head + literal("X\0A: b\r\nContent-Length: 3\r\n\r\nabc")}, kFails},
            {"NUL in the reason", {literal("HTTP/1.1 200 O\0K\r\nContent-Length: 3\r\n\r\nabc")}, kFails},
            {"folded header line", {head + "X-A: 1\r\n folded\r\nContent-Length: 3\r\n\r\nabc"}, kFails},
            {"blank before the colon", {head + "Content-Length : 3\r\n\r\nabc"}, kFails},
            {"header line of 1 MiB", {head + "X-Big: " + QByteArray(1 << 20, 'x') + "\r\n\r\nabc"}, kFails},
            {"10 000 headers", {head + repeated("a:b\r\n", 10000) + "Content-Length: 3\r\n\r\nabc"}, kFails},
            {"10 000 Set-Cookie headers",
             {head + repeated("Set-Cookie: a=1\r\n", 10000) + "Content-Length: 3\r\n\r\nabc"},
             kFails},
            // Status lines.
            {"status line without reason", {"HTTP/1.1 200\r\nContent-Length: 3\r\n\r\nabc"}, text("abc")},
            {"HTTP/1.0 status line", {"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc"}, text("abc")},
            {"version 2", {"HTTP/2 200 OK\r\nContent-Length: 3\r\n\r\nabc"}, kFails},
            {"version 9.9", {"HTTP/9.9 200 OK\r\nContent-Length: 3\r\n\r\nabc"}, kFails},
            {"lower-case version", {"http/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"}, kFails},
            {"two-digit status", {"HTTP/1.1 20 OK\r\nContent-Length: 3\r\n\r\nabc"}, kFails},
            {"four-digit status", {"HTTP/1.1 2000 OK\r\nContent-Length: 3\r\n\r\nabc"}, kFails},
            {"status 099", {"HTTP/1.1 099 Low\r\nContent-Length: 3\r\n\r\nabc"}, kFails},
            {"not HTTP at all", {"ICY 200 OK\r\n\r\nabc"}, kFails},
            {"nothing, then closed", {""}, kFails},
            {"closed in the status line", {"HTTP/1.1 20"}, kFails},
            {"closed in the headers", {head + "Content-Length: 3\r\nX-A:"}, text("")},
            {"interim reply, then the reply", {"HTTP/1.1 100 Continue\r\n\r\n" + ok("abc")}, text("abc")},
            {"endless interim replies", {repeated("HTTP/1.1 100 Continue\r\n\r\n", 4000)}, kFails},
            {"404 with a body", {"HTTP/1.1 404 Not Found\r\nContent-Length: 3\r\n\r\nabc"}, kFails},
            {"999 status", {"HTTP/1.1 999 Odd\r\nContent-Length: 3\r\n\r\nabc"}, kFails},
            {"204 with a body", {"HTTP/1.1 204 No Content\r\n\r\nabc"}, text("")},
            // Replies that never end.
            {"body shorter than Content-Length, never closed", {head + "Content-Length: 100\r\n\r\nabc"}, kFails, true},
            {"chunked without a last chunk, never closed", {chunked + "3\r\nabc\r\n"}, kFails, true},
            {"body until close, never closed", {head + "\r\nabc"}, kFails, true},
            {"headers that never end", {head + "X-A: 1\r\n"}, kFails, true},
            {"no reply, never closed", {""}, kFails, true},
            {"body past the limit, never closed", {head + "\r\n" + QByteArray(17 << 20, 'x')}, kFails, true},
            // Redirects.
            {"redirect loop", QList<QByteArray>(ServiceChannel::kMaxRequests, redirect("/r")), text("")},
            {"Location file:", {redirect("file:///etc/passwd")}, kFails},
            {"Location javascript:", {redirect("javascript:alert(1)")}, kFails},
            {"Location https:", {redirect("https://127.0.0.1:{port}/r")}, kFails},
            // The empty reference is the current address: asked for again.
            {"Location empty",
             {redirect(""), ok("abc")},
             text("abc"),
             false,
             "/softconn.aspx?action=getlist&code=1&page=1"},
            {"Location with credentials", {redirect("http://user:pw@127.0.0.1:{port}/r")}, kFails},
            {"Location with a bad port", {redirect("http://127.0.0.1:99999/r")}, kFails},
            {"Location where nothing listens", {redirect("http://127.0.0.1:{refused}/r")}, kFails},
            {"Location with blanks and controls",
             {redirect("/a b\tc\x01"), ok("abc")},
             text("abc"),
             false,
             "/a%20b%09c%01"},
            {"Location scheme-relative",
             {redirect("//127.0.0.1:{port}/next?x=1"), ok("abc")},
             text("abc"),
             false,
             "/next?x=1"},
            {"Location with a fragment", {redirect("/next#frag"), ok("abc")}, text("abc"), false, "/next"},
            // Reply texts.
            {"overlong UTF-8", {ok("\xC0\xAF")}, text("")},
            {"overlong three-byte UTF-8", {ok("a\xE0\x80\xAF")}, text("")},
            {"UTF-8 surrogate", {ok("\xED\xA0\x80")}, text("")},
            {"UTF-8 past U+10FFFF", {ok("\xF4\x90\x80\x80")}, text("")},
            {"UTF-8 cut off at the end", {ok("abc\xE4\xB8")}, text("")},
            {"lone continuation byte", {ok("a\x80")}, text("")},
            {"GBK bytes", {ok("\xC4\xE3")}, text("")},
            {"well-formed Chinese", {ok("\xE4\xBD\xA0\xE5\xA5\xBD,1|2")}, text("你好,1|2")},
            {"NUL in the body", {ok(literal("a\0b"))}, QString::fromUtf8("a\0b", 3)},
            {"markup in the body", {ok("<b>bold</b>")}, text("<b>bold</b>")},
        };
        // Exactly the body limit, 16777216 bytes, made of the characters that separate fields in
        // the service's replies. The same size is tried under each way of ending a body: a length,
        // chunks, and the close.
        const QByteArray commas(16 << 20, ',');
        const QByteArray bars(16 << 20, '|');
        t.push_back({"16 MiB of commas", {ok(commas)}, QString::fromLatin1(commas)});
        // One single chunk; its size in hex is 1000000.
        t.push_back({"16 MiB of bars, chunked",
                     {chunked + QByteArray::number(bars.size(), 16) + "\r\n" + bars + "\r\n0\r\n\r\n"},
                     QString::fromLatin1(bars)});
        t.push_back({"16 MiB of bars, until close", {head + "\r\n" + bars}, QString::fromLatin1(bars)});
        // One byte over the limit, so it must fail where the row before it is read whole.
        t.push_back({"16 MiB and one bar", {head + "\r\n" + bars + "|"}, kFails});
        return t;
    }();
    return table;
}

// Gives the value of the first Cookie line in a raw request. Splitting at line feeds leaves a
// carriage return on each line, which trimmed() takes off; 8 is the length of "Cookie: ". The
// match is case-sensitive, so it depends on the channel writing the name just so.
QByteArray cookieOf(const QByteArray& request)
{
    for (const QByteArray& line : request.split('\n'))
        if (line.startsWith("Cookie: "))
            return line.mid(8).trimmed();
    // No such line gives an empty array, which compares equal to the empty sentBack of the rows
    // whose cookie must not return.
    return {};
}

// The peak of the whole test process, with the 16 MiB bodies and expected texts of the table in
// it, not of the channel alone.
long peakMemoryMiB()
{
#ifdef _WIN32
    // Zeroed first, so that a failed call reports 0 and not a stray number.
    PROCESS_MEMORY_COUNTERS counters{};
    K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters);
    return static_cast<long>(counters.PeakWorkingSetSize / (1024 * 1024));
#else
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    // Linux gives ru_maxrss in KiB, so one division makes MiB; the Windows figure above is in
    // bytes and needs two.
    return usage.ru_maxrss / 1024;
#endif
}

}  // namespace

// Each test makes its own channel and peer, so no cookie or connection passes from one row to the
// next. Only the two counters live across tests: corpus() and trickle() raise them and
// cleanupTestCase() prints them.
class HostileRepliesTest final : public QObject {
    Q_OBJECT

    int played_ = 0;
    int refused_ = 0;

private slots:
    void corpus_data()
    {
        QTest::addColumn<int>("index");
        // A row carries only the index; corpus() fetches the case itself from the table.
        for (size_t i = 0; i < cases().size(); ++i)
            QTest::newRow(cases()[i].name) << static_cast<int>(i);
    }

    // Queues the replies of one case, sends one request through a fresh channel, then checks the
    // outcome, the number of requests and the last target. Redirects are followed inside that one
    // call, so a case with two replies still has one request() here.
    void corpus()
    {
        QFETCH(int, index);
        const HostileCase& c = cases()[static_cast<size_t>(index)];
        FakeService service;
        const QByteArray refused = QByteArray::number(refusingPort());
        for (qsizetype i = 0; i < c.replies.size(); ++i) {
            QByteArray bytes = c.replies[i];
            // The peer's port is known only once the service exists, so the table holds marks and
            // they are filled in here, in a copy.
            bytes.replace("{port}", QByteArray::number(service.port())).replace("{refused}", refused);
            const bool last = i + 1 == c.replies.size();
            // Only the last reply may leave the connection open; the ones before it are queued
            // with the flag true whatever the case says.
            service.enqueue(FakeService::raw(bytes, !(last && c.keepOpen)));
        }
        ServiceChannel channel;
        channel.setTimeouts(kTimeouts);
        // The row "Location empty" expects this same path and query as its last target, so the two
        // must be changed together.
        const std::optional<QString> reply =
            channel.request(service.root() + QStringLiteral("/softconn.aspx?action=getlist&code=1&page=1"),
                            ConnectionForm::OwnConnection);
        // Counted before the checks, so a row that fails them is still in the totals.
        ++played_;
        if (!reply)
            ++refused_;
        // This must come first: it returns on a mismatch, so below a case with a text is sure to
        // have a reply to dereference.
        QCOMPARE(reply.has_value(), c.text.has_value());
        // Compared with == and shown cut to 80 characters, since some texts are 16 million
        // characters long.
        if (c.text)
            QVERIFY2(*reply == *c.text, qPrintable(reply->left(80)));
        // More requests than replies means something was followed or asked again that should not
        // have been. The redirect with credentials points back at this peer with one reply queued,
        // so following it would make 2 against 1.
        QVERIFY(service.requests().size() <= c.replies.size());
        // Only cases that must succeed set a target, so at least one request is there for last().
        if (!c.lastTarget.isEmpty())
            QCOMPARE(targetOf(service.requests().last()), c.lastTarget);
        // Holds after a failure as well as after a reply: the channel must be ready for another
        // request either way.
        QVERIFY(!channel.isBusy());
    }

    // A reply a byte at a time: a short one is read whole; one that would go
    // on for ever fails once the whole-reply limit has passed, although data
    // keeps arriving well within the idle time-out.
    void trickle_data()
    {
        QTest::addColumn<QByteArray>("head");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("endless");
        QTest::addColumn<std::optional<QString>>("expected");
        // 38 bytes of head and 8 of body at 2 ms each take about 92 ms, far inside the 20 s
        // allowed for this row.
        QTest::newRow("short reply") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 8\r\n\r\n")
                                     << QByteArray("trickled") << false
                                     << std::optional<QString>(QStringLiteral("trickled"));
        // At 2 ms a byte the promised 1048576 bytes would need some 35 minutes, so only the time
        // limit can end the request.
        QTest::newRow("reply that never ends")
            << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 1048576\r\n\r\n") << QByteArray("a") << true << kFails;
        // The head stops inside a header value, so the endless "a" bytes lengthen that header and
        // the blank line never comes. In 600 ms about 300 bytes arrive, far too few for the 64 KiB
        // limit to be what ends it.
        QTest::newRow("headers that never end")
            << QByteArray("HTTP/1.1 200 OK\r\nX-Slow: ") << QByteArray("a") << true << kFails;
    }

    // The peer's timer runs on this same thread, so its bytes flow only because request() lets
    // events run while it waits.
    void trickle()
    {
        QFETCH(QByteArray, head);
        QFETCH(QByteArray, body);
        QFETCH(bool, endless);
        QFETCH(std::optional<QString>, expected);
        TricklePeer peer(head, body, /*interval*/ 2, endless);
        ServiceChannel channel;
        ServiceChannel::Timeouts timeouts = kTimeouts;
        // Ten times the usual idle limit, so that a pause on a busy machine cannot fail the
        // request; in the endless rows that leaves the whole-reply limit as the one under test.
        timeouts.replyIdleMs = 5000;
        timeouts.replyTotalMs = endless ? 600 : 20000;
        channel.setTimeouts(timeouts);
        const std::optional<QString> reply = channel.request(
            QStringLiteral("http://127.0.0.1:%1/softconn.aspx?action=gettxlist&code=1").arg(peer.port()),
            ConnectionForm::OwnConnection);
        ++played_;
        if (!reply)
            ++refused_;
        // Two empty optionals compare equal, so this one check covers both the failure and the
        // text.
        QCOMPARE(reply, expected);
    }

    // Cookies a reply sets, and the Cookie header of the request after it.
    void cookies_data()
    {
        QTest::addColumn<QByteArray>("setCookies");
        QTest::addColumn<QByteArray>("sentBack");
        QTest::newRow("another domain") << QByteArray("Set-Cookie: a=1; Domain=evil.example; Path=/\r\n")
                                        << QByteArray();
        QTest::newRow("a parent of the address")
            << QByteArray("Set-Cookie: a=1; Domain=0.0.1; Path=/\r\n") << QByteArray();
        QTest::newRow("a top-level domain") << QByteArray("Set-Cookie: a=1; Domain=.com; Path=/\r\n") << QByteArray();
        QTest::newRow("another path") << QByteArray("Set-Cookie: a=1; Path=/other\r\n") << QByteArray();
        // Resolved, this path would be "/" and would match; it has to be compared as written.
        QTest::newRow("path climbing up") << QByteArray("Set-Cookie: a=1; Path=/other/../\r\n") << QByteArray();
        // Unescaped, this would be the very path of the request, so the row shows that the escape
        // is not undone before comparing.
        QTest::newRow("escaped path") << QByteArray("Set-Cookie: a=1; Path=/%73oftconn.aspx\r\n") << QByteArray();
        // The cookie may go only over https, and the peer is plain http.
        QTest::newRow("secure") << QByteArray("Set-Cookie: a=1; Path=/; Secure\r\n") << QByteArray();
        QTest::newRow("already expired") << QByteArray(
                                                "Set-Cookie: a=1; Path=/; Expires=Thu, 01 Jan 1970 00:00:01 GMT\r\n")
                                         << QByteArray();
        QTest::newRow("negative Max-Age") << QByteArray("Set-Cookie: a=1; Path=/; Max-Age=-5\r\n") << QByteArray();
        // The counterpart of the refused rows: domain and path both match exactly, so the cookie
        // has to come back. Without it a channel that dropped every cookie would pass all the rows
        // above.
        QTest::newRow("this host, its path")
            << QByteArray("Set-Cookie: a=1; Domain=127.0.0.1; Path=/softconn.aspx\r\n") << QByteArray("a=1");
        QTest::newRow("no name") << QByteArray("Set-Cookie: =1; Path=/\r\n") << QByteArray();
        // The value ends at the first ";", quotes or not: nothing after it
        // can pass for an attribute or another cookie.
        QTest::newRow("semicolon inside quotes")
            << QByteArray("Set-Cookie: a=\"x;y=2\"; Path=/\r\n") << QByteArray("a=\"x");
        // A control byte that cannot break the line is sent back unchanged, unlike those in
        // cookieStoreKeepsNoLineBreaks().
        QTest::newRow("control bytes in the value")
            << QByteArray("Set-Cookie: a=x\x01y; Path=/\r\n") << QByteArray("a=x\x01y");
    }

    void cookies()
    {
        QFETCH(QByteArray, setCookies);
        QFETCH(QByteArray, sentBack);
        FakeService service;
        service.enqueue(FakeService::ok("1", false, setCookies));
        service.enqueue(FakeService::ok("2"));
        // The same channel sends both requests, as it is the channel that carries the cookie from
        // the first reply to the second request.
        ServiceChannel channel;
        channel.setTimeouts(kTimeouts);
        const QString address = service.root() + QStringLiteral("/softconn.aspx?action=getlist&code=1&page=1");
        QVERIFY(channel.request(address, ConnectionForm::OwnConnection));
        QVERIFY(channel.request(address, ConnectionForm::OwnConnection));
        // Makes sure that the second request exists before it is indexed below.
        QCOMPARE(service.requests().size(), 2);
        const QByteArray cookie = cookieOf(service.requests()[1]);
        QCOMPARE(cookie, sentBack);
        QVERIFY(!cookie.contains('\r') && !cookie.contains('\n'));
    }

    // A cookie whose name or value would break its line in the Cookie header
    // is not kept, whatever let it through.
    void cookieStoreKeepsNoLineBreaks()
    {
        // The store is fed directly, because the channel refuses a reply with a stray CR or NUL in
        // its headers and such values would never reach it that way.
        CookieStore store;
        const HttpAddress address = *HttpAddress::parse("http://127.0.0.1:8088/softconn.aspx?action=getlist");
        // The CR in the first value and the NUL in the third name cost those cookies their place.
        // The second is cut at its line feed: "c=d" is kept, and the rest, having no "=", adds
        // nothing. The length 5 keeps the bytes after the NUL.
        store.takeFrom({{"Set-Cookie", "a=b\rX-Injected: 1"},
                        {"Set-Cookie", "c=d\nX-Injected: 2"},
                        {"Set-Cookie", QByteArray("e\0f=g", 5)},
                        {"Set-Cookie", "kept=1"}},
                       address);
        // A line feed parts two cookies, as in a header that lists several.
        QCOMPARE(store.headerFor(address), QByteArray("c=d; kept=1"));
    }

    // Replies that set hundreds of distinct cookies each: the store stays
    // capped and the Cookie header of later requests with it.
    void manyCookiesStayBounded()
    {
        FakeService service;
        constexpr int kReplies = 5;
        // Under the 1000 header lines a reply may have, and at most 29 bytes a line makes about 26
        // KB, under 64 KiB. So every reply is accepted and it is the store's own cap that is
        // tested.
        constexpr int kPerReply = 900;
        for (int r = 0; r < kReplies; ++r) {
            QByteArray headers;
            // The numbers run on from reply to reply, c0 to c4499, so no cookie replaces an
            // earlier one.
            for (int i = 0; i < kPerReply; ++i)
                headers += "Set-Cookie: c" + QByteArray::number(r * kPerReply + i) + "=1; Path=/\r\n";
            service.enqueue(FakeService::ok("x", false, headers));
        }
        service.enqueue(FakeService::ok("last"));
        ServiceChannel channel;
        channel.setTimeouts(kTimeouts);
        const QString address = service.root() + QStringLiteral("/softconn.aspx?action=getlist&code=1&page=1");
        // One round more than kReplies: the sixth request takes the plain last reply and is the
        // first to be sent after all five sets of cookies.
        for (int r = 0; r <= kReplies; ++r)
            QVERIFY(channel.request(address, ConnectionForm::OwnConnection));
        const QByteArray cookie = cookieOf(service.requests().last());
        // Cookies are joined by "; ", so there is one more of them than separators.
        const qsizetype sent = cookie.count("; ") + 1;
        qInfo("cookies set: %d, cookies sent back: %lld", kReplies * kPerReply, static_cast<long long>(sent));
        QVERIFY(sent <= 1000);
    }

    // Qt Test runs this once after the last test, when both counters are final.
    void cleanupTestCase()
    {
        qInfo("hostile replies played: %d (refused %d, read %d); peak memory %ld MiB", played_, refused_,
              played_ - refused_, peakMemoryMiB());
    }
};

// Needs only a core application: its event loop drives the sockets and timers, and no display is
// required.
QTEST_GUILESS_MAIN(HostileRepliesTest)
#include "tst_hostilereplies.moc"
