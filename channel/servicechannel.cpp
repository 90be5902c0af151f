#include "channel/servicechannel.h"

#include "platform/codepage.h"
#include "channel/replytext.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QNetworkProxy>
#include <QTcpSocket>

namespace quorrin {

ServiceChannel::ServiceChannel(QObject* parent) : QObject(parent)
{
    waitTimer_.setSingleShot(true);
    // A coarse timer may fire 5 % late: 150 ms on a 3 s connect time-out.
    waitTimer_.setTimerType(Qt::PreciseTimer);
    connect(&waitTimer_, &QTimer::timeout, this, &ServiceChannel::waitTimerFired);
}

ServiceChannel::~ServiceChannel()
{
    // A handler waiting on this channel learns of its end once its wait
    // returns (Wait::Gone).
    if (wait_.loop)
        wait_.loop->quit();
    closeConnection();
}

bool ServiceChannel::hasOpenConnection() const
{
    return connectionUsable();
}

std::optional<QString> ServiceChannel::request(const QString& address, ConnectionForm form)
{
    // One address for both: the host to connect to and the first request.
    const std::optional<HttpAddress> parsed = HttpAddress::parse(codepage::encode(address));
    return run(
        parsed, [&parsed] { return parsed; }, form);
}

std::optional<QString> ServiceChannel::request(const RequestAddress& address, ConnectionForm form)
{
    return run(
        HttpAddress::parse(codepage::encode(address.root)),
        [&address] { return HttpAddress::parse(codepage::encode(address.build())); }, form);
}

std::optional<QString> ServiceChannel::run(const std::optional<HttpAddress>& connectTo,
                                           const std::function<std::optional<HttpAddress>()>& address,
                                           ConnectionForm form)
{
    if (busy_)
        return std::nullopt;
    busy_ = true;
    const Result result = perform(connectTo, address, form);
    if (result.outcome == Outcome::Gone)
        return std::nullopt;  // the channel was destroyed during the wait
    busy_ = false;
    emit idle();
    if (result.outcome == Outcome::Failed)
        return std::nullopt;
    return result.text;
}

ServiceChannel::Result ServiceChannel::perform(const std::optional<HttpAddress>& connectTo,
                                               const std::function<std::optional<HttpAddress>()>& address,
                                               ConnectionForm form)
{
    if (form == ConnectionForm::OwnConnection) {
        if (!connectTo || !connectTo->isPlainHttp())
            return Outcome::Failed;
        closeConnection();
        if (const Outcome opened = openConnection(*connectTo, timeouts_.ownConnectMs); opened != Outcome::Done)
            return opened;
    }
    std::optional<HttpAddress> current = address();
    if (!current || !current->isPlainHttp())
        return Outcome::Failed;
    // An address on another host than the one connected to goes by the client
    // rule, as a redirect would.
    const bool onOwnConnection =
        form == ConnectionForm::OwnConnection && current->host == host_ && current->port == port_;

    for (int sent = 1;; ++sent) {
        if (sent > 1 || !onOwnConnection) {
            if (const Outcome ruled = applyClientRule(*current); ruled != Outcome::Done)
                return ruled;
        }
        if (const Outcome exchanged = exchange(*current); exchanged != Outcome::Done) {
            if (exchanged == Outcome::Failed)
                closeConnection();
            return exchanged;
        }
        cookies_.takeFrom(reader_.headers(), *current);
        lastReplyAllowsKeepAlive_ = replyAllowsKeepAlive();
        if (!lastReplyAllowsKeepAlive_)
            closeConnection();

        const int status = reader_.status();
        const bool redirect = reader_.hasHeader("Location") || (status >= 300 && status < 400 && status != 304);
        if (redirect) {
            if (sent == kMaxRequests) {
                if (form == ConnectionForm::OwnConnection)
                    closeConnection();
                return Outcome::Done;  // with the empty text
            }
            std::optional<HttpAddress> next = current->resolve(reader_.header("Location"));
            if (!next || !next->isPlainHttp())
                return Outcome::Failed;
            current = std::move(next);
            continue;
        }
        if (status < 200 || status >= 300)
            return Outcome::Failed;
        QString text = decodeReplyText(reader_.body());
        reader_ = HttpReplyReader();
        if (form == ConnectionForm::OwnConnection)
            closeConnection();
        return Result(Outcome::Done, std::move(text));
    }
}

ServiceChannel::Outcome ServiceChannel::applyClientRule(const HttpAddress& address)
{
    if (address.host != host_ || address.port != port_) {
        closeConnection();
        host_ = address.host;
        port_ = address.port;
    }
    if (!lastReplyAllowsKeepAlive_)
        closeConnection();
    if (!keptConnectionOpen())
        closeConnection();
    if (!socket_)
        return openConnection(address, timeouts_.clientRuleConnectMs);
    return Outcome::Done;
}

bool ServiceChannel::keptConnectionOpen()
{
    // A close or stray bytes that have arrived but that no turn of the event
    // loop has reported yet (a redirect follows its reply at once): the
    // socket is asked now, since once the request is written it is too late
    // to choose another connection.
    if (connectionUsable())
        socket_->waitForReadyRead(0);
    return connectionUsable();
}

ServiceChannel::Outcome ServiceChannel::openConnection(const HttpAddress& address, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs, Qt::PreciseTimer);
    for (;;) {
        const Attempt attempt = attemptConnection(address, deadline);
        if (attempt == Attempt::Connected)
            return Outcome::Done;
        if (attempt == Attempt::Gone)
            return Outcome::Gone;
        if (attempt == Attempt::Failed || deadline.hasExpired()) {
            closeConnection();
            return Outcome::Failed;
        }
    }
}

