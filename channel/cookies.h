#pragma once

#include "channel/httpaddress.h"
#include "channel/replyreader.h"

#include <QByteArray>
#include <QList>
#include <QNetworkCookie>
#include <QNetworkCookieJar>

namespace quorrin {

// The in-memory cookie store: what replies set is kept for as long as the
// channel lives and sent back to matching hosts and paths. Parsing and what
// a reply may set are QNetworkCookie's and QNetworkCookieJar's; which cookies
// go with a request is decided here, since a cookie's path matches every
// request path it begins, which the jar's whole-segment rule does not allow.
class CookieStore final {
public:
    // Takes the Set-Cookie and Set-Cookie2 headers of a reply to a request
    // for the address.
    void takeFrom(const QList<HttpReplyReader::Header>& headers, const HttpAddress& address);
    // The Cookie header's value for a request to the address: name=value pairs
    // separated by "; ", empty when no cookie matches. Expired and secure
    // cookies are left out.
    QByteArray headerFor(const HttpAddress& address) const;

    int size() const;

private:
    class Jar final : public QNetworkCookieJar {
    public:
        int count() const { return static_cast<int>(allCookies().size()); }
        QList<QNetworkCookie> cookies() const { return allCookies(); }
    };
    Jar jar_;
};

}  // namespace quorrin
