#pragma once

#include "channel/cookies.h"
#include "channel/httpaddress.h"
#include "channel/replyreader.h"
#include "channel/requestaddress.h"

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QAbstractSocket;
class QEventLoop;
class QTcpSocket;

namespace quorrin {

// Whether the socket gave its connect attempt up for want of an answer (Qt's
// own connect limit, or the system's: its SYN retries), either of which may
// come before the channel's time-out; then the attempt is made again. An
// unreachable or refusing host is another error. Qt gives the system's limit
// the same error code as an unreachable host, and tells it only by its own
// message in the translation in force, so that message is what is compared.
bool gaveUpConnecting(const QAbstractSocket& socket);

// How a service request gets its connection. The main window's requests open
// a connection of their own and close it afterwards; the account dialogs'
// requests leave connecting to the client rule (reuse an open connection to
// the same host while the last reply allowed keep-alive).
enum class ConnectionForm { OwnConnection, ClientRule };

// The one channel to the cashback service: HTTP/1.1 GET written by hand over
// a QTcpSocket, so the request bytes are exactly the protocol's. A request
// waits in a local event loop, so a handler reads top to bottom while the
// windows keep handling input. One request at a time: a request made during
// another's wait fails at once and the first goes on.
class ServiceChannel final : public QObject {
    Q_OBJECT

public:
    struct Timeouts {
        int ownConnectMs = 3000;           // the main window's own connection
        int clientRuleConnectMs = 120000;  // a connection the client rule opens
        int replyIdleMs = 30000;           // no reply data for this long fails the request
        // A reply not complete this long after its request went out fails,
        // however steadily it trickles in.
        int replyTotalMs = 120000;
        // One connect attempt is given up and made anew after this long; 0
        // leaves each attempt to the socket's own limit. Either way attempts
        // are made until the connect time-out has passed. Tests shorten it
        // to stand in for the socket's limit, which is far longer.
        int connectAttemptMs = 0;
    };
    // At most this many requests go out for one service request; the last
    // reply being a redirect too gives the empty text.
    static constexpr int kMaxRequests = 15;

    explicit ServiceChannel(QObject* parent = nullptr);
    ~ServiceChannel() override;

    // The reply text, possibly empty, or nullopt for a failure.
    std::optional<QString> request(const QString& address, ConnectionForm form);
    // The same, connecting to the address's root first and building the
    // whole address only once that connection is open.
    std::optional<QString> request(const RequestAddress& address, ConnectionForm form);

    bool isBusy() const { return busy_; }
    bool hasOpenConnection() const;
    const Timeouts& timeouts() const { return timeouts_; }
    void setTimeouts(const Timeouts& timeouts) { timeouts_ = timeouts; }

signals:
    // A request has ended, whatever its outcome.
    void idle();
    // A request's bytes have gone out and its reply is awaited: a moment for
    // work that does not need the reply. Emitted within the request, so a
    // request made by a slot fails at once; a slot that destroys the channel
    // ends the request as a destroyed channel does.
    void requestSent();

private:
    enum class Wait { Ready, TimedOut, Gone };
    // What one step of a request came to. Gone: the channel was destroyed
    // during the step's wait, so the step's caller must touch nothing of it.
    enum class Outcome { Done, Failed, Gone };
    // How one connect attempt ended; an attempt given up for want of an
    // answer is made again while the connect time-out lasts.
    enum class Attempt { Connected, GaveUp, Failed, Gone };
    // A request's end, with the reply text when it is Done. Made from an
    // outcome alone, so a step's outcome can be passed on as it is.
    struct Result {
        Result(Outcome outcome, QString text = QString()) : outcome(outcome), text(std::move(text)) {}
        Outcome outcome;
        QString text;
    };

    // connectTo is the host an own connection opens to, parsed once for the
    // request; address gives the first request's address when it is due.
    std::optional<QString> run(const std::optional<HttpAddress>& connectTo,
                               const std::function<std::optional<HttpAddress>()>& address, ConnectionForm form);
    Result perform(const std::optional<HttpAddress>& connectTo,
                   const std::function<std::optional<HttpAddress>()>& address, ConnectionForm form);
    Outcome applyClientRule(const HttpAddress& address);
    Outcome openConnection(const HttpAddress& address, int timeoutMs);
    Attempt attemptConnection(const HttpAddress& address, QDeadlineTimer deadline);
    // The client rule's check of a kept connection just before a request
    // goes out on it.
    bool keptConnectionOpen();
    void closeConnection();
    bool connectionUsable() const;
    // Sends one GET and reads its reply into reader_. Failed for a failure
    // of the exchange itself (socket error, time-out, no status line).
    Outcome exchange(const HttpAddress& address);
    Outcome sendAndRead(const QByteArray& requestBytes);
    QByteArray requestBytes(const HttpAddress& address) const;
    bool replyAllowsKeepAlive() const;
    // Waits until ready() holds, at most timeoutMs (counted anew after each
    // arrival or departure of data when restartOnProgress) and never past
    // the deadline.
    Wait waitUntil(const std::function<bool()>& ready, int timeoutMs, bool restartOnProgress,
                   QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));
    // The socket's signals, connected once per connection: each looks at the
    // running wait's condition.
    void checkWait();
    void noteProgress();
    void waitTimerFired();

    // The running wait, if any. Its loop lives on the waiting frame's stack.
    struct RunningWait {
        QEventLoop* loop = nullptr;
        const std::function<bool()>* ready = nullptr;
        bool restartOnProgress = false;
        int idleMs = 0;
        QDeadlineTimer idleDeadline;
        QDeadlineTimer deadline;
        bool isReady = false;
        bool timedOut = false;
    };
    RunningWait wait_;
    // One timer for every wait: it is armed once per wait, and data arriving
    // moves the idle deadline rather than restarting it.
    QTimer waitTimer_;

    Timeouts timeouts_;
    bool busy_ = false;
    QTcpSocket* socket_ = nullptr;
    bool socketFailed_ = false;
    bool peerClosed_ = false;
    QByteArray host_;
    quint16 port_ = 0;
    bool lastReplyAllowsKeepAlive_ = false;
    CookieStore cookies_;
    HttpReplyReader reader_;
    bool leftoverBytes_ = false;
};

}  // namespace quorrin
