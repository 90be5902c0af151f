// The channel's request against libcurl on the same loopback server, a
// refused connection, and a connection that never answers.
#include "bench/figures.h"
#include "bench/loopserver.h"
#include "channel/servicechannel.h"
#include "tests/support/fakeservice.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <map>
#include <memory>

using namespace quorrin;

namespace {

// A getshopinfo reply as the reference service gives it.
const std::string kReply = "纯棉短袖T恤 男款,http://127.0.0.1:8088/go?item=10001&code=482913650271,12.50,5,0.63";
// Path and query only: the server's root goes in front, so the channel and libcurl ask for the
// very same address.
const std::string kTarget =
    "/softconn.aspx?action=getshopinfo&urlstr=http://item.taobao.com/item.htm?id=10001&code=482913650271";

// Set once in main, before any benchmark reads it; it cuts the rounds and the time-outs down to a
// quick trial.
bool smoke = false;
// Once set it stays set and makes the exit code 1. A missing or unexpected reply sets it, a figure
// that misses its target does not.
bool failed = false;
std::unique_ptr<LoopServer> server;
std::map<std::string, std::vector<double>> samples;  // milliseconds per request, of each benchmark's last run

using Clock = std::chrono::steady_clock;
// A double keeps the fraction: 250 microseconds come out as 0.25. The steady clock does not jump
// when the system time is changed.
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// SkipWithError does not leave the benchmark function by itself, so callers return straight after
// this.
void fail(benchmark::State& state, const char* why)
{
    failed = true;
    state.SkipWithError(why);
}

// Times the channel alone. The requests before the loop are neither timed nor checked; they keep
// first-use costs out of the samples.
void channelRequest(benchmark::State& state)
{
    ServiceChannel channel;
    const QString address = QString::fromStdString(server->root() + kTarget);
    const QString expected = QString::fromStdString(kReply);
    for (int i = 0; i < (smoke ? 2 : 200); ++i)
        channel.request(address, ConnectionForm::OwnConnection);
    std::vector<double>& times = samples["channel"];
    // The library may call this function several times with different iteration counts; clearing
    // keeps the last call's times only.
    times.clear();
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::optional<QString> reply = channel.request(address, ConnectionForm::OwnConnection);
        times.push_back(msSince(start));
        // An empty optional differs from every string, so a failed request ends the benchmark just
        // as a wrong reply does.
        if (reply != expected)
            return fail(state, "the channel's reply is not the server's");
    }
}

// libcurl's write callback. A body may arrive in several pieces, so each is appended; returning a
// count other than the bytes given would make libcurl abort the transfer.
size_t collect(char* data, size_t size, size_t count, void* into)
{
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

// libcurl making the same GET as the channel, with the channel's own headers
// and a new connection each time as the channel's own-connection form does.
class CurlGet {
public:
    // One handle serves every request of the object. libcurl keeps pointers to the header list and
    // to body_, not copies, so both must live as long as the transfers.
    explicit CurlGet(const std::string& url) : url_(url), curl_(curl_easy_init())
    {
        headers_ = curl_slist_append(headers_, "Content-Type: application/x-www-form-urlencoded");
        headers_ = curl_slist_append(headers_, "Accept: text/html, */*");
        headers_ = curl_slist_append(headers_, "User-Agent: Mozilla/3.0 (compatible; Indy Library)");
        curl_easy_setopt(curl_, CURLOPT_URL, url_.c_str());
        curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
        // An empty proxy name turns proxies off, even one set in the environment, so the request
        // goes straight to the loopback server.
        curl_easy_setopt(curl_, CURLOPT_PROXY, "");
        curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
        // The first option refuses a connection kept from before, the second closes this one after
        // use; together they make each get() pay for its own connect.
        curl_easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L);
        curl_easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
        curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, collect);
        curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
    }
    ~CurlGet()
    {
        curl_slist_free_all(headers_);
        curl_easy_cleanup(curl_);
    }
    CurlGet(const CurlGet&) = delete;
    CurlGet& operator=(const CurlGet&) = delete;

    // True when the reply is the server's.
    bool get()
    {
        // Without this the callback would add the second reply to the first, and the comparison
        // would fail.
        body_.clear();
        return curl_easy_perform(curl_) == CURLE_OK && body_ == kReply;
    }

