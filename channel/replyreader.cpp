/*
 * Turns the bytes of an HTTP/1.x reply, arriving in pieces of any size, into a status, a header
 * list and a body. feed() runs a state machine: lines are gathered by takeLine() until their LF
 * has come, and body bytes are taken in as large a piece as the framing permits. The blank line
 * after the headers leads to headersDone(), which picks how the body ends: by length, by chunks or
 * by the connection's close. When the connection closes, finishAtClose() settles a reply that is
 * still open. Complete and Failed are final states, in which feed() takes no more bytes.
 */
#include "channel/replyreader.h"

namespace quorrin {

namespace {

bool equalsIgnoringCase(QByteArrayView a, QByteArrayView b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A blank before the colon, as in "Name : x", makes the name no token, and so does a folded line's
// leading blank.
bool isToken(QByteArrayView name)
{
    if (name.isEmpty())
        return false;
    for (char c : name) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; the cast gives them their real value.
        const auto u = static_cast<unsigned char>(c);
        if (u <= ' ' || u >= 0x7F || QByteArrayView("()<>@,;:\\\"/[]?={}").contains(c))
            return false;
    }
    return true;
}

// A decimal length of digits only, or -1.
qint64 parseLength(QByteArrayView text)
{
    text = text.trimmed();
    // Eighteen digits stay below 10^18, so the sum below cannot overflow a qint64. A sign is no
    // digit, so "+5" gives -1.
    if (text.isEmpty() || text.size() > 18)
        return -1;
    qint64 value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

// The size of a chunk-size line: up to 8 hexadecimal digits, with blanks
// around them and any chunk extension (";name=value") after them; -1 for
// anything else.
qint64 parseChunkSize(QByteArrayView line)
{
    // The extension is cut before the trim and the digit count, so "1a ;x=y" leaves "1a", which is
    // 1 * 16 + 10 = 26.
    if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
        line = line.first(semicolon);
    line = line.trimmed();
    if (line.isEmpty() || line.size() > 8)
        return -1;
    qint64 value = 0;
    for (char c : line) {
        const int digit = (c >= '0' && c <= '9')   ? c - '0'
                          : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                          : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                   : -1;
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

}  // namespace

void HttpReplyReader::fail()
{
    state_ = State::Failed;
}

// Gives the first header of that name when it is repeated. An absent header and one with an empty
// value both come back empty; hasHeader() tells them apart.
QByteArray HttpReplyReader::header(QByteArrayView name) const
{
    for (const Header& h : headers_)
        if (equalsIgnoringCase(h.first, name))
            return h.second;
    return {};
}

bool HttpReplyReader::hasHeader(QByteArrayView name) const
{
    for (const Header& h : headers_)
        if (equalsIgnoringCase(h.first, name))
            return true;
    return false;
}

// Takes one line ended by LF (a CR before it is dropped) from the data, or
// keeps the partial line for the next feed. Lines count against the header
// limit, chunk-size lines included.
bool HttpReplyReader::takeLine(QByteArrayView data, qsizetype& used, QByteArray& line)
{
    const qsizetype lf = data.sliced(used).indexOf('\n');
    const qsizetype take = lf < 0 ? data.size() - used : lf + 1;
    // Counted before the bytes are stored, so a line that never ends cannot grow the partial line
    // past the limit.
    headerBytes_ += take;
    if (headerBytes_ > limits_.maxHeaderBytes) {
        fail();
        return false;
    }
    partialLine_.append(data.sliced(used, take));
    used += take;
    if (lf < 0)
        return false;
    // Leaves the partial line empty for the next one. The line taken still ends in its LF, and
    // just one CR is dropped with it; a second CR stays and is caught as a stray control.
    line = std::exchange(partialLine_, {});
    line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return true;
}

// A CR that does not end its line, or a NUL, has no place in the header
// section; peers that read such a line differently could be told apart by
// it, so it fails the reply instead of being passed on.
static bool hasStrayControl(const QByteArray& line)
{
    return line.contains('\r') || line.contains('\0');
}

void HttpReplyReader::parseStatusLine(const QByteArray& line)
{
    // "HTTP/1.x NNN reason", the reason possibly empty.
    if (line.size() < 12 || !line.startsWith("HTTP/1.") || line[7] < '0' || line[7] > '9' || line[8] != ' ' ||
        hasStrayControl(line)) {
        fail();
        return;
    }
    // The shortest line accepted, "HTTP/1.1 200", is exactly 12 bytes, with the code at indexes 9
    // to 11.
    int status = 0;
    for (int i = 9; i < 12; ++i) {
        if (line[i] < '0' || line[i] > '9') {
            fail();
            return;
        }
        status = status * 10 + (line[i] - '0');
    }
    // A fourth digit, as in "HTTP/1.1 2000", is refused here.
    if (line.size() > 12 && line[12] != ' ') {
        fail();
        return;
    }
    if (status < 100) {
        fail();
        return;
    }
    status_ = status;
    headers_.clear();
    state_ = State::Headers;
}

void HttpReplyReader::parseHeaderLine(const QByteArray& line)
{
    const qsizetype colon = line.indexOf(':');
    // A missing colon gives -1 and an empty name gives 0; both fail the reply.
    if (colon <= 0 || !isToken(QByteArrayView(line).first(colon)) || hasStrayControl(line)) {
        fail();
        return;
    }
    if (headers_.size() >= limits_.maxHeaderCount) {
        fail();
        return;
    }
    const QByteArray value = line.sliced(colon + 1).trimmed();
    headers_.append({line.first(colon), value});
}

void HttpReplyReader::headersDone()
{
    // The header byte count is not reset here, so a run of interim replies shares one limit with
    // the final reply's headers.
    if (status_ < 200) {
        // An interim reply: the real one follows.
        status_ = 0;
        headers_.clear();
        state_ = State::StatusLine;
        return;
    }
    bool hasLength = false;
    qint64 length = -1;
    bool chunked = false;
    bool hasTransferEncoding = false;
    for (const Header& h : headers_) {
        if (equalsIgnoringCase(h.first, "Content-Length")) {
            // Equal lengths may be repeated, in one header or several: "5, 5" is taken as 5, while
            // "5, 6" fails. An empty value splits into one empty part and fails too.
            for (const QByteArray& part : h.second.split(',')) {
                const qint64 value = parseLength(part);
                if (value < 0 || (hasLength && value != length)) {
                    fail();
                    return;
                }
                hasLength = true;
                length = value;
            }
        } else if (equalsIgnoringCase(h.first, "Transfer-Encoding")) {
            hasTransferEncoding = true;
            const QList<QByteArray> codings = h.second.split(',');
            // The last coding listed decides: "gzip, chunked" is read as chunks, "chunked, gzip"
            // until the close.
            chunked = equalsIgnoringCase(codings.last().trimmed(), "chunked");
        }
    }
    // With both headers present, two readers could disagree on where the body ends.
    if (hasTransferEncoding && hasLength) {
        fail();
        return;
    }
    // Tested before the length, since a 304 may state the length of a body it does not carry.
    if (status_ == 204 || status_ == 304) {
        framing_ = Framing::None;
        state_ = State::Complete;
    } else if (hasTransferEncoding) {
        framing_ = chunked ? Framing::Chunked : Framing::UntilClose;
        state_ = chunked ? State::ChunkSize : State::Body;
    } else if (hasLength) {
        if (length > limits_.maxBodyBytes) {
            fail();
            return;
        }
        framing_ = Framing::Length;
        remaining_ = length;
        // A zero length has to complete here, because feed() would otherwise wait in Body for a
        // byte that never comes.
        state_ = length == 0 ? State::Complete : State::Body;
    } else {
        framing_ = Framing::UntilClose;
        state_ = State::Body;
    }
    // From here the count covers chunk-size lines, the line ends after chunks and the trailers,
    // with a fresh allowance.
    if (state_ == State::Body || state_ == State::ChunkSize)
        headerBytes_ = 0;
}

// On overflow nothing of the piece is added, and the body keeps what it had.
void HttpReplyReader::appendBody(QByteArrayView bytes)
{
    if (body_.size() + bytes.size() > limits_.maxBodyBytes) {
        fail();
        return;
    }
    body_.append(bytes);
}

// Returns the number of bytes used, which is less than given when the reply ends inside the data.
// As an example, "5\r\nhello\r\n0\r\n\r\n" goes through ChunkSize, ChunkData, ChunkDataEnd,
// ChunkSize and Trailers to Complete.
qsizetype HttpReplyReader::feed(QByteArrayView data)
{
    qsizetype used = 0;
    QByteArray line;
    while (used < data.size()) {
        switch (state_) {
            case State::Complete:
            case State::Failed:
                return used;
            case State::StatusLine:
                if (!takeLine(data, used, line))
                    break;
                // Blank lines before a status line (after an interim reply) are passed over.
                if (!line.isEmpty())
                    parseStatusLine(line);
                break;
            case State::Headers:
                if (!takeLine(data, used, line))
                    break;
                if (line.isEmpty())
                    headersDone();
                else
                    parseHeaderLine(line);
                break;
            case State::Body: {
                qsizetype take = data.size() - used;
                if (framing_ == Framing::Length)
                    take = static_cast<qsizetype>(qMin<qint64>(take, remaining_));
                appendBody(data.sliced(used, take));
                used += take;
                // The state is checked so that a piece refused by appendBody() is not turned from
                // Failed into Complete.
                if (framing_ == Framing::Length && (remaining_ -= take) == 0 && state_ != State::Failed)
                    state_ = State::Complete;
                break;
            }
            case State::ChunkSize:
                if (takeLine(data, used, line))
                    startChunk(line);
                break;
            case State::ChunkData: {
                const auto take = static_cast<qsizetype>(qMin<qint64>(data.size() - used, remaining_));
                appendBody(data.sliced(used, take));
                used += take;
                if ((remaining_ -= take) == 0 && state_ != State::Failed)
                    state_ = State::ChunkDataEnd;
                break;
            }
            case State::ChunkDataEnd:
                if (!takeLine(data, used, line))
                    break;
                // Bytes left before the line end mean that the chunk was longer than its stated
                // size.
                if (!line.isEmpty())
                    fail();
                else
                    state_ = State::ChunkSize;
                break;
            case State::Trailers:
                if (!takeLine(data, used, line))
                    break;
                // Trailer lines are read and dropped; they do not join the headers.
                if (line.isEmpty())
                    state_ = State::Complete;
                break;
        }
    }
    return used;
}

void HttpReplyReader::startChunk(const QByteArray& sizeLine)
{
    const qint64 size = parseChunkSize(sizeLine);
    if (size < 0) {
        fail();
        return;
    }
    // Refuses an oversized chunk on its size line, before its data arrives.
    if (body_.size() + size > limits_.maxBodyBytes) {
        fail();
        return;
    }
    remaining_ = size;
    state_ = size == 0 ? State::Trailers : State::ChunkData;
}

void HttpReplyReader::finishAtClose()
{
    switch (state_) {
        case State::Complete:
        case State::Failed:
            return;
        case State::StatusLine:
            // Nothing but interim replies, or no whole status line, came before the close.
            fail();
            return;
        case State::Headers:
            // The complete header lines read so far are taken, and there is no body.
            partialLine_.clear();
            state_ = State::Complete;
            return;
        default:
            // A body read until the close ends here; one cut short keeps what
            // arrived.
            state_ = State::Complete;
            return;
    }
}

}  // namespace quorrin
