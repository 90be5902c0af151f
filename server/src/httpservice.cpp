#include "httpservice.h"

#include "actions.h"
#include "lane.h"
#include "pages.h"
#include "query.h"
#include "ratelimit.h"
#include "text.h"
#include "webserver.h"

#include <QRegularExpression>

#include <sodium.h>

#include <chrono>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace quorrin {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* htmlText = "text/html; charset=utf-8";
const QString kUnavailable = QStringLiteral("服务暂时不可用");
const QString kTooOften = QStringLiteral("请求太频繁，请稍后再试");

// Database work: a thread per database connection (ServiceOptions), and a
// queue a little deeper than a burst of clients; beyond it, 503 at once.
constexpr size_t kDatabaseQueue = 256;
// Argon2id takes 64 MiB and tens of milliseconds a hash: two at a time and a
// queue of a second or so bound both the memory and the wait.
constexpr int kHashingThreads = 2;
constexpr size_t kHashingQueue = 32;

// Log fields stay on one line, escaped and short.
std::string logField(const QString& value)
{
    return text::printable(value.left(64)).left(200).toStdString();
}

// A client code in the log is a credential: only a short keyed hash of it is
// written, the key new in every run, so lines of one code can be told apart
// from another's and nothing more.
std::string codeTag(const QString& code)
{
    static const auto key = [] {
        std::array<unsigned char, crypto_generichash_KEYBYTES> k{};
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium could not be initialised");
        randombytes_buf(k.data(), k.size());
        return k;
    }();
    const QByteArray bytes = code.toUtf8();
    unsigned char out[5];
    crypto_generichash(out, sizeof out, reinterpret_cast<const unsigned char*>(bytes.constData()),
                       static_cast<unsigned long long>(bytes.size()), key.data(), key.size());
    return QByteArray(reinterpret_cast<const char*>(out), sizeof out).toHex().toStdString();
}

bool isHost(const QByteArray& host)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z.\\-]+(:[0-9]{1,5})?$"));
    return host.size() < 256 && plain.match(QString::fromLatin1(host)).hasMatch();
}

bool isAddress(const QByteArray& text)
{
    static const QRegularExpression address(QStringLiteral("^[0-9A-Fa-f:.]{2,45}$"));
    return address.match(QString::fromLatin1(text)).hasMatch();
}

HttpResponse html(int status, const QString& page)
{
    return HttpResponse{status, htmlText, page.toUtf8(), {}, {}};
}

HttpResponse plain(int status, const QString& body)
{
    return HttpResponse{status, "text/plain; charset=utf-8", body.toUtf8(), {}, {}};
}

HttpResponse notAllowed(const QByteArray& allow)
{
    HttpResponse res = plain(405, QStringLiteral("method not allowed"));
    res.allow = allow;
    return res;
}

