/*
 * Fetches text over plain HTTP on a single socket, holding the caller in a nested event loop until
 * the reply is in. A request goes from run to perform, which picks or opens the connection, sends
 * a GET through exchange, takes the cookies, follows redirects and decodes the body. Socket,
 * reader and flags are shared by all these steps, so one request runs at a time. Other events are
 * handled during a wait, so the channel may be destroyed in it; the steps then pass "gone" back
 * and touch no member again.
 */
#include "service/servicechannel.h"

#include "platform/codepage.h"
#include "service/address.h"
#include "service/replytext.h"

#include <QEventLoop>
#include <QTcpSocket>
#include <QTimer>

ServiceChannel::ServiceChannel(QObject* parent) : QObject(parent) {}

ServiceChannel::~ServiceChannel()
{
    closeConnection();
}

bool ServiceChannel::hasOpenConnection() const
{
    return connectionUsable();
}

std::optional<QString> ServiceChannel::request(const QString& address, ConnectionForm form)
{
    return run(
        address, [&address] { return address; }, form);
}

// The address is asked for only after an own connection to the service root stands, so it can
// depend on what is known at that moment.
std::optional<QString> ServiceChannel::request(const std::function<QString()>& address, ConnectionForm form)
{
    return run(serviceRoot(), address, form);
}

std::optional<QString> ServiceChannel::run(const QString& connectTo, const std::function<QString()>& address,
                                           ConnectionForm form)
{
    // A request made while another waits is refused at once, not queued; idle() tells when to try
    // again.
    if (busy_)
        return std::nullopt;
    busy_ = true;
    // Lives on the stack, not in the channel, so it can still be read after the channel is
    // destroyed.
    bool gone = false;
    std::optional<QString> result = perform(connectTo, address, form, gone);
    if (gone)
        return std::nullopt;  // the channel was destroyed during the wait
    // Cleared before the signal, so that a slot on idle() can start the next request. After the
    // signal only the local result is used.
    busy_ = false;
    emit idle();
    return result;
}

std::optional<QString> ServiceChannel::perform(const QString& connectTo, const std::function<QString()>& address,
                                               ConnectionForm form, bool& gone)
{
    if (form == ConnectionForm::OwnConnection) {
        // Parsed before anything is closed, so an unusable address leaves the present connection
        // as it was.
        const std::optional<HttpAddress> host = HttpAddress::parse(codepage::encode(connectTo));
        if (!host || !host->isPlainHttp())
            return std::nullopt;
        closeConnection();
        if (!openConnection(*host, timeouts_.ownConnectMs, gone))
            return std::nullopt;
    }
    std::optional<HttpAddress> current = HttpAddress::parse(codepage::encode(address()));
    if (!current || !current->isPlainHttp())
        return std::nullopt;
    // An address on another host than the one connected to goes by the client
    // rule, as a redirect would.
    const bool onOwnConnection =
        form == ConnectionForm::OwnConnection && current->host == host_ && current->port == port_;

    for (int sent = 1;; ++sent) {
        // Only the first request may go out on the own connection unchecked; a redirect, even to
        // the same host, goes by the client rule.
        if ((sent > 1 || !onOwnConnection) && !applyClientRule(*current, gone))
            return std::nullopt;
        if (!exchange(*current, gone)) {
            if (!gone)
                closeConnection();
            return std::nullopt;
        }
        // Taken before a redirect is followed, so the next request can already send them.
        cookies_.takeFrom(reader_.headers(), *current);
        // Must be asked before closeConnection and before the reader is replaced, since it looks
        // at both.
        lastReplyAllowsKeepAlive_ = replyAllowsKeepAlive();
        if (!lastReplyAllowsKeepAlive_)
            closeConnection();

        const int status = reader_.status();
        // A Location header counts as a redirect whatever the status, even 200. A 304 without one
        // is none and fails the 2xx check below.
        const bool redirect = reader_.hasHeader("Location") || (status >= 300 && status < 400 && status != 304);
        if (redirect) {
            // When the last permitted request is still redirected, the caller gets an empty text,
            // not the nullopt of a failure.
            if (sent == kMaxRequests) {
                if (form == ConnectionForm::OwnConnection)
                    closeConnection();
                return QString();
            }
            std::optional<HttpAddress> next = current->resolve(reader_.header("Location"));
            if (!next || !next->isPlainHttp())
                return std::nullopt;
            current = std::move(next);
            continue;
        }
        if (status < 200 || status >= 300)
            return std::nullopt;
        QString text = decodeReplyText(reader_.body());
        // The body is decoded first, since this drops the reader and the reply it holds.
        reader_ = HttpReplyReader();
        if (form == ConnectionForm::OwnConnection)
            closeConnection();
        return text;
    }
}