bool gaveUpConnecting(const QAbstractSocket& socket)
{
    if (socket.error() == QAbstractSocket::SocketTimeoutError)
        return true;
    // Qt's socket engine makes this message with its own translation
    // (context QNativeSocketEngine), which is asked for here the same way:
    // with Qt's Chinese texts loaded both are Chinese, never one English and
    // the other not.
    return socket.error() == QAbstractSocket::NetworkError &&
           socket.errorString() == QCoreApplication::translate("QNativeSocketEngine", "Connection timed out");
}

ServiceChannel::Attempt ServiceChannel::attemptConnection(const HttpAddress& address, QDeadlineTimer deadline)
{
    closeConnection();
    host_ = address.host;
    port_ = address.port;
    socket_ = new QTcpSocket(this);
    socketFailed_ = false;
    peerClosed_ = false;
    // The protocol goes without a proxy. Qt would otherwise follow the
    // system's proxy variables, looked up anew on every connect.
    socket_->setProxy(QNetworkProxy::NoProxy);
    connect(socket_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        // A time-out is no fault of an open connection (a poll that found
        // nothing); a connect attempt that times out ends unconnected.
        if (error == QAbstractSocket::SocketTimeoutError)
            return;
        if (error == QAbstractSocket::RemoteHostClosedError)
            peerClosed_ = true;
        else
            socketFailed_ = true;
        checkWait();
    });
    connect(socket_, &QAbstractSocket::disconnected, this, [this] {
        peerClosed_ = true;
        checkWait();
    });
    connect(socket_, &QAbstractSocket::stateChanged, this, &ServiceChannel::checkWait);
    connect(socket_, &QIODevice::readyRead, this, &ServiceChannel::noteProgress);
    connect(socket_, &QIODevice::bytesWritten, this, &ServiceChannel::noteProgress);
    socket_->connectToHost(QString::fromLatin1(address.host), address.port);
    QTcpSocket* socket = socket_;
    const qint64 left = qMax<qint64>(deadline.remainingTime(), 0);
    const int attemptMs =
        static_cast<int>(timeouts_.connectAttemptMs > 0 ? qMin<qint64>(timeouts_.connectAttemptMs, left) : left);
    const Wait wait = waitUntil(
        [this, socket] {
            return socket_ != socket || socket->state() == QAbstractSocket::ConnectedState || socketFailed_ ||
                   socket->state() == QAbstractSocket::UnconnectedState;
        },
        attemptMs, false, deadline);
    if (wait == Wait::Gone)
        return Attempt::Gone;
    if (socket_ != socket)
        return Attempt::Failed;
    if (socket->state() == QAbstractSocket::ConnectedState)
        return Attempt::Connected;
    return wait == Wait::TimedOut || gaveUpConnecting(*socket) ? Attempt::GaveUp : Attempt::Failed;
}

