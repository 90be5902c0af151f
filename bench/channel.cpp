// The channel's request against libcurl on the same loopback server, a
// refused connection, and a connection that never answers.
#include "bench/figures.h"
#include "bench/loopserver.h"
#include "service/servicechannel.h"
#include "tests/support/fakeservice.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <map>
#include <memory>

namespace {

// A getshopinfo reply as the reference service gives it.
const std::string kReply = "纯棉短袖T恤 男款,http://127.0.0.1:8088/go?item=10001&code=482913650271,12.50,5,0.63";
const std::string kTarget =
    "/softconn.aspx?action=getshopinfo&urlstr=http://item.taobao.com/item.htm?id=10001&code=482913650271";

bool smoke = false;
bool failed = false;
std::unique_ptr<LoopServer> server;
std::map<std::string, std::vector<double>> samples;  // milliseconds per request, of each benchmark's last run

using Clock = std::chrono::steady_clock;
double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void fail(benchmark::State& state, const char* why)
{
    failed = true;
    state.SkipWithError(why);
}

void channelRequest(benchmark::State& state)
{
    ServiceChannel channel;
    const QString address = QString::fromStdString(server->root() + kTarget);
    const QString expected = QString::fromStdString(kReply);
    for (int i = 0; i < (smoke ? 2 : 200); ++i)
        channel.request(address, ConnectionForm::OwnConnection);
    std::vector<double>& times = samples["channel"];
    times.clear();
    for (auto _ : state) {
        const auto start = Clock::now();
        const std::optional<QString> reply = channel.request(address, ConnectionForm::OwnConnection);
        times.push_back(msSince(start));
        if (reply != expected)
            return fail(state, "the channel's reply is not the server's");
    }
}

size_t collect(char* data, size_t size, size_t count, void* into)
{
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

void curlRequest(benchmark::State& state)
{
    CURL* curl = curl_easy_init();
    const std::string url = server->root() + kTarget;
    std::string body;
    // The channel's own headers, and a new connection each time as the
    // channel's own-connection form makes them.
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/x-www-form-urlencoded");
    headers = curl_slist_append(headers, "Accept: text/html, */*");
    headers = curl_slist_append(headers, "User-Agent: Mozilla/3.0 (compatible; Indy Library)");
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
    for (int i = 0; i < (smoke ? 2 : 200); ++i) {
        body.clear();
        curl_easy_perform(curl);
    }
    std::vector<double>& times = samples["curl"];
    times.clear();
    for (auto _ : state) {
        body.clear();
        const auto start = Clock::now();
        const CURLcode result = curl_easy_perform(curl);
        times.push_back(msSince(start));
        if (result != CURLE_OK || body != kReply) {
            fail(state, "curl's reply is not the server's");
            break;
        }
    }
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
}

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
std::vector<double> neverAnswering(int attempts, int timeoutMs)
{
    BlackHole hole;
    ServiceChannel channel;
    ServiceChannel::Timeouts timeouts;
    timeouts.ownConnectMs = timeoutMs;
    channel.setTimeouts(timeouts);
    const QString address = hole.root() + QStringLiteral("/softconn.aspx?action=getlist&code=1&page=1");
    std::vector<double> times;
    for (int i = 0; i < attempts; ++i) {
        const auto start = Clock::now();
        if (channel.request(address, ConnectionForm::OwnConnection)) {
            std::fprintf(stderr, "bench_channel: a connection that never answers gave a reply\n");
            failed = true;
        }
        times.push_back(msSince(start));
    }
    return times;
}

}  // namespace

int main(int argc, char* argv[])
{
    smoke = takeSmokeFlag(argc, argv);
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    server = std::make_unique<LoopServer>(kReply);

    benchmark::RegisterBenchmark("channel_request_own_connection", channelRequest)->UseRealTime();
    benchmark::RegisterBenchmark("curl_request_new_connection", curlRequest)->UseRealTime();
    benchmark::RegisterBenchmark("channel_refused_connection", refusedRequest)->UseRealTime();
    benchmark::RunSpecifiedBenchmarks();

    const int timeoutMs = smoke ? 200 : 3000;
    const std::vector<double> hole = neverAnswering(smoke ? 1 : 3, timeoutMs);
    server.reset();
    curl_global_cleanup();
    benchmark::Shutdown();

    const double channelMs = median(samples["channel"]), curlMs = median(samples["curl"]);
    printFigure("one request, own connection (median)", formatMs(channelMs), "libcurl " + formatMs(curlMs),
                channelMs / curlMs, "<= 1.1", channelMs <= 1.1 * curlMs);
    const double refusedMs = median(samples["refused"]);
    printFigure("refused connection until the failure (median)", formatMs(refusedMs), "target 5 ms", refusedMs / 5,
                "<= 1 (5 ms)", refusedMs <= 5);
    const auto [shortest, longest] = std::minmax_element(hole.begin(), hole.end());
    const bool within = *shortest >= timeoutMs && *longest <= timeoutMs + 50;
    printFigure("never-answering connection until the failure (" + std::to_string(hole.size()) + " tries)",
                formatMs(*shortest) + " to " + formatMs(*longest), "time-out " + std::to_string(timeoutMs) + " ms",
                *longest / timeoutMs, "within time-out + 50 ms", within);
    return failed ? 1 : 0;
}
