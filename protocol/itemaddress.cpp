#include "protocol/itemaddress.h"

#include <QList>
#include <QStringView>

namespace quorrin::protocol {
namespace {

const QString kTaobaoItem = QStringLiteral("https://item.taobao.com/item.htm?id=");
const QString kTmallItem = QStringLiteral("https://detail.tmall.com/item.htm?id=");

// The marketplace's ids are decimal; a longer run is no id.
bool isItemId(QStringView id)
{
    if (id.isEmpty() || id.size() > 20)
        return false;
    for (const QChar c : id)
        if (c < u'0' || c > u'9')
            return false;
    return true;
}

bool endsWithIgnoringCase(QStringView text, QStringView end)
{
    return text.endsWith(end, Qt::CaseInsensitive);
}

// An address taken apart far enough for the forms below: the host in lower
// case, the path, and the query without the fragment.
struct Parts {
    QString host;
    QStringView path;
    QStringView query;
};

std::optional<Parts> partsOf(QStringView address)
{
    qsizetype at = 0;
    if (address.startsWith(u"https://", Qt::CaseInsensitive))
        at = 8;
    else if (address.startsWith(u"http://", Qt::CaseInsensitive))
        at = 7;
    else
        return std::nullopt;
    const QStringView rest = address.mid(at);
    qsizetype hostEnd = 0;
    while (hostEnd < rest.size() && rest[hostEnd] != u'/' && rest[hostEnd] != u'?' && rest[hostEnd] != u'#')
        ++hostEnd;
    Parts parts;
    QStringView host = rest.left(hostEnd);
    if (const qsizetype port = host.indexOf(u':'); port >= 0)
        host = host.left(port);
    parts.host = host.toString().toLower();
    QStringView tail = rest.mid(hostEnd);
    if (const qsizetype fragment = tail.indexOf(u'#'); fragment >= 0)
        tail = tail.left(fragment);
    const qsizetype query = tail.indexOf(u'?');
    parts.path = query >= 0 ? tail.left(query) : tail;
    parts.query = query >= 0 ? tail.mid(query + 1) : QStringView();
    return parts;
}

// The value of the query's first "id" parameter.
std::optional<QStringView> idValue(QStringView query)
{
    for (const QStringView parameter : query.split(u'&'))
        if (parameter.startsWith(u"id="))
            return parameter.mid(3);
    return std::nullopt;
}

// The value of the query's "id" parameter when it is an item id.
std::optional<QString> idParameter(QStringView query)
{
    const std::optional<QStringView> id = idValue(query);
    return id && isItemId(*id) ? std::optional(id->toString()) : std::nullopt;
}

bool hasIdParameter(QStringView query)
{
    return idValue(query).has_value();
}

enum class Form { Desktop, Mobile };

struct Found {
    Form form;
    // A desktop address as it stands; a mobile one in its desktop form.
    QString address;
};

// The marketplace's item page that `address` is; nothing when it is none.
std::optional<Found> itemPage(QStringView address)
{
    const std::optional<Parts> parts = partsOf(address);
    if (!parts)
        return std::nullopt;
    const QString& host = parts->host;
    const bool itemPath = parts->path.compare(u"/item.htm", Qt::CaseInsensitive) == 0;
    if ((host == u"item.taobao.com" || host == u"detail.tmall.com") && itemPath) {
        if (idParameter(parts->query))
            return Found{Form::Desktop, address.toString()};
    } else if (host == u"h5.m.taobao.com" && endsWithIgnoringCase(parts->path, u"/detail.htm")) {
        if (const std::optional<QString> id = idParameter(parts->query))
            return Found{Form::Mobile, kTaobaoItem + *id};
    } else if (host == u"a.m.taobao.com") {
        // "/i<id>.htm"
        const QStringView path = parts->path;
        if (path.size() > 6 && path.startsWith(u"/i") && endsWithIgnoringCase(path, u".htm") &&
            isItemId(path.mid(2, path.size() - 6)))
            return Found{Form::Mobile, kTaobaoItem + path.mid(2, path.size() - 6).toString()};
    } else if (host == u"detail.m.tmall.com" && itemPath) {
        if (const std::optional<QString> id = idParameter(parts->query))
            return Found{Form::Mobile, kTmallItem + *id};
    }
    return std::nullopt;
}

bool isMobileHost(const QString& host)
{
    return host == u"h5.m.taobao.com" || host == u"a.m.taobao.com" || host == u"detail.m.tmall.com";
}

// Characters that end an address in a text: blanks, and anything outside
// printable ASCII (a shared text puts Chinese right after its address).
bool endsAddress(QChar c)
{
    return c.unicode() <= 32 || c.unicode() >= 127;
}

// Punctuation that a text may put right after an address.
bool isTrailingPunctuation(QChar c)
{
    return QStringView(u".,;:!?)]}'\"").contains(c);
}

// Where the web address that starts at `start` ends, without the
// punctuation a text may put right after it.
qsizetype addressEnd(QStringView text, qsizetype start, qsizetype* end)
{
    qsizetype at = start;
    while (at < text.size() && !endsAddress(text[at]))
        ++at;
    *end = at;
    while (at > start && isTrailingPunctuation(text[at - 1]))
        --at;
    return at;
}

// The address `text` begins with when it names an item by an "id" query
// parameter and is none of the mobile pages: the service reads such a text
// as it stands, whatever follows the address.
std::optional<QStringView> leadingDesktopAddress(QStringView text)
{
    if (!text.startsWith(u"http", Qt::CaseInsensitive))
        return std::nullopt;
    qsizetype end = 0;
    const QStringView address = text.left(addressEnd(text, 0, &end));
    const std::optional<Parts> parts = partsOf(address);
    if (!parts || isMobileHost(parts->host) || !hasIdParameter(parts->query))
        return std::nullopt;
    return address;
}

// The first marketplace item page among the web addresses in `text`.
std::optional<Found> firstItemPage(QStringView text)
{
    qsizetype from = 0;
    while (true) {
        const qsizetype start = text.indexOf(u"http", from, Qt::CaseInsensitive);
        if (start < 0)
            return std::nullopt;
        qsizetype end = start;
        const qsizetype kept = addressEnd(text, start, &end);
        if (std::optional<Found> found = itemPage(text.mid(start, kept - start)))
            return found;
        from = end > start ? end : start + 1;
    }
}

}  // namespace

std::optional<QString> desktopItemAddress(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (leadingDesktopAddress(trimmed))
        return std::nullopt;
    const std::optional<Found> page = firstItemPage(trimmed);
    return page ? std::optional(page->address) : std::nullopt;
}

std::optional<QString> itemAddressIn(const QString& text)
{
    const QString trimmed = text.trimmed();
    const std::optional<QStringView> leading = leadingDesktopAddress(trimmed);
    const std::optional<Found> page = leading ? itemPage(*leading) : firstItemPage(trimmed);
    return page ? std::optional(page->address) : std::nullopt;
}

std::optional<QString> itemIdOf(const QString& address)
{
    const qsizetype query = address.indexOf(u'?');
    if (query < 0)
        return std::nullopt;
    const QStringView rest = QStringView(address).mid(query + 1);
    const std::optional<QStringView> id = idValue(rest.left(rest.indexOf(u'#')));
    if (!id || !isItemId(id->trimmed()))
        return std::nullopt;
    return id->trimmed().toString();
}

}  // namespace quorrin::protocol
