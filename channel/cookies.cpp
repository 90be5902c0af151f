#include "channel/cookies.h"

#include <QDateTime>
#include <QNetworkCookie>
#include <QUrl>

#include <algorithm>

namespace quorrin {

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

// The jar's domain rule: a domain that a reply named (kept with a leading
// ".") covers its subdomains too, unless it is a single label; a cookie
// without one goes back to its own host only.
bool domainMatches(const QString& domain, const QString& host)
{
    if (!domain.startsWith(u'.'))
        return host == domain;
    const QStringView named = QStringView(domain).sliced(1);
    return host == named || (named.contains(u'.') && host.endsWith(domain));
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
    const QString host = url.host();
    const QString path = url.path();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    QList<QNetworkCookie> matching;
    for (const QNetworkCookie& cookie : jar_.cookies()) {
        // The path matches when it begins the request's path, as plain text:
        // the jar's own matching would want it to end at a "/".
        if (cookie.isSecure() || !domainMatches(cookie.domain(), host) || !path.startsWith(cookie.path()))
            continue;
        if (!cookie.isSessionCookie() && cookie.expirationDate() < now)
            continue;
        matching.append(cookie);
    }
    // The most specific path first, as the jar orders them.
    std::stable_sort(matching.begin(), matching.end(), [](const QNetworkCookie& a, const QNetworkCookie& b) {
        return a.path().size() > b.path().size();
    });
    QByteArray value;
    for (const QNetworkCookie& cookie : matching) {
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

}  // namespace quorrin
