#pragma once

#include <QByteArray>
#include <QMap>

// A bare HTTP/1.1 exchange over a socket to 127.0.0.1, so tests control every
// byte of the request target, as the client writes it.
struct RawReply {
    int status = 0;                        // 0: no reply
    QMap<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;
};

RawReply rawGet(quint16 port, const QByteArray& target, const QByteArray& extraHeaders = {});
// The same from another loopback address (such as 127.0.0.7): a client
// elsewhere, as a proxy in front of the service sees it.
RawReply rawGetFrom(const QByteArray& source, quint16 port, const QByteArray& target,
                    const QByteArray& extraHeaders = {});
RawReply rawPost(quint16 port, const QByteArray& target, const QByteArray& contentType, const QByteArray& body);
// Any bytes as the request; the reply is read until it is whole or the
// server closes (after the head alone for a HEAD request).
RawReply rawExchange(quint16 port, const QByteArray& request);
