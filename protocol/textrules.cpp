/*
 * Holds the text rules the reply readers build on: a strict number reader, a trim and a copy by
 * 1-based position. Bad input gives nullopt or an empty text instead of an exception, which lets
 * parseLogin pass computed counts without checking their sign.
 */
#include "protocol/textrules.h"

namespace quorrin::protocol {

std::optional<qint32> toInteger(const QString& text)
{
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) {
        negative = text[i] == u'-';
        ++i;
    }
    int base = 10;
    if (i < n && (text[i] == u'$' || text[i] == u'x' || text[i] == u'X')) {
        base = 16;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        base = 16;
        i += 2;
    }
    // A sign or prefix without digits, such as "-" or "0x", ends here, as does an empty or blank
    // text.
    if (i == n)
        return std::nullopt;
    // The largest magnitude allowed: a negative value may reach 2^31.
    const qint64 limit = negative ? qint64(1) << 31 : (qint64(1) << 31) - 1;
    qint64 value = 0;
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        int digit = -1;
        if (c >= u'0' && c <= u'9')
            digit = c - u'0';
        else if (base == 16 && c >= u'a' && c <= u'f')
            digit = c - u'a' + 10;
        else if (base == 16 && c >= u'A' && c <= u'F')
            digit = c - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * base + digit;
        // Testing after each digit keeps value far inside 64 bits however long the text is.
        // "2147483648" is refused here, while "-2147483648" passes.
        if (value > limit)
            return std::nullopt;
    }
    // The sign is applied in 64 bits, because 2^31 itself does not fit a qint32.
    return static_cast<qint32>(negative ? -value : value);
}

QString trimmed(const QString& text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 32)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 32)
        --end;
    return text.mid(begin, end - begin);
}

QString copyText(const QString& text, qsizetype start, qsizetype count)
{
    // The count is not reduced when start is raised: start -2 with count 3 gives the first three
    // characters.
    if (start < 1)
        start = 1;
    if (start > text.size() || count < 0)
        return {};
    return text.mid(start - 1, count);
}

}  // namespace quorrin::protocol