bool ServiceChannel::applyClientRule(const HttpAddress& address, bool& gone)
{
    if (address.host != host_ || address.port != port_) {
        closeConnection();
        host_ = address.host;
        port_ = address.port;
    }
    if (!lastReplyAllowsKeepAlive_)
        closeConnection();
    if (!connectionUsable())
        closeConnection();
    if (!socket_)
        return openConnection(address, timeouts_.clientRuleConnectMs, gone);
    // Marks the connection as reused, which allows exchange to send the request a second time.
    freshConnection_ = false;
    return true;
}

bool ServiceChannel::openConnection(const HttpAddress& address, int timeoutMs, bool& gone)
{
    closeConnection();
    host_ = address.host;
    port_ = address.port;
    socket_ = new QTcpSocket(this);
    socketFailed_ = false;
    peerClosed_ = false;
    // The two ends are kept apart: a close by the server can be the regular end of a reply, while
    // any other error spoils it.
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            peerClosed_ = true;
        else
            socketFailed_ = true;
    });
    connect(socket_, &QAbstractSocket::disconnected, this, [this] { peerClosed_ = true; });
    socket_->connectToHost(QString::fromLatin1(address.host), address.port);
    // Code run during the wait may close or replace the socket. The copy is compared with socket_
    // before it is used, so a socket given up meanwhile is not touched.
    QTcpSocket* socket = socket_;
    const Wait wait = waitUntil(
        [this, socket] {
            return socket_ != socket || socket->state() == QAbstractSocket::ConnectedState || socketFailed_ ||
                   socket->state() == QAbstractSocket::UnconnectedState;
        },
        timeoutMs, false);
    if (wait == Wait::Gone) {
        gone = true;
        return false;
    }
    if (socket_ != socket || socket->state() != QAbstractSocket::ConnectedState) {
        closeConnection();
        return false;
    }
    freshConnection_ = true;
    return true;
}

void ServiceChannel::closeConnection()
{
    if (!socket_)
        return;
    // The member is cleared and the signals are cut before abort(), so closing does not set the
    // failure flags. The socket is deleted later because this may run inside one of its own
    // signals.
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
    lastReplyAllowsKeepAlive_ = false;
}

bool ServiceChannel::connectionUsable() const
{
    // Bytes that arrived while no request was waiting belong to no reply: the
    // connection is out of step and is not used again.
    return socket_ && !peerClosed_ && !socketFailed_ && socket_->state() == QAbstractSocket::ConnectedState &&
           socket_->bytesAvailable() == 0;
}

QByteArray ServiceChannel::requestBytes(const HttpAddress& address) const
{
    QByteArray bytes;
    // No Connection header is sent; under HTTP/1.1 the connection then stays open unless the
    // server says otherwise.
    bytes += "GET " + address.wireTarget() + " HTTP/1.1\r\n";
    bytes += "Content-Type: application/x-www-form-urlencoded\r\n";
    bytes += "Host: " + address.hostHeader() + "\r\n";
    bytes += "Accept: text/html, */*\r\n";
    bytes += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    if (const QByteArray cookie = cookies_.headerFor(address); !cookie.isEmpty())
        bytes += "Cookie: " + cookie + "\r\n";
    bytes += "\r\n";
    return bytes;
}

bool ServiceChannel::exchange(const HttpAddress& address, bool& gone)
{
    const QByteArray bytes = requestBytes(address);
    // A resend needs all three: a reused connection, no status line yet and no time-out. A request
    // on a fresh connection is sent once, any other at most twice.
    const bool reused = !freshConnection_;
    if (sendAndRead(bytes, gone))
        return true;
    if (gone)
        return false;
    // A kept-alive connection that the server closed just before the request
    // went out: send it once more on a new connection, as a GET may be.
    if (reused && !reader_.hasStatus() && !replyTimedOut_) {
        if (!openConnection(address, timeouts_.clientRuleConnectMs, gone))
            return false;
        return sendAndRead(bytes, gone);
    }
    return false;
}

