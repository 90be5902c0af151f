// The user-name encoding and raw query values on arbitrary text. An encoded
// name is plain ASCII without blanks that decodes back to the name's UTF-8;
// a raw value never carries a "#", a blank or a control character.
#include "protocol/address.h"

#include <QUrl>

#include <cstdint>
#include <cstdlib>

using namespace quorrin::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Raw UTF-16 units, lone surrogates included.
    const QString name(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));

    const QString encoded = encodeUserName(name);
    for (QChar c : encoded)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F || c == u'#' || c == u'&' || c == u'=')
            std::abort();
    // Each unit by itself, as UTF-8 of one to three bytes.
    QByteArray utf8;
    for (QChar c : name) {
        const char16_t u = c.unicode();
        if (u < 0x80) {
            utf8 += char(u);
        } else if (u < 0x800) {
            utf8 += char(0xC0 | (u >> 6));
            utf8 += char(0x80 | (u & 0x3F));
        } else {
            utf8 += char(0xE0 | (u >> 12));
            utf8 += char(0x80 | ((u >> 6) & 0x3F));
            utf8 += char(0x80 | (u & 0x3F));
        }
    }
    QByteArray back = encoded.toLatin1();
    back.replace('+', ' ');
    if (QByteArray::fromPercentEncoding(back) != utf8)
        std::abort();

    const QString raw = rawQueryValue(name);
    for (QChar c : raw)
        if (c.unicode() < 0x20 || c == u' ' || c.unicode() == 0x7F || c == u'#')
            std::abort();
    return 0;
}