private:
    std::string url_;
    CURL* curl_;
    curl_slist* headers_ = nullptr;
    std::string body_;
};

// The counterpart of channelRequest, with the same warm-up count. One CurlGet serves the whole
// call, as one channel does there, so neither side's times include setting up its client.
void curlRequest(benchmark::State& state)
{
    CurlGet curl(server->root() + kTarget);
    for (int i = 0; i < (smoke ? 2 : 200); ++i)
        curl.get();
    std::vector<double>& times = samples["curl"];
    times.clear();
    for (auto _ : state) {
        const auto start = Clock::now();
        const bool same = curl.get();
        times.push_back(msSince(start));
        if (!same)
            return fail(state, "curl's reply is not the server's");
    }
}

// The figure: the channel's request and libcurl's in turns, so that both see
// the same machine (a loaded machine drifts over the seconds a block of one
// of them takes). Which goes first alternates.
void requestsInTurns(int pairs)
{
    ServiceChannel channel;
    CurlGet curl(server->root() + kTarget);
    const QString address = QString::fromStdString(server->root() + kTarget);
    const QString expected = QString::fromStdString(kReply);
    std::vector<double>& channelTimes = samples["channel in turns"];
    std::vector<double>& curlTimes = samples["curl in turns"];
    auto timeChannel = [&] {
        const auto start = Clock::now();
        const std::optional<QString> reply = channel.request(address, ConnectionForm::OwnConnection);
        channelTimes.push_back(msSince(start));
        return reply == expected;
    };
    auto timeCurl = [&] {
        const auto start = Clock::now();
        const bool same = curl.get();
        curlTimes.push_back(msSince(start));
        return same;
    };
    // An untimed warm-up of a tenth of the pairs: 400 for 4000, and none for the smoke run's 4,
    // since 4 / 10 is 0 in integers.
    for (int i = 0; i < pairs / 10; ++i) {
        channel.request(address, ConnectionForm::OwnConnection);
        curl.get();
    }
    for (int i = 0; i < pairs; ++i) {
        // Even rounds start with libcurl, odd ones with the channel. A wrong first reply skips the
        // second request, but it also ends the run, so after a full run both lists have the same
        // length.
        const bool same = i % 2 ? timeChannel() && timeCurl() : timeCurl() && timeChannel();
        if (!same) {
            std::fprintf(stderr, "bench_channel: a reply in turns is not the server's\n");
            failed = true;
            return;
        }
    }
}

// The result is turned round here: an empty optional is the expected outcome, and a reply is the
// failure.
void refusedRequest(benchmark::State& state)
{
    ServiceChannel channel;
    const QString address =
        QStringLiteral("http://127.0.0.1:%1/softconn.aspx?action=getlist&code=1&page=1").arg(refusingPort());
    std::vector<double>& times = samples["refused"];
    times.clear();
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::optional<QString> reply = channel.request(address, ConnectionForm::OwnConnection);
        times.push_back(msSince(start));
        if (reply)
            return fail(state, "a refused connection gave a reply");
    }
}

// Each attempt waits for the whole connect time-out, so only a few are made.
// The client rule's 120 s outlasts the socket's own connect limit (Qt's, the
// system's SYN retries), which the channel must not stop at.
std::vector<double> neverAnswering(int attempts, int timeoutMs, ConnectionForm form)
{
    BlackHole hole;
    ServiceChannel channel;
    ServiceChannel::Timeouts timeouts;
    // Both limits get the same value, so timeoutMs holds whichever of the two forms is asked for.
    timeouts.ownConnectMs = timeoutMs;
    timeouts.clientRuleConnectMs = timeoutMs;
    channel.setTimeouts(timeouts);
    const QString address = hole.root() + QStringLiteral("/softconn.aspx?action=getlist&code=1&page=1");
    std::vector<double> times;
    for (int i = 0; i < attempts; ++i) {
        const auto start = Clock::now();
        if (channel.request(address, form)) {
            std::fprintf(stderr, "bench_channel: a connection that never answers gave a reply\n");
            failed = true;
        }
        // Recorded even after an unexpected reply, so one attempt or more gives a list that is not
        // empty, as printNeverAnswering needs.
        times.push_back(msSince(start));
    }
    return times;
}

}  // namespace