bool ServiceChannel::sendAndRead(const QByteArray& bytes, bool& gone)
{
    reader_ = HttpReplyReader();
    leftoverBytes_ = false;
    replyTimedOut_ = false;
    if (!socket_)
        return false;
    QTcpSocket* socket = socket_;
    // One deadline spans sending and reading, so a server that trickles bytes cannot prolong the
    // request for ever by restarting the idle time-out.
    const QDeadlineTimer deadline(timeouts_.replyTotalMs);
    socket->write(bytes);
    Wait wait = waitUntil(
        [this, socket] { return socket_ != socket || socket->bytesToWrite() == 0 || socketFailed_ || peerClosed_; },
        timeouts_.replyIdleMs, true, deadline);
    if (wait == Wait::Gone) {
        gone = true;
        return false;
    }
    replyTimedOut_ = wait == Wait::TimedOut;
    // A close by the peer is not a failure here: the reply may have arrived before it and is still
    // to be read.
    if (replyTimedOut_ || socket_ != socket || socketFailed_)
        return false;

    // Takes in what has arrived and returns true when there is nothing more to wait for. Buffered
    // bytes are read before the close is looked at, because a reply without a length ends with the
    // connection and its last bytes may come together with the close.
    auto readAvailable = [this, socket] {
        if (socket_ != socket)
            return true;
        while (socket->bytesAvailable() > 0 && !reader_.isComplete() && !reader_.hasFailed()) {
            const QByteArray chunk = socket->read(64 * 1024);
            const qsizetype used = reader_.feed(chunk);
            if (used < chunk.size())
                leftoverBytes_ = true;
        }
        if (reader_.isComplete() || reader_.hasFailed())
            return true;
        if (socketFailed_)
            return true;
        if (peerClosed_ || socket->state() != QAbstractSocket::ConnectedState) {
            reader_.finishAtClose();
            return true;
        }
        return false;
    };
    wait = waitUntil(readAvailable, timeouts_.replyIdleMs, true, deadline);
    if (wait == Wait::Gone) {
        gone = true;
        return false;
    }
    replyTimedOut_ = wait == Wait::TimedOut;
    if (replyTimedOut_ || socket_ != socket)
        return false;
    // Bytes beyond the reply do not spoil it, but they rule out using the connection again.
    if (socket->bytesAvailable() > 0)
        leftoverBytes_ = true;
    return reader_.isComplete();
}

bool ServiceChannel::replyAllowsKeepAlive() const
{
    if (!socket_ || peerClosed_ || socketFailed_ || socket_->state() != QAbstractSocket::ConnectedState)
        return false;
    if (reader_.endsAtClose() || leftoverBytes_)
        return false;
    for (const char* name : {"Connection", "Proxy-Connection"})
        if (reader_.header(name).trimmed().compare("close", Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

ServiceChannel::Wait ServiceChannel::waitUntil(const std::function<bool()>& ready, int timeoutMs,
                                               bool restartOnProgress, QDeadlineTimer deadline)
{
    // What is waited for may have happened already, and then no signal would come to end the loop.
    if (ready())
        return Wait::Ready;
    QPointer<ServiceChannel> self(this);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    // A coarse timer may fire 5 % late: 150 ms on a 3 s connect time-out.
    timer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    bool isReady = false;
    connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        loop.quit();
    });
    auto check = [&] {
        if (self && ready()) {
            isReady = true;
            loop.quit();
        }
    };
    // The idle time-out, cut short by the deadline.
    auto interval = [&] {
        // With an idle time-out of 30 s and 12 s left to the deadline, the timer gets 12 s; past
        // the deadline it gets 0.
        return deadline.isForever() ? timeoutMs : static_cast<int>(qMin<qint64>(timeoutMs, deadline.remainingTime()));
    };
    // Bytes in either direction restart the timer, so it measures silence, not the length of the
    // transfer.
    auto progress = [&] {
        if (restartOnProgress)
            timer.start(interval());
        check();
    };
    // The handlers from openConnection were connected first and Qt calls slots in that order, so
    // the flags are set when check runs. With the loop as context, these connections end with it.
    QTcpSocket* socket = socket_;
    if (socket) {
        connect(socket, &QAbstractSocket::connected, &loop, check);
        connect(socket, &QAbstractSocket::stateChanged, &loop, check);
        connect(socket, &QAbstractSocket::errorOccurred, &loop, check);
        connect(socket, &QAbstractSocket::disconnected, &loop, check);
        connect(socket, &QIODevice::readyRead, &loop, progress);
        connect(socket, &QIODevice::bytesWritten, &loop, progress);
    }
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    timer.start(interval());
    while (!isReady && !timedOut) {
        // exec() returns at once once the application has been told to quit;
        // the wait still runs to its end, so the handler that waits finishes.
        if (loop.exec() == -1)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        // Comes before any other use of the channel, since the destroyed signal also ends the
        // loop.
        if (!self)
            return Wait::Gone;
    }
    return isReady ? Wait::Ready : Wait::TimedOut;
}
