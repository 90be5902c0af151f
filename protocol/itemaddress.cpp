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

// The value of the query's "id" parameter when it is an item id.
std::optional<QString> idParameter(QStringView query)
{
    for (const QStringView parameter : query.split(u'&'))
        if (parameter.startsWith(u"id="))
            return isItemId(parameter.mid(3)) ? std::optional(parameter.mid(3).toString()) : std::nullopt;
    return std::nullopt;
}

enum class Form { Desktop, Other };

struct Found {
    Form form;
    QString address;  // the desktop form
};

// The item address `address` is, in its desktop form; nothing when it is
// none of the marketplace's item pages.
std::optional<Found> itemPage(QStringView address)
{
    const std::optional<Parts> parts = partsOf(address);
    if (!parts)
        return std::nullopt;
    const QString& host = parts->host;
    if (host == u"item.taobao.com" && parts->path.compare(u"/item.htm", Qt::CaseInsensitive) == 0) {
        if (const std::optional<QString> id = idParameter(parts->query))
            return Found{Form::Desktop, kTaobaoItem + *id};
    } else if (host == u"h5.m.taobao.com" && endsWithIgnoringCase(parts->path, u"/detail.htm")) {
        if (const std::optional<QString> id = idParameter(parts->query))
            return Found{Form::Other, kTaobaoItem + *id};
    } else if (host == u"a.m.taobao.com") {
        // "/i<id>.htm"
        const QStringView path = parts->path;
        if (path.size() > 6 && path.startsWith(u"/i") && endsWithIgnoringCase(path, u".htm") &&
            isItemId(path.mid(2, path.size() - 6)))
            return Found{Form::Other, kTaobaoItem + path.mid(2, path.size() - 6).toString()};
    } else if ((host == u"detail.tmall.com" || host == u"detail.m.tmall.com") &&
               parts->path.compare(u"/item.htm", Qt::CaseInsensitive) == 0) {
        if (const std::optional<QString> id = idParameter(parts->query))
            return Found{Form::Other, kTmallItem + *id};
    }
    return std::nullopt;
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

// The first marketplace item address among the web addresses in `text`,
// and whether it is the whole text.
struct InText {
    Found found;
    bool whole = false;
};

std::optional<InText> firstItemPage(const QString& text)
{
    const QStringView view(text);
    qsizetype from = 0;
    while (true) {
        const qsizetype start = view.indexOf(u"http", from, Qt::CaseInsensitive);
        if (start < 0)
            return std::nullopt;
        qsizetype end = start;
        while (end < view.size() && !endsAddress(view[end]))
            ++end;
        qsizetype kept = end;
        while (kept > start && isTrailingPunctuation(view[kept - 1]))
            --kept;
        if (const std::optional<Found> found = itemPage(view.mid(start, kept - start)))
            return InText{*found, start == 0 && end == view.size()};
        from = end > start ? end : start + 1;
    }
}

}  // namespace

std::optional<QString> desktopItemAddress(const QString& text)
{
    const std::optional<InText> in = firstItemPage(text.trimmed());
    if (!in || (in->whole && in->found.form == Form::Desktop))
        return std::nullopt;
    return in->found.address;
}

std::optional<QString> itemAddressIn(const QString& text)
{
    const QString alone = text.trimmed();
    const std::optional<InText> in = firstItemPage(alone);
    if (!in)
        return std::nullopt;
    if (in->whole && in->found.form == Form::Desktop)
        return alone;
    return in->found.address;
}

}  // namespace quorrin::protocol