int main(int argc, char* argv[])
{
    smoke = takeFlag(argc, argv, "--smoke");
    // Only the request figure, for a second run under another event
    // dispatcher (scripts/bench runs it with QT_NO_GLIB=1).
    const bool requestOnly = takeFlag(argc, argv, "--request-only");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    server = std::make_unique<LoopServer>(kReply);

    // Real time is used because a request spends much of its time waiting on sockets, which CPU
    // time would leave out.
    benchmark::RegisterBenchmark("channel_request_own_connection", channelRequest)->UseRealTime();
    benchmark::RegisterBenchmark("curl_request_new_connection", curlRequest)->UseRealTime();
    benchmark::RegisterBenchmark("channel_refused_connection", refusedRequest)->UseRealTime();
    if (!requestOnly)
        benchmark::RunSpecifiedBenchmarks();
    requestsInTurns(smoke ? 4 : 4000);

    const int ownMs = smoke ? 200 : ServiceChannel::Timeouts().ownConnectMs;
    const int clientRuleMs = smoke ? 200 : ServiceChannel::Timeouts().clientRuleConnectMs;
    std::vector<double> hole, clientRuleHole;
    if (!requestOnly) {
        hole = neverAnswering(smoke ? 1 : 3, ownMs, ConnectionForm::OwnConnection);
        clientRuleHole = neverAnswering(1, clientRuleMs, ConnectionForm::ClientRule);
    }
    server.reset();
    curl_global_cleanup();
    benchmark::Shutdown();

    // The event loop's dispatcher is named: the channel's waits run on it.
    const std::string dispatcher = QAbstractEventDispatcher::instance()->metaObject()->className();
    const double channelMs = median(samples["channel in turns"]), curlMs = median(samples["curl in turns"]);
    printFigure("one request, own connection, in turns with libcurl (median; " + dispatcher + ")", formatMs(channelMs),
                "libcurl " + formatMs(curlMs), channelMs / curlMs, "<= 1.1", channelMs <= 1.1 * curlMs);
    // A request-only run must end here: its never-answering lists are empty, and the lambda below
    // dereferences their shortest and longest times.
    if (requestOnly)
        return failed ? 1 : 0;
    const double refusedMs = median(samples["refused"]);
    printFigure("refused connection until the failure (median)", formatMs(refusedMs), "target 5 ms", refusedMs / 5,
                "<= 1 (5 ms)", refusedMs <= 5);
    auto printNeverAnswering = [](const std::string& what, const std::vector<double>& times, int timeoutMs) {
        const auto [shortest, longest] = std::minmax_element(times.begin(), times.end());
        // Giving up early counts as a miss just as being late does. With a time-out of 200 ms,
        // times from 200 to 250 ms meet the target, while 199 or 251 misses it.
        const bool within = *shortest >= timeoutMs && *longest <= timeoutMs + 50;
        printFigure("never-answering connection until the failure, " + what + " (" + std::to_string(times.size()) +
                        (times.size() == 1 ? " try)" : " tries)"),
                    formatMs(*shortest) + " to " + formatMs(*longest), "time-out " + std::to_string(timeoutMs) + " ms",
                    *longest / timeoutMs, "within time-out + 50 ms", within);
    };
    printNeverAnswering("own connection", hole, ownMs);
    printNeverAnswering("client rule", clientRuleHole, clientRuleMs);
    return failed ? 1 : 0;
}
