/*
 * Decodes in one pass: the lead byte sets the length, first bits and smallest allowed value,
 * continuation bytes add six bits each, and the checked result is appended as UTF-16. Any error
 * drops the text built so far.
 */
#include "channel/replytext.h"

namespace quorrin {

QString decodeReplyText(QByteArrayView body)
{
    QString text;
    // Enough for any input, as no sequence gives more UTF-16 units than it has bytes.
    text.reserve(body.size());
    const auto* p = reinterpret_cast<const unsigned char*>(body.data());
    const qsizetype n = body.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            text.append(QLatin1Char(static_cast<char>(b)));
            ++i;
            continue;
        }
        int length;
        char32_t code;
        char32_t minimum;
        // C0 and C1 could only start overlong forms.
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
            code = b & 0x1F;
            minimum = 0x80;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            code = b & 0x0F;
            minimum = 0x800;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            code = b & 0x07;
            minimum = 0x10000;
        } else {
            return {};
        }
        if (i + length > n)
            return {};
        for (int k = 1; k < length; ++k) {
            const unsigned char c = p[i + k];
            if ((c & 0xC0) != 0x80)
                return {};
            // E2 82 AC gives 0x2, 0x82, then 0x20AC.
            code = (code << 6) | (c & 0x3F);
        }
        // E0 80 80 fails the minimum, ED A0 80 gives the surrogate 0xD800.
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return {};
        if (code >= 0x10000) {
            text.append(QChar::highSurrogate(code));
            text.append(QChar::lowSurrogate(code));
        } else {
            text.append(QChar(static_cast<char16_t>(code)));
        }
        i += length;
    }
    return text;
}

}  // namespace quorrin
