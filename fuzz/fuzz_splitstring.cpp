// SplitString on arbitrary text: n separators give n + 1 pieces, none holds
// the separator, and joining them gives the text back.
#include "channel/replytext.h"
#include "protocol/splitstring.h"

#include <cstdint>
#include <cstdlib>

using namespace quorrin;
using namespace quorrin::protocol;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const QChar separators[] = {u'|', u',', u'^', u'\0', QChar(0x4E2D)};
    const QChar separator = separators[data[0] % std::size(separators)];
    const QByteArrayView bytes(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
    // The text as a reply gives it, and as raw UTF-16 units (lone
    // surrogates included).
    const QString texts[] = {
        decodeReplyText(bytes),
        QString(reinterpret_cast<const QChar*>(bytes.data()), bytes.size() / 2),
    };
    for (const QString& text : texts) {
        const QStringList pieces = SplitString(text, separator);
        if (pieces.size() != text.count(separator) + 1)
            std::abort();
        for (const QString& piece : pieces)
            if (piece.contains(separator))
                std::abort();
        if (pieces.join(separator) != text)
            std::abort();
    }
    return 0;
}
