// The cookie store from arbitrary Set-Cookie headers: it stays capped, and
// the Cookie header it writes is one line of name=value pairs.
#include "channel/cookies.h"
#include "channel/httpaddress.h"

#include <cstdint>
#include <cstdlib>

using namespace quorrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    // Each line is one header; lines starting with "2" are Set-Cookie2.
    QList<HttpReplyReader::Header> headers;
    for (const QByteArray& line : input.split('\n')) {
        if (line.startsWith('2'))
            headers.append({"Set-Cookie2", line.mid(1)});
        else
            headers.append({"Set-Cookie", line});
    }
    static const HttpAddress addresses[] = {
        *HttpAddress::parse("http://127.0.0.1:8088/softconn.aspx?action=getlist&code=1"),
        *HttpAddress::parse("http://service.example/account/page"),
        *HttpAddress::parse("http://[::1]:81/"),
    };
    CookieStore store;
    for (const HttpAddress& address : addresses)
        store.takeFrom(headers, address);
    if (store.size() > 300 + headers.size())
        std::abort();
    for (const HttpAddress& address : addresses) {
        const QByteArray cookie = store.headerFor(address);
        if (cookie.contains('\n') || cookie.contains('\r'))
            std::abort();
    }
    return 0;
}
