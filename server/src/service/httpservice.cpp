#include "httpservice.h"

#include "actions.h"
#include "lane.h"
#include "pages.h"
#include "query.h"
#include "ratelimit.h"
#include "text.h"
#include "webserver.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace quorrin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* htmlText = "text/html; charset=utf-8";
constexpr const char* kUnavailable = "服务暂时不可用";
constexpr const char* kTooOften = "请求太频繁，请稍后再试";

// Database work: a thread per database connection (ServiceOptions), and a
// queue a little deeper than a burst of clients; beyond it, 503 at once.
constexpr size_t kDatabaseQueue = 256;
// Argon2id takes 64 MiB and tens of milliseconds a hash: two at a time and a
// queue of a second or so bound both the memory and the wait.
constexpr int kHashingThreads = 2;
constexpr size_t kHashingQueue = 32;

// Log fields stay on one line, escaped and short.
std::string logField(std::string_view value)
{
    return std::string(text::left(text::printable(text::left(value, 64)), 200));
}

// A client code in the log is a credential: only a short keyed hash of it is
// written, the key new in every run, so lines of one code can be told apart
// from another's and nothing more.
std::string codeTag(const std::string& code)
{
    static const auto key = [] {
        std::array<unsigned char, crypto_generichash_KEYBYTES> k{};
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium could not be initialised");
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    unsigned char out[5];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(code.data()),
                       static_cast<unsigned long long>(code.size()), key.data(), key.size());
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string tag;
    for (const unsigned char b : out) {
        tag += kDigits[b >> 4];
        tag += kDigits[b & 0xF];
    }
    return tag;
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A host name or address, with a port or not: "[0-9A-Za-z.-]+(:[0-9]{1,5})?".
bool isHost(std::string_view host)
{
    if (host.size() >= 256)
        return false;
    const std::size_t colon = host.find(':');
    const std::string_view name = host.substr(0, colon);
    const bool nameOk = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return isDigit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '-';
    });
    if (!nameOk || colon == std::string_view::npos)
        return nameOk;
    const std::string_view port = host.substr(colon + 1);
    return !port.empty() && port.size() <= 5 && std::all_of(port.begin(), port.end(), isDigit);
}

// An IPv4 or IPv6 address's characters, 2 to 45 of them.
bool isAddress(std::string_view text)
{
    return text.size() >= 2 && text.size() <= 45 && std::all_of(text.begin(), text.end(), [](char c) {
               return isDigit(c) || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f') || c == ':' || c == '.';
           });
}

// The bytes without ASCII white space at their ends.
std::string_view trimmedBytes(std::string_view bytes)
{
    constexpr std::string_view kSpace = " \t\n\v\f\r";
    const std::size_t first = bytes.find_first_not_of(kSpace);
    if (first == std::string_view::npos)
        return {};
    return bytes.substr(first, bytes.find_last_not_of(kSpace) - first + 1);
}

HttpResponse html(int status, std::string page)
{
    return HttpResponse{status, htmlText, std::move(page), {}, {}};
}

HttpResponse plain(int status, std::string body)
{
    return HttpResponse{status, "text/plain; charset=utf-8", std::move(body), {}, {}};
}

HttpResponse notAllowed(const char* allow)
{
    HttpResponse res = plain(405, "method not allowed");
    res.allow = allow;
    return res;
}

// Refusals of one client, logged once a second: a flood of them would
// otherwise write a line each.
class RefusalLog final {
public:
    // Whether to log this refusal, and then how many went unlogged before it.
    std::optional<int> take(const std::string& client)
    {
        const auto now = Clock::now();
        const std::lock_guard<std::mutex> guard(lock_);
        if (seen_.size() >= kMaxClients)
            seen_.clear();
        auto [it, added] = seen_.try_emplace(client, Seen{now, 0});
        if (added)
            return 0;
        if (now - it->second.logged < std::chrono::seconds(1)) {
            ++it->second.unlogged;
            return std::nullopt;
        }
        const int unlogged = it->second.unlogged;
        it->second = Seen{now, 0};
        return unlogged;
    }

private:
    static constexpr size_t kMaxClients = 100'000;
    struct Seen {
        Clock::time_point logged;
        int unlogged;
    };
    std::mutex lock_;
    std::unordered_map<std::string, Seen> seen_;
};

