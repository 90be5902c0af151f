/*
 * Plays a slow server on the caller's own event loop. Received bytes gather in request_ until the
 * blank line that ends a request's head; that picks the socket to answer and starts the timer, and
 * each tick then writes one byte. sent_ is both the count of bytes written and the position in
 * head plus body. The thread must keep handling events while a client waits, or no tick fires.
 */
#pragma once

#include <QByteArray>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

// A peer on 127.0.0.1 that answers each request one byte per timer tick:
// the head, then the body; with `endless` the body is sent again and again
// until the client goes away.
class TricklePeer final : public QObject {
public:
    TricklePeer(QByteArray head, QByteArray body, int intervalMs, bool endless)
        : head_(std::move(head)), body_(std::move(body)), endless_(endless)
    {
        server_.listen(QHostAddress::LocalHost, 0);
        timer_.setInterval(intervalMs);
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = server_.nextPendingConnection();
            socket->setParent(this);
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
                request_ += socket->readAll();
                if (!socket_ && request_.contains("\r\n\r\n")) {
                    socket_ = socket;
                    timer_.start();
                }
            });
            connect(socket, &QTcpSocket::disconnected, this, [this] { timer_.stop(); });
        });
    }

    quint16 port() const { return server_.serverPort(); }
    qint64 bytesSent() const { return sent_; }

private:
    void tick()
    {
        if (!socket_ || socket_->state() != QAbstractSocket::ConnectedState) {
            timer_.stop();
            return;
        }
        const qsizetype total = head_.size() + body_.size();
        // Without endless the peer closes once head and body are out: 38 and 8 bytes end after 46
        // ticks.
        if (!endless_ && sent_ >= total) {
            timer_.stop();
            socket_->disconnectFromHost();
            return;
        }
        char byte = 0;
        if (sent_ < head_.size())
            byte = head_[sent_];
        else
            byte = body_[(sent_ - head_.size()) % body_.size()];
        socket_->write(&byte, 1);
        ++sent_;
    }

    QTcpServer server_;
    QTimer timer_;
    QByteArray head_;
    QByteArray body_;
    bool endless_ = false;
    QByteArray request_;
    QPointer<QTcpSocket> socket_;
    qint64 sent_ = 0;
};
