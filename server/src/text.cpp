/*
 * Converts text between the client's bytes and QString, undoes and applies percent-escaping, and
 * makes text fit for reply records, logs and HTML. The two decoders report malformed input as
 * nullopt, while encodeGbk gives empty bytes on failure, just as it does for an empty text. The
 * functions share no state: each GBK conversion opens its own ICU converter and closes it on
 * return.
 */
#include "text.h"

#include <QStringDecoder>
#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace quorrin::text {
namespace {

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

// ICU's default callbacks would put a substitute for whatever they cannot map and report success;
// the STOP callbacks turn that into a failure the callers can see. A null converter means that ICU
// could not open the code page or set a callback.
Converter gbkConverter()
{
    UErrorCode status = U_ZERO_ERROR;
    Converter conv(ucnv_open("windows-936", &status), &ucnv_close);
    if (U_FAILURE(status))
        return Converter(nullptr, &ucnv_close);
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return Converter(nullptr, &ucnv_close);
    return conv;
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes the client escapes in a raw value.
bool clientEscapes(int byte)
{
    // Takes 0 to 255 as an int, so a byte such as 0x81 compares as 129 and not as a negative char
    // that would pass the first test.
    return byte < 0x21 || byte == '#' || byte == 0x7F;
}

}  // namespace

std::optional<QString> decodeGbk(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return QString();
    Converter conv = gbkConverter();
    if (!conv)
        return std::nullopt;
    // A byte yields at most one UTF-16 unit here, so twice the size leaves ample room, with space
    // for ICU's terminator.
    std::vector<UChar> out(static_cast<size_t>(bytes.size()) * 2 + 2);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()), bytes.constData(),
                                    static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    return QString(reinterpret_cast<const QChar*>(out.data()), n);
}

QByteArray encodeGbk(const QString& text)
{
    if (text.isEmpty())
        return {};
    Converter conv = gbkConverter();
    if (!conv)
        return {};
    std::vector<char> out(static_cast<size_t>(text.size()) * 4 + 4);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n =
        ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()),
                        reinterpret_cast<const UChar*>(text.utf16()), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return {};
    return QByteArray(out.data(), n);
}

std::optional<QString> decodeUtf8(const QByteArray& bytes)
{
    // ConvertInitialBom keeps a leading byte order mark in the text, and Stateless makes a
    // sequence cut off at the end an error instead of a state to carry over.
    QStringDecoder decoder(QStringConverter::Utf8,
                           QStringConverter::Flag::ConvertInitialBom | QStringConverter::Flag::Stateless);
    QString out = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return out;
}

QByteArray unescapeRaw(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        // Both digits must lie inside the value, so a trailing "%2" stays. "%23" gives 2 * 16 + 3
        // = 35, a "#", and is undone; "%2B" gives 43, so its "%" is copied and the digits follow
        // as plain bytes.
        if (value[i] == '%' && i + 2 < value.size()) {
            const int hi = hexValue(value[i + 1]);
            const int lo = hexValue(value[i + 2]);
            if (hi >= 0 && lo >= 0 && clientEscapes(hi * 16 + lo)) {
                out.append(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.append(value[i]);
    }
    return out;
}

QByteArray unescapeForm(const QByteArray& value)
{
    QByteArray out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+') {
            // The output is not scanned again, so "%2B" ends up as a plus and not as a blank.
            out.append(' ');
        } else if (c == '%' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 && hexValue(value[i + 2]) >= 0) {
            out.append(static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2])));
            i += 2;
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray escapeForm(const QString& text)
{
    return text.toUtf8().toPercentEncoding();
}

QString replyField(const QString& text)
{
    QString out = text;
    out.replace(QLatin1Char(','), QChar(0xFF0C));
    out.replace(QLatin1Char('|'), QChar(0xFF5C));
    return out;
}

QString loginReplyField(const QString& text)
{
    QString out = replyField(text);
    out.replace(QLatin1Char('^'), QChar(0xFF3E));
    return out;
}

bool isControl(QChar c)
{
    const char16_t u = c.unicode();
    // Qt's control category covers C0, DEL and C1 only; the separators and bidi characters belong
    // to other categories and have to be named.
    return c.category() == QChar::Other_Control || u == 0x2028 || u == 0x2029 || (u >= 0x202A && u <= 0x202E) ||
           (u >= 0x2066 && u <= 0x2069);
}

bool hasControl(const QString& text)
{
    return std::any_of(text.begin(), text.end(), isControl);
}

QString printable(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\\')
            out += QStringLiteral("\\\\");
        else if (u == u'\t')
            out += QStringLiteral("\\t");
        else if (u == u'\n')
            out += QStringLiteral("\\n");
        else if (u == u'\r')
            out += QStringLiteral("\\r");
        else if (isControl(c) && u < 0x100)
            out += QStringLiteral("\\x%1").arg(uint(u), 2, 16, QLatin1Char('0'));
        else if (isControl(c))
            out += QStringLiteral("\\u{%1}").arg(uint(u), 4, 16, QLatin1Char('0'));
        else
            out += c;
    }
    return out;
}

QString html(const QString& text)
{
    return text.toHtmlEscaped();
}

}  // namespace quorrin::text