// One request on its way: what its log line and its reply need.
struct Exchange {
    HttpRequest request;
    WebServer::Respond respond;
    Clock::time_point start = Clock::now();
    std::string client;
    std::string limitKey;  // the client's, as the per-address limits count it
    std::string action;
    std::string code;
};

}  // namespace

struct HttpService::Impl {
    Impl(Store& s, LogSink l, ServiceOptions o)
        : store(s),
          log(std::move(l)),
          options(std::move(o)),
          server([this](HttpRequest&& r, WebServer::Respond respond) { handle(std::move(r), std::move(respond)); },
                 connectionLimits(options))
    {}

    static ConnectionLimits connectionLimits(const ServiceOptions& o)
    {
        ConnectionLimits limits;
        if (!o.limits) {
            limits.connectionsPerAddress = 0;
            limits.idlePerAddress = 0;
        } else {
            limits.idlePerAddress = o.idlePerAddress;
        }
        if (o.connections > 0)
            limits.connections = o.connections;
        limits.ipv6Prefix = o.ipv6Prefix;
        limits.requestMemory = o.requestMemory;
        limits.uncapped = [proxies = o.trustProxy](const std::string& address) { return proxies.contains(address); };
        return limits;
    }

    Store& store;
    LogSink log;
    ServiceOptions options;
    std::string listenAddress;
    // Per client address unless said otherwise: a person using the client
    // stays far below each; guessing codes or flooding the tables does not.
    RateLimit codeRequests{120, 120};  // actions and links that take a client code
    LoginLimits logins{store};         // login and registration
    RateLimit feedbackPosts{5, 2};
    RefusalLog refusals;
    WebServer server;
    // After the server, so that they stop (and drop their waiting jobs)
    // before it goes.
    Lane database{options.databaseThreads, kDatabaseQueue};
    Lane hashing{kHashingThreads, kHashingQueue};

    std::string linkBase(const HttpRequest& req) const
    {
        const std::string host = req.header("host");
        return "http://" + (isHost(host) ? host : listenAddress);
    }

    // The client's address: the socket's, or the last one the trusted proxy
    // added to X-Forwarded-For (the ones before it come from the client).
    std::string clientOf(const HttpRequest& req) const
    {
        if (!options.trustProxy.contains(req.peer))
            return req.peer;
        const std::string forwarded = req.header("x-forwarded-for");
        const std::size_t comma = forwarded.rfind(',');
        const std::string_view last =
            trimmedBytes(comma == std::string::npos ? forwarded : std::string_view(forwarded).substr(comma + 1));
        const std::string client = isAddress(last) ? normalAddress(std::string(last)) : std::string();
        return client.empty() ? req.peer : client;
    }

