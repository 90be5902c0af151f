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

// A cookie goes back on a header line of its own request: one whose name or
// value holds a line break or a NUL could end that line early or smuggle in
// another header, so it is not kept.
bool fitsOnOneLine(const QNetworkCookie& cookie)
{
    for (const QByteArray& part : {cookie.name(), cookie.value()})
        if (part.contains('\r') || part.contains('\n') || part.contains('\0'))
            return false;
    return true;
}

bool setsCookies(const QList<HttpReplyReader::Header>& headers)
{
    for (const HttpReplyReader::Header& h : headers)
        if (h.first.compare("Set-Cookie", Qt::CaseInsensitive) == 0 ||
            h.first.compare("Set-Cookie2", Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

}  // namespace

// Most replies set no cookie and most requests have none to send: those
// skip building the address's URL.
void CookieStore::takeFrom(const QList<HttpReplyReader::Header>& headers, const HttpAddress& address)
{
    if (!setsCookies(headers))
        return;
    const QUrl url = cookieUrl(address);
    if (!url.isValid())
        return;
    for (const HttpReplyReader::Header& h : headers) {
        if (h.first.compare("Set-Cookie", Qt::CaseInsensitive) != 0 &&
            h.first.compare("Set-Cookie2", Qt::CaseInsensitive) != 0)
            continue;
        if (jar_.count() >= kMaxCookies)
            return;
        QList<QNetworkCookie> cookies = QNetworkCookie::parseCookies(h.second);
        cookies.removeIf([](const QNetworkCookie& cookie) { return !fitsOnOneLine(cookie); });
        jar_.setCookiesFromUrl(cookies, url);
    }
}

QByteArray CookieStore::headerFor(const HttpAddress& address) const
{
    if (jar_.count() == 0)
        return {};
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
