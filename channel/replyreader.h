#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

#include <utility>

namespace quorrin {

// Reads one HTTP/1.1 reply from the bytes it is fed, so that it can be driven
// from a socket, a test or a fuzzer alike. Interim 1xx replies are passed
// over. Bounded: header bytes, header count and body size are capped, and
// conflicting framing (differing Content-Length values, Content-Length beside
// Transfer-Encoding) fails the reply rather than being guessed at.
class HttpReplyReader final {
public:
    struct Limits {
        qsizetype maxHeaderBytes = 64 * 1024;
        qsizetype maxBodyBytes = 16 * 1024 * 1024;
        qsizetype maxHeaderCount = 1000;
    };
    using Header = std::pair<QByteArray, QByteArray>;

    HttpReplyReader() = default;
    explicit HttpReplyReader(Limits limits) : limits_(limits) {}

    // Consumes the bytes; returns how many were used. Bytes after a complete
    // reply are left unused.
    qsizetype feed(QByteArrayView data);
    // The peer has closed the connection: a body read until the close ends
    // here, a body cut short keeps what arrived, headers cut short keep the
    // lines read so far (with no body); a reply without a complete status
    // line fails.
    void finishAtClose();

    bool isComplete() const { return state_ == State::Complete; }
    bool hasFailed() const { return state_ == State::Failed; }

    int status() const { return status_; }
    const QList<Header>& headers() const { return headers_; }
    // The first value of the header (names compared without regard to case);
    // empty when absent.
    QByteArray header(QByteArrayView name) const;
    bool hasHeader(QByteArrayView name) const;
    const QByteArray& body() const { return body_; }
    // The body runs until the server closes the connection, so the
    // connection cannot carry another reply.
    bool endsAtClose() const { return framing_ == Framing::UntilClose; }

private:
    enum class State { StatusLine, Headers, Body, ChunkSize, ChunkData, ChunkDataEnd, Trailers, Complete, Failed };
    enum class Framing { None, Length, Chunked, UntilClose };

    void fail();
    bool takeLine(QByteArrayView data, qsizetype& used, QByteArray& line);
    void parseStatusLine(const QByteArray& line);
    void parseHeaderLine(const QByteArray& line);
    void headersDone();
    // A chunk-size line read: the chunk's data, or the trailers after the last.
    void startChunk(const QByteArray& sizeLine);
    void appendBody(QByteArrayView bytes);

    Limits limits_;
    State state_ = State::StatusLine;
    Framing framing_ = Framing::None;
    QByteArray partialLine_;
    qsizetype headerBytes_ = 0;
    int status_ = 0;
    QList<Header> headers_;
    QByteArray body_;
    qint64 remaining_ = 0;
};

}  // namespace quorrin
