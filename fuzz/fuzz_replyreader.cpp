// The reply reader from arbitrary bytes. The first byte picks where the input
// is cut into feeds; a reply read in pieces must come out as the reply read
// in one feed, and never past the reader's limits.
#include "channel/replyreader.h"

#include <cstdint>
#include <cstdlib>

using namespace quorrin;

namespace {

struct Outcome {
    bool complete = false;
    bool failed = false;
    int status = 0;
    QList<HttpReplyReader::Header> headers;
    QByteArray body;
    qsizetype used = 0;
};

Outcome read(QByteArrayView data, int step, bool closeAtEnd, const HttpReplyReader::Limits& limits)
{
    HttpReplyReader reader(limits);
    Outcome out;
    qsizetype at = 0;
    while (at < data.size() && !reader.isComplete() && !reader.hasFailed()) {
        const qsizetype n = step <= 0 ? data.size() - at : qMin<qsizetype>(step, data.size() - at);
        const qsizetype used = reader.feed(data.sliced(at, n));
        if (used < 0 || used > n)
            std::abort();
        out.used += used;
        if (used < n)
            break;  // the reply ended inside this feed
        at += n;
    }
    if (closeAtEnd)
        reader.finishAtClose();
    out.complete = reader.isComplete();
    out.failed = reader.hasFailed();
    out.status = reader.status();
    out.headers = reader.headers();
    out.body = reader.body();
    if (out.body.size() > limits.maxBodyBytes || out.headers.size() > limits.maxHeaderCount)
        std::abort();
    if (out.complete && out.failed)
        std::abort();
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const int step = data[0] % 17;  // 0: one feed
    const bool closeAtEnd = data[0] & 0x80;
    // Small limits, so that inputs of a few KiB reach them.
    const HttpReplyReader::Limits limits{512, 1024, 16};
    const QByteArrayView input(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));

    const Outcome whole = read(input, 0, closeAtEnd, limits);
    const Outcome pieces = read(input, step == 0 ? 1 : step, closeAtEnd, limits);
    if (whole.complete != pieces.complete || whole.failed != pieces.failed)
        std::abort();
    if (whole.complete && (whole.status != pieces.status || whole.headers != pieces.headers ||
                           whole.body != pieces.body || whole.used != pieces.used))
        std::abort();
    return 0;
}
