// The code page and the reply decoding on arbitrary bytes: conversions never
// fail or overrun, character starts cover every byte, text the code page
// holds comes back unchanged, and a reply text is exactly the UTF-8 of its
// body or empty.
#include "platform/codepage.h"
#include "channel/replytext.h"

#include <QStringDecoder>

#include <cstdint>
#include <cstdlib>

using namespace quorrin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    const QString decoded = codepage::decode(bytes);
    const std::vector<bool> starts = codepage::characterStarts(bytes);
    if (starts.size() != size || (size > 0 && !starts[0]))
        std::abort();
    // Text without replacement characters came from bytes the code page
    // holds: encoding it again gives characters that decode to the same text.
    if (!decoded.contains(QChar::ReplacementCharacter) && codepage::decode(codepage::encode(decoded)) != decoded)
        std::abort();

    const QString text = decodeReplyText(bytes);
    QStringDecoder utf8(QStringDecoder::Utf8,
                        QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString reference = utf8.decode(bytes);
    if (!text.isEmpty() && (text != reference || text.toUtf8() != bytes))
        std::abort();
    if (text.isEmpty() && size > 0 && !utf8.hasError() && !reference.contains(QChar::ReplacementCharacter))
        std::abort();  // well-formed UTF-8 must not be thrown away
    return 0;
}
