/*
 * Splits an absolute address into scheme, host, port and target, resolves references against it,
 * and derives the pieces a request needs. The stored target may hold a query, a fragment and
 * backslashes; path() and wireTarget() cut or convert copies of it. parse() leaves dot segments
 * and control bytes in the target, while resolve() escapes what resolveUnescaped() returns, and
 * that in turn calls parse() for references with a scheme or a leading "//".
 */
#include "channel/httpaddress.h"

#include "platform/codepage.h"

namespace quorrin {

namespace {

bool isSchemeChar(char c, bool first)
{
    const bool alpha = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (first)
        return alpha;
    return alpha || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}

// The scheme of an address, or empty when it has none.
QByteArrayView schemeOf(QByteArrayView address)
{
    for (qsizetype i = 0; i < address.size(); ++i) {
        const char c = address[i];
        if (c == ':')
            return i > 0 ? address.first(i) : QByteArrayView();
        if (!isSchemeChar(c, i == 0))
            return {};
    }
    return {};
}

// A Location value goes onto the next request line: its blanks and control
// bytes are sent as %XX, so that they can neither break that line nor start
// another header.
QByteArray escapeControls(const QByteArray& target)
{
    QByteArray out;
    out.reserve(target.size());
    for (char c : target) {
        const auto u = static_cast<unsigned char>(c);
        // "%" and bytes above 0x7F are copied unchanged, so escaping a target twice gives the same
        // result as once.
        if (u <= ' ' || u == 0x7F) {
            out += '%';
            out += QByteArray::number(u, 16).rightJustified(2, '0').toUpper();
        } else {
            out += c;
        }
    }
    return out;
}

// The target with the "." and ".." segments of its path taken out, as
// address resolution does (RFC 3986, 5.2.4); the query and the fragment are
// left as they are.
QByteArray withoutDotSegments(const QByteArray& target)
{
    qsizetype pathEnd = 0;
    while (pathEnd < target.size() && target[pathEnd] != '?' && target[pathEnd] != '#')
        ++pathEnd;
    QByteArray in = target.left(pathEnd);
    QByteArray out;
    // Each turn removes at least one byte from the front of the input, so the loop ends.
    // "/a/b/../c?x=../y" moves "/a" and "/b" to the output, drops "/b" at "/../", then adds "/c":
    // the result is "/a/c?x=../y".
    while (!in.isEmpty()) {
        if (in.startsWith("../")) {
            in.remove(0, 3);
        } else if (in.startsWith("./") || in.startsWith("/./")) {
            // Only two bytes go, so "/./x" keeps the slash that begins its next segment.
            in.remove(0, 2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.startsWith("/../") || in == "/..") {
            in.remove(0, 3);
            if (in.isEmpty())
                in = "/";
            // With no segment left to drop, lastIndexOf gives -1 and the output becomes empty, so
            // surplus ".." segments stop at the root: "/../x" is "/x".
            out.truncate(qMax<qsizetype>(out.lastIndexOf('/'), 0));
        } else if (in == "." || in == "..") {
            in.clear();
        } else {
            // The search starts at 1 to pass over the segment's own leading slash, which moves to
            // the output together with the segment.
            const qsizetype next = in.indexOf('/', 1);
            const qsizetype take = next < 0 ? in.size() : next;
            out += in.left(take);
            in.remove(0, take);
        }
    }
    return out + target.sliced(pathEnd);
}

}  // namespace

std::optional<HttpAddress> HttpAddress::parse(QByteArrayView address)
{
    const QByteArrayView scheme = schemeOf(address);
    if (scheme.isEmpty() || !address.sliced(scheme.size()).startsWith("://"))
        return std::nullopt;
    HttpAddress result;
    result.scheme = scheme.toByteArray().toLower();
    QByteArrayView rest = address.sliced(scheme.size() + 3);
    qsizetype authorityEnd = 0;
    // A backslash ends the authority just as a slash does, so it can never become part of the
    // host.
    while (authorityEnd < rest.size() && rest[authorityEnd] != '/' && rest[authorityEnd] != '?' &&
           rest[authorityEnd] != '#' && rest[authorityEnd] != '\\')
        ++authorityEnd;
    QByteArrayView authority = rest.first(authorityEnd);
    QByteArrayView target = rest.sliced(authorityEnd);
    if (authority.contains('@'))
        return std::nullopt;  // the client sends no credentials
    QByteArrayView host = authority;
    QByteArrayView port;
    if (authority.startsWith('[')) {
        const qsizetype close = authority.indexOf(']');
        if (close < 0)
            return std::nullopt;
        // The brackets are dropped here and put back by hostHeader(): "[::1]:8080" is stored as
        // host "::1" and port 8080.
        host = authority.sliced(1, close - 1);
        QByteArrayView after = authority.sliced(close + 1);
        if (!after.isEmpty()) {
            if (!after.startsWith(':'))
                return std::nullopt;
            port = after.sliced(1);
        }
    } else if (const qsizetype colon = authority.lastIndexOf(':'); colon >= 0) {
        host = authority.first(colon);
        port = authority.sliced(colon + 1);
    }
    if (host.isEmpty())
        return std::nullopt;
    for (char c : host)
        if (static_cast<unsigned char>(c) <= ' ' || c == 0x7F)
            return std::nullopt;
    if (!port.isEmpty()) {
        // Five digits at most keep the sum below at 99999 or less, so it cannot overflow before
        // the range check.
        if (port.size() > 5)
            return std::nullopt;
        unsigned value = 0;
        for (char c : port) {
            if (c < '0' || c > '9')
                return std::nullopt;
            value = value * 10 + static_cast<unsigned>(c - '0');
        }
        if (value == 0 || value > 65535)
            return std::nullopt;
        result.port = static_cast<quint16>(value);
    }
    result.host = host.toByteArray();
    result.target =
        target.startsWith('/') || target.startsWith('\\') ? target.toByteArray() : "/" + target.toByteArray();
    return result;
}

std::optional<HttpAddress> HttpAddress::resolve(QByteArrayView reference) const
{
    std::optional<HttpAddress> result = resolveUnescaped(reference);
    if (result)
        result->target = escapeControls(result->target);
    return result;
}

std::optional<HttpAddress> HttpAddress::resolveUnescaped(QByteArrayView reference) const
{
    HttpAddress result = *this;
    if (reference.isEmpty()) {
        // The empty reference is this address, without its fragment.
        if (const qsizetype fragment = target.indexOf('#'); fragment >= 0)
            result.target.truncate(fragment);
        return result;
    }
    // A query-only reference keeps the whole base path, last segment included: "?page=2" against
    // "/a/b.htm?page=1" gives "/a/b.htm?page=2".
    if (reference.startsWith('?')) {
        result.target = path() + reference.toByteArray();
        return result;
    }
    // "//" has to be tested before the single slash below, or "//host/x" would be taken for a path
    // on the current host. It borrows this address's scheme to become absolute.
    if (!schemeOf(reference).isEmpty() || reference.startsWith("//")) {
        std::optional<HttpAddress> absolute =
            parse(reference.startsWith("//") ? scheme + ":" + reference.toByteArray() : reference);
        if (!absolute) {
            if (reference.startsWith("//"))
                return std::nullopt;
            // A scheme without "//" (file:, javascript:): not an address the
            // channel can request; the caller refuses non-http schemes.
            HttpAddress other;
            other.scheme = schemeOf(reference).toByteArray().toLower();
            return other;
        }
        result = std::move(*absolute);
    } else if (reference.startsWith('/')) {
        result.target = reference.toByteArray();
    } else {
        const QByteArray base = path();
        // Everything after the base path's last slash is replaced: "../d.htm" against "/a/b/c.htm"
        // is first "/a/b/../d.htm", then "/a/d.htm" once the dot segments are out.
        result.target = base.left(base.lastIndexOf('/') + 1) + reference.toByteArray();
    }
    result.target = withoutDotSegments(result.target);
    return result;
}

QByteArray HttpAddress::hostHeader() const
{
    QByteArray value = host.contains(':') ? "[" + host + "]" : host;
    if (port != 80)
        value += ":" + QByteArray::number(port);
    return value;
}

QByteArray HttpAddress::path() const
{
    // Cutting at the query and then at a fragment within what remains ends the path at whichever
    // comes first, even when a "?" stands inside the fragment.
    const qsizetype query = target.indexOf('?');
    QByteArray p = query < 0 ? target : target.left(query);
    const qsizetype fragment = p.indexOf('#');
    return fragment < 0 ? p : p.left(fragment);
}

QByteArray HttpAddress::wireTarget() const
{
    const qsizetype fragment = target.indexOf('#');
    QByteArray wire = fragment < 0 ? target : target.left(fragment);
    if (!wire.contains('\\'))
        return wire;
    // In double-byte code pages such as GBK the second byte of a character can be 0x5C, the
    // backslash's value. Only a backslash that starts a character is converted; replacing the
    // others would corrupt the text.
    const std::vector<bool> starts = codepage::characterStarts(wire);
    for (qsizetype i = 0; i < wire.size(); ++i)
        if (wire[i] == '\\' && starts[static_cast<size_t>(i)])
            wire[i] = '/';
    return wire;
}

}  // namespace quorrin