void ServiceChannel::closeConnection()
{
    if (!socket_)
        return;
    QTcpSocket* socket = std::exchange(socket_, nullptr);
    socket->disconnect(this);
    socket->abort();
    delete socket;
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

ServiceChannel::Outcome ServiceChannel::exchange(const HttpAddress& address)
{
    // A request that went out is never sent again, not even when a kept
    // connection drops before the status line: the service may have acted
    // on it (a registration, a withdrawal).
    return sendAndRead(requestBytes(address));
}

ServiceChannel::Outcome ServiceChannel::sendAndRead(const QByteArray& bytes)
{
    reader_ = HttpReplyReader();
    leftoverBytes_ = false;
    if (!socket_)
        return Outcome::Failed;
    QTcpSocket* socket = socket_;
    const QDeadlineTimer deadline(timeouts_.replyTotalMs);
    // One wait from the request's first byte to the reply's last: sending
    // counts as progress like receiving, and a failure while sending ends
    // the wait as one while receiving does.
    socket->write(bytes);
    // Out now, rather than on the next turn of the event loop.
    socket->flush();
    const QPointer<ServiceChannel> alive(this);
    emit requestSent();
    if (!alive)
        return Outcome::Gone;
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
    const Wait wait = waitUntil(readAvailable, timeouts_.replyIdleMs, true, deadline);
    if (wait == Wait::Gone)
        return Outcome::Gone;
    if (wait == Wait::TimedOut || socket_ != socket)
        return Outcome::Failed;
    if (socket->bytesAvailable() > 0)
        leftoverBytes_ = true;
    return reader_.isComplete() ? Outcome::Done : Outcome::Failed;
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
    if (ready())
        return Wait::Ready;
    QPointer<ServiceChannel> self(this);
    QEventLoop loop;
    wait_ =
        RunningWait{&loop, &ready, restartOnProgress, timeoutMs, QDeadlineTimer(timeoutMs, Qt::PreciseTimer), deadline,
                    false, false};
    const qint64 first = deadline.isForever() ? timeoutMs : qMin<qint64>(timeoutMs, deadline.remainingTime());
    waitTimer_.start(static_cast<int>(qMax<qint64>(first, 0)));
    while (!wait_.isReady && !wait_.timedOut) {
        // exec() returns at once once the application has been told to quit;
        // the wait still runs to its end, so the handler that waits finishes.
        if (loop.exec() == -1)
            loop.processEvents(QEventLoop::WaitForMoreEvents);
        if (!self)
            return Wait::Gone;
    }
    waitTimer_.stop();
    const Wait result = wait_.isReady ? Wait::Ready : Wait::TimedOut;
    wait_ = RunningWait();
    return result;
}

void ServiceChannel::checkWait()
{
    if (wait_.loop && !wait_.isReady && !wait_.timedOut && (*wait_.ready)()) {
        wait_.isReady = true;
        wait_.loop->quit();
    }
}

void ServiceChannel::noteProgress()
{
    if (wait_.loop && wait_.restartOnProgress)
        wait_.idleDeadline = QDeadlineTimer(wait_.idleMs, Qt::PreciseTimer);
    checkWait();
}

void ServiceChannel::waitTimerFired()
{
    if (!wait_.loop || wait_.isReady || wait_.timedOut)
        return;
    // Data moved the idle deadline on since the timer was armed: wait for
    // the rest of it, never past the overall deadline.
    qint64 leftNs = wait_.idleDeadline.remainingTimeNSecs();
    if (!wait_.deadline.isForever())
        leftNs = qMin(leftNs, wait_.deadline.remainingTimeNSecs());
    if (leftNs > 0) {
        waitTimer_.start(static_cast<int>((leftNs + 999999) / 1000000));
        return;
    }
    wait_.timedOut = true;
    wait_.loop->quit();
}

}  // namespace quorrin
