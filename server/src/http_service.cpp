/*
 * Turns HTTP requests into store actions and web pages, and logs one line for each request
 * handled. HttpServer calls Impl::handle() on its worker threads; route() picks the answer by path
 * and method, and fills a LogNote on the way so that the log line can name the action and code.
 * Several requests may run at once, so the store and the log sink must accept concurrent calls.
 * bind() comes before run(), as it also sets the address used for links when the Host header is
 * unusable.
 */
#include "http_service.h"

#include "actions.h"
#include "http_server.h"
#include "pages.h"
#include "query.h"
#include "text.h"

#include <QRegularExpression>

#include <chrono>

namespace quorrin {
namespace {

constexpr const char* htmlText = "text/html; charset=utf-8";

// Log fields must stay on one line and short.
std::string logField(const QString& value)
{
    // At most 64 UTF-16 units are kept. Spaces are replaced too, because they separate the fields
    // of a line: "a b" becomes "a_b".
    QString out = value.left(64);
    for (QChar& c : out)
        if (c.unicode() < 0x20 || c == QChar(0x7F) || c == QLatin1Char(' '))
            c = QLatin1Char('_');
    return out.toStdString();
}

bool isHost(const QByteArray& host)
{
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z.\\-]+(:[0-9]{1,5})?$"));
    // Latin-1 maps each byte to one character, so bytes outside ASCII survive the conversion and
    // fail the pattern. "example.org:8080" passes; an empty host or "[::1]" does not.
    return host.size() < 256 && plain.match(QString::fromLatin1(host)).hasMatch();
}

HttpResponse html(int status, const QString& page)
{
    return HttpResponse{status, htmlText, page.toUtf8(), {}};
}

// Copies nothing: the view is valid only while the byte array lives unchanged.
std::string_view view(const QByteArray& bytes)
{
    return {bytes.constData(), static_cast<size_t>(bytes.size())};
}

// What one request's log line names besides its method, path and status.
struct LogNote {
    QString action;
    QString code;
};

}  // namespace

struct HttpService::Impl {
    // The handler captures this, so an Impl must stay at its address; HttpService keeps it behind
    // a pointer.
    Impl(Store& s, LogSink l) : store(s), log(std::move(l)), server([this](const HttpRequest& r) { return handle(r); })
    {}

    // Not owned; the caller must keep the store alive as long as the service.
    Store& store;
    LogSink log;
    HttpServer server;
    std::string listenAddress;

    QString linkBase(const HttpRequest& req) const
    {
        const QByteArray host = req.header("host");
        return QStringLiteral("http://") +
               (isHost(host) ? QString::fromLatin1(host) : QString::fromStdString(listenAddress));
    }

    HttpResponse handle(const HttpRequest& req)
    {
        const auto start = std::chrono::steady_clock::now();
        LogNote note;
        HttpResponse res;
        try {
            // The note is passed by reference so that what route() learned before an exception
            // still reaches the log line.
            res = route(req, note);
        } catch (const std::exception& e) {
            // The exception's text goes to the log only; the client gets a general message.
            log(std::string("error: ") + e.what());
            res = HttpResponse{500, "text/plain; charset=utf-8", QByteArray("服务暂时不可用"), {}};
        }
        // Covers routing and store work, not the time spent receiving, queueing or sending.
        const auto ms =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
        // The path only: the query may carry a password.
        std::string line = req.method.toStdString() + " " + logField(QString::fromLatin1(req.path));
        if (!note.action.isEmpty())
            line += " action=" + logField(note.action);
        if (!note.code.isEmpty())
            line += " code=" + logField(note.code);
        line += " status=" + std::to_string(res.status) + " ms=" + std::to_string(ms);
        log(line);
        return res;
    }

    // Paths are compared exactly, case included. A known path with a method it does not serve,
    // such as POST on /go, falls through to the 404.
    HttpResponse route(const HttpRequest& req, LogNote& note)
    {
        const bool get = req.method == "GET" || req.method == "HEAD";
        if (req.path == "/softconn.aspx" && get) {
            // Gets the whole target, not the path, so the query arrives as the client sent it.
            const Reply reply = answerSoftconn(store, view(req.target), linkBase(req));
            note.action = reply.action;
            note.code = reply.code;
            return HttpResponse{reply.status, "text/plain; charset=utf-8", reply.body.toUtf8(), {}};
        }
        if (req.path == "/go" && get)
            return go(req, note);
        if (req.path == "/" && get)
            return html(200, pages::home());
        if (req.path == "/jfgift.aspx" && get)
            return html(200, pages::gifts());
        if (req.path == "/ly.aspx" && get)
            return html(200, pages::feedbackForm());
        if (req.path == "/ly.aspx" && req.method == "POST")
            return feedback(req);
        return html(404, pages::notFound());
    }

    // A purchase link: records the click, then sends the browser to the item.
    HttpResponse go(const HttpRequest& req, LogNote& note)
    {
        const std::string_view q = query::queryOf(view(req.target));
        const QString itemId = query::formValue(q, "item").value_or(QString());
        // Noted before any store call, so the log line carries the code even when the item is
        // unknown or the store throws. A link without a code counts with an empty one.
        note.code = query::formValue(q, "code").value_or(QString());
        const std::optional<Item> item = isItemId(itemId) ? store.item(itemId) : std::nullopt;
        if (!item)
            return html(404, pages::notFound());
        // Runs only for an item the store knows. If it throws, handle() answers 500 and the
        // browser is not redirected.
        store.addClick(item->id, note.code);
        return HttpResponse{302, htmlText, {}, item->url.toUtf8()};
    }

    HttpResponse feedback(const HttpRequest& req)
    {
        const std::optional<QString> contact = query::formValue(view(req.body), "contact");
        const std::optional<QString> message = query::formValue(view(req.body), "message");
        QString why;
        // The order matters: the later checks dereference both values, so missing fields must be
        // ruled out first. Lengths are in UTF-16 units, and the limits themselves pass: a message
        // of 2000 is taken, one of 2001 refused.
        if (!contact || !message)
            why = QStringLiteral("请填写联系方式和问题或建议");
        else if (message->trimmed().isEmpty())
            why = QStringLiteral("请填写问题或建议");
        else if (contact->size() > 100 || message->size() > 2000)
            why = QStringLiteral("内容太长");
        else if (contact->contains(QChar(0)) || message->contains(QChar(0)))
            why = QStringLiteral("内容无效");
        if (!why.isEmpty())
            return html(400, pages::feedbackRefused(why));
        // The message is stored as typed; trimming only served to detect a blank one.
        store.addFeedback(*contact, *message);
        return html(200, pages::feedbackThanks());
    }
};

HttpService::HttpService(Store& store, LogSink log) : impl_(std::make_unique<Impl>(store, std::move(log))) {}

HttpService::~HttpService() = default;

int HttpService::bind(const std::string& host, int port)
{
    const int bound = impl_->server.bind(host, port);
    if (bound >= 0)
        impl_->listenAddress = host + ":" + std::to_string(bound);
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

}  // namespace quorrin