    void finish(Exchange& ex, HttpResponse res)
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ex.start).count();
        // The path only: the query may carry a password.
        std::string line =
            logField(text::fromLatin1(ex.request.method)) + " " + logField(text::fromLatin1(ex.request.path));
        if (!ex.action.empty())
            line += " action=" + logField(ex.action);
        if (!ex.code.empty())
            line += " code=" + codeTag(ex.code);
        line += " status=" + std::to_string(res.status) + " ms=" + std::to_string(ms);
        if (res.status == 429 || res.status == 503) {
            const std::optional<int> before = refusals.take(ex.limitKey);
            if (before && *before > 0)
                line += " refused-before=" + std::to_string(*before);
            if (before)
                log(line);
        } else {
            log(line);
        }
        ex.respond(std::move(res));
    }

    // Whether no one waits for the exchange's reply any more: its client
    // closed (or shut its sending side), or its time in the lanes is up.
    bool gone(const Exchange& ex) const
    {
        return Clock::now() - ex.start > options.laneDeadline || (ex.request.abandoned && ex.request.abandoned());
    }

    // Runs work in a lane and answers with what it gives; 503 at once when
    // the lane is full, and 503 without starting it when it waited there
    // past the deadline or its client has gone meanwhile (a proxy that
    // timed out closes its connection): no one would learn it was done.
    // A read on SQLite (here) runs at once on the calling I/O thread when
    // the lane has a worker idle, nothing queued and a database connection
    // free, in that worker's place: the hand-off to a worker and back costs
    // more than the read, and the read waits for no server, and for no
    // writer in the write-ahead log. One that would wait for a lock all the
    // same (another process holds the file) goes to the lane: the I/O
    // threads never wait on the database.
    void inLane(Lane& lane, std::shared_ptr<Exchange> ex, std::function<HttpResponse(Exchange&)> work,
                bool here = false)
    {
        // Answers; false, with nothing answered, when run at once and the
        // database would have made it wait.
        auto run = [this, ex, work = std::move(work)](bool atOnce) {
            HttpResponse res;
            try {
                // Checked again once a change holds its locks: it may have
                // waited for them while its client gave up.
                const Store::ForClient forClient([this, &e = *ex] { return gone(e); });
                res = work(*ex);
            } catch (const DatabaseBusy& e) {
                if (atOnce)
                    return false;
                log(std::string("error: ") + e.what());
                res = plain(500, kUnavailable);
            } catch (const ClientGone&) {
                res = plain(503, kUnavailable);
            } catch (const std::exception& e) {
                log(std::string("error: ") + e.what());
                res = plain(500, kUnavailable);
            }
            finish(*ex, std::move(res));
            return true;
        };
        if (here) {
            bool answered = false;
            const Store::Held connection(store);
            if (connection.held() && lane.runHere([&] { answered = run(true); }) && answered)
                return;
        }
        auto job = [this, ex, run = std::move(run)] {
            if (gone(*ex))
                return finish(*ex, plain(503, kUnavailable));
            run(false);
        };
        if (!lane.post(std::move(job)))
            finish(*ex, plain(503, kUnavailable));
    }

    bool allowed(RateLimit& limit, const std::string& key) { return !options.limits || limit.take(key); }

    void handle(HttpRequest&& request, WebServer::Respond respond)
    {
        auto ex = std::make_shared<Exchange>();
        ex->request = std::move(request);
        ex->respond = std::move(respond);
        ex->client = clientOf(ex->request);
        ex->limitKey = limitKey(ex->client, options.ipv6Prefix);
        const HttpRequest& req = ex->request;
        // The actions and the purchase link may change the books or count
        // a click: only a GET runs them. A HEAD gets a page's headers.
        const bool run = req.method == "GET";
        const bool get = run || req.method == "HEAD";
        if (req.path == "/softconn.aspx")
            return run ? softconn(ex) : finish(*ex, notAllowed("GET"));
        if (req.path == "/go")
            return run ? go(ex) : finish(*ex, notAllowed("GET"));
        if (req.path == "/ly.aspx")
            return get ? finish(*ex, html(200, pages::feedbackForm())) : feedback(ex);
        if (req.path == "/" || req.path == "/jfgift.aspx") {
            if (!get)
                return finish(*ex, notAllowed("GET, HEAD"));
            return finish(*ex, html(200, req.path == "/" ? pages::home() : pages::gifts()));
        }
        finish(*ex, html(404, pages::notFound()));
    }

    void softconn(const std::shared_ptr<Exchange>& ex)
    {
        auto parsed = std::make_shared<query::Parsed>(query::parseSoftconn(ex->request.target, actionRequests()));
        ex->action = parsed->action;
        if (const std::optional<Reply> refused = refusal(*parsed))
            return finish(*ex, plain(refused->status, refused->body));
        ex->code = valueOf(*parsed, "code");
        const ServiceAction& action = *findAction(parsed->action);
        // The actions that hash a password are the ones that check one.
        const bool account = action.lane == ActionLane::Hashing;
        const bool login = parsed->action == "login";
        if (!allowed(codeRequests, ex->limitKey))
            return finish(*ex, plain(429, kTooOften));
        const std::string base = linkBase(ex->request);
        const std::string name = account ? std::string(text::left(valueOf(*parsed, "username"), 64)) : std::string();
        auto answer = [this, parsed, base, login, name](Exchange& e) {
            Reply reply = answerSoftconn(store, *parsed, base);
            // The same for no such name as for a wrong password, as the
            // reply and its time are.
            if (login && options.limits && reply.status == 200 && reply.body == "0")
                logins.failed(e.limitKey, name);
            return plain(reply.status, std::move(reply.body));
        };
        const bool reads = !action.changes;
        if (!account || !options.limits)
            return inLane(account ? hashing : database, ex, std::move(answer), reads && !store.isShared());
        const auto take = [this, login, name](const Exchange& e) {
            return login ? logins.takeLogin(e.limitKey, name) : logins.takeRegistration(e.limitKey);
        };
        if (!logins.isShared())
            return take(*ex) ? inLane(hashing, ex, std::move(answer)) : finish(*ex, plain(429, kTooOften));
        // On a shared database the login limits are a query: asked in the
        // database lane, so that refused attempts never queue for hashing.
        auto check = [this, ex, take, answer = std::move(answer)]() mutable {
            if (Clock::now() - ex->start > options.laneDeadline)
                return finish(*ex, plain(503, kUnavailable));
            bool allowedNow = false;
            try {
                allowedNow = take(*ex);
            } catch (const std::exception& e) {
                log(std::string("error: ") + e.what());
                return finish(*ex, plain(500, kUnavailable));
            }
            if (!allowedNow)
                return finish(*ex, plain(429, kTooOften));
            inLane(hashing, ex, std::move(answer));
        };
        if (!database.post(std::move(check)))
            finish(*ex, plain(503, kUnavailable));
    }

    // A purchase link: records the click, then sends the browser to the item.
    void go(const std::shared_ptr<Exchange>& ex)
    {
        const std::string_view q = query::queryOf(ex->request.target);
        const std::string itemId = query::formValue(q, "item").value_or(std::string());
        ex->code = query::formValue(q, "code").value_or(std::string());
        if (!isItemId(itemId))
            return finish(*ex, html(404, pages::notFound()));
        if (text::length(ex->code) > kMaxCodeLength)
            return finish(*ex, plain(400, "请求无效：code"));
        if (!allowed(codeRequests, ex->limitKey))
            return finish(*ex, plain(429, kTooOften));
        inLane(database, ex, [this, itemId](Exchange& e) {
            // Only a click on a catalogue item is recorded.
            const std::optional<Item> item = store.item(itemId);
            if (!item)
                return html(404, pages::notFound());
            store.addClick(item->id, e.code);
            return HttpResponse{302, htmlText, {}, item->url, {}};
        });
    }

    void feedback(const std::shared_ptr<Exchange>& ex)
    {
        const std::string& body = ex->request.body;
        const std::optional<std::string> contact = query::formValue(body, "contact");
        const std::optional<std::string> message = query::formValue(body, "message");
        std::string why;
        if (!contact || !message)
            why = "请填写联系方式和问题或建议";
        else if (text::trimmed(*message).empty())
            why = "请填写问题或建议";
        else if (text::length(*contact) > 100 || text::length(*message) > 2000)
            why = "内容太长";
        else if (contact->find('\0') != std::string::npos || message->find('\0') != std::string::npos)
            why = "内容无效";
        if (!why.empty())
            return finish(*ex, html(400, pages::feedbackRefused(why)));
        if (!allowed(feedbackPosts, ex->limitKey))
            return finish(*ex, html(429, pages::feedbackRefused("提交太频繁，请稍后再试")));
        inLane(database, ex, [this, c = *contact, m = *message](Exchange&) {
            store.addFeedback(c, m);
            return html(200, pages::feedbackThanks());
        });
    }
};

HttpService::HttpService(Store& store, LogSink log, ServiceOptions options)
    : impl_(std::make_unique<Impl>(store, std::move(log), std::move(options)))
{}

HttpService::~HttpService() = default;

int HttpService::bind(const std::string& host, int port)
{
    const int bound = impl_->server.bind(host, port);
    if (bound >= 0)
        impl_->listenAddress =
            (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" + std::to_string(bound);
    return bound;
}

void HttpService::run()
{
    impl_->server.run();
}

void HttpService::stop()
{
    impl_->server.stop();
}

void HttpService::drain(std::chrono::milliseconds timeout)
{
    impl_->server.drain(timeout);
}

}  // namespace quorrin
