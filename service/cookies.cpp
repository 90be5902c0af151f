#include "service/cookies.h"

#include <QNetworkCookie>
#include <QUrl>

namespace {

// Cookie matching is by host and path only, so the query is left out.
QUrl cookieUrl(const HttpAddress& address)
{
    QByteArray text = "http://" + (address.host.contains(':') ? "[" + address.host + "]" : address.host);
    if (address.port != 80)
        text += ":" + QByteArray::number(address.port);
    text += address.path();
    return QUrl::fromEncoded(text, QUrl::TolerantMode);
}

// The jar keeps at most this many cookies; a reply that sets thousands must
// not make the store grow without bound.
constexpr int kMaxCookies = 300;

}  // namespace

void CookieStore::takeFrom(const QList<HttpReplyReader::Header>& headers, const HttpAddress& address)
{
    const QUrl url = cookieUrl(address);
    if (!url.isValid())
        return;
    for (const HttpReplyReader::Header& h : headers) {
        if (h.first.compare("Set-Cookie", Qt::CaseInsensitive) != 0 &&
            h.first.compare("Set-Cookie2", Qt::CaseInsensitive) != 0)
            continue;
        if (jar_.count() >= kMaxCookies)
            return;
        jar_.setCookiesFromUrl(QNetworkCookie::parseCookies(h.second), url);
    }
}

QByteArray CookieStore::headerFor(const HttpAddress& address) const
{
    const QUrl url = cookieUrl(address);
    if (!url.isValid())
        return {};
    QByteArray value;
    for (const QNetworkCookie& cookie : jar_.cookiesForUrl(url)) {
        if (cookie.isSecure())
            continue;
        if (!value.isEmpty())
            value += "; ";
        value += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    return value;
}

int CookieStore::size() const
{
    return jar_.count();
}