std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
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
    QString action;
    QString code;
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
        limits.uncapped = [proxies = o.trustProxy](const std::string& address) { return proxies.contains(address); };
        return limits;
    }

    Store& store;
    LogSink log;
    ServiceOptions options;
    std::string listenAddress;
    // Per client address unless said otherwise: a person using the client
    // stays far below each; guessing codes or flooding the tables does not.
    RateLimit codeRequests{120, 120};   // actions and links that take a client code
    LoginLimits logins{store, 20, 10};  // login and registration, per address and user name
    RateLimit feedbackPosts{5, 2};
    RefusalLog refusals;
    WebServer server;
    // After the server, so that they stop (and drop their waiting jobs)
    // before it goes.
    Lane database{options.databaseThreads, kDatabaseQueue};
    Lane hashing{kHashingThreads, kHashingQueue};

    QString linkBase(const HttpRequest& req) const
    {
        const QByteArray host = req.header("host");
        return QStringLiteral("http://") +
               (isHost(host) ? QString::fromLatin1(host) : QString::fromStdString(listenAddress));
    }

    // The client's address: the socket's, or the last one the trusted proxy
    // added to X-Forwarded-For (the ones before it come from the client).
    std::string clientOf(const HttpRequest& req) const
    {
        if (!options.trustProxy.contains(req.peer))
            return req.peer;
        const QByteArray last = req.header("x-forwarded-for").split(',').last().trimmed();
        const std::string client = isAddress(last) ? normalAddress(last.toStdString()) : std::string();
        return client.empty() ? req.peer : client;
    }

    void finish(Exchange& ex, HttpResponse res)
    {
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ex.start).count();
        // The path only: the query may carry a password.
        std::string line =
            logField(QString::fromLatin1(ex.request.method)) + " " + logField(QString::fromLatin1(ex.request.path));
        if (!ex.action.isEmpty())
            line += " action=" + logField(ex.action);
        if (!ex.code.isEmpty())
            line += " code=" + codeTag(ex.code);
        line += " status=" + std::to_string(res.status) + " ms=" + std::to_string(ms);
        if (res.status == 429 || res.status == 503) {
            const std::optional<int> before = refusals.take(ex.client);
            if (before && *before > 0)
                line += " refused-before=" + std::to_string(*before);
            if (before)
                log(line);
        } else {
            log(line);
        }
        ex.respond(std::move(res));
    }

    // Runs work in a lane and answers with what it gives; 503 at once when
    // the lane is full, and 503 without starting it when it waited there
    // past the deadline or its client has gone meanwhile (a proxy that
    // timed out closes its connection): no one would learn it was done.
    void inLane(Lane& lane, std::shared_ptr<Exchange> ex, std::function<HttpResponse(Exchange&)> work)
    {
        auto job = [this, ex, work = std::move(work)] {
            if (Clock::now() - ex->start > options.laneDeadline || (ex->request.abandoned && ex->request.abandoned()))
                return finish(*ex, plain(503, kUnavailable));
            HttpResponse res;
            try {
                res = work(*ex);
            } catch (const std::exception& e) {
                log(std::string("error: ") + e.what());
                res = plain(500, kUnavailable);
            }
            finish(*ex, std::move(res));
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
        const HttpRequest& req = ex->request;
        const bool get = req.method == "GET" || req.method == "HEAD";
        if (req.path == "/softconn.aspx")
            return get ? softconn(ex) : finish(*ex, notAllowed("GET, HEAD"));
        if (req.path == "/go")
            return get ? go(ex) : finish(*ex, notAllowed("GET, HEAD"));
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
        auto parsed = std::make_shared<query::Parsed>(query::parseSoftconn(view(ex->request.target)));
        ex->action = parsed->action;
        if (const std::optional<Reply> refused = refusal(*parsed))
            return finish(*ex, plain(refused->status, refused->body));
        ex->code = valueOf(*parsed, "code");
        const bool account = parsed->action == QLatin1String("login") || parsed->action == QLatin1String("reg");
        if (!allowed(codeRequests, ex->client))
            return finish(*ex, plain(429, kTooOften));
        const QString base = linkBase(ex->request);
        auto answer = [this, parsed, base](Exchange&) {
            const Reply reply = answerSoftconn(store, *parsed, base);
            return plain(reply.status, reply.body);
        };
        if (!account || !options.limits)
            return inLane(account ? hashing : database, ex, std::move(answer));
        const std::string name = valueOf(*parsed, "username").left(64).toStdString();
        if (!logins.isShared())
            return logins.take(ex->client, name) ? inLane(hashing, ex, std::move(answer))
                                                 : finish(*ex, plain(429, kTooOften));
        // On a shared database the login limits are a query: asked in the
        // database lane, so that refused attempts never queue for hashing.
        auto check = [this, ex, name, answer = std::move(answer)]() mutable {
            if (Clock::now() - ex->start > options.laneDeadline)
                return finish(*ex, plain(503, kUnavailable));
            bool allowedNow = false;
            try {
                allowedNow = logins.take(ex->client, name);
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
        const std::string_view q = query::queryOf(view(ex->request.target));
        const QString itemId = query::formValue(q, "item").value_or(QString());
        ex->code = query::formValue(q, "code").value_or(QString());
        if (!isItemId(itemId))
            return finish(*ex, html(404, pages::notFound()));
        if (ex->code.size() > kMaxCodeLength)
            return finish(*ex, plain(400, QStringLiteral("请求无效：code")));
        if (!allowed(codeRequests, ex->client))
            return finish(*ex, plain(429, kTooOften));
        inLane(database, ex, [this, itemId](Exchange& e) {
            // Only a click on a catalogue item is recorded.
            const std::optional<Item> item = store.item(itemId);
            if (!item)
                return html(404, pages::notFound());
            store.addClick(item->id, e.code);
            return HttpResponse{302, htmlText, {}, item->url.toUtf8(), {}};
        });
    }

    void feedback(const std::shared_ptr<Exchange>& ex)
    {
        const QByteArray& body = ex->request.body;
        const std::optional<QString> contact = query::formValue(view(body), "contact");
        const std::optional<QString> message = query::formValue(view(body), "message");
        QString why;
        if (!contact || !message)
            why = QStringLiteral("请填写联系方式和问题或建议");
        else if (message->trimmed().isEmpty())
            why = QStringLiteral("请填写问题或建议");
        else if (contact->size() > 100 || message->size() > 2000)
            why = QStringLiteral("内容太长");
        else if (contact->contains(QChar(0)) || message->contains(QChar(0)))
            why = QStringLiteral("内容无效");
        if (!why.isEmpty())
            return finish(*ex, html(400, pages::feedbackRefused(why)));
        if (!allowed(feedbackPosts, ex->client))
            return finish(*ex, html(429, pages::feedbackRefused(QStringLiteral("提交太频繁，请稍后再试"))));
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
