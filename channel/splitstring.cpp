/*
 * Scans the text once from left to right, copying out the piece before each separator found.
 */
#include "channel/splitstring.h"

namespace quorrin {

QStringList SplitString(const QString& text, QChar separator)
{
    QStringList pieces;
    qsizetype start = 0;
    for (;;) {
        const qsizetype at = text.indexOf(separator, start);
        if (at < 0)
            break;
        pieces.append(text.mid(start, at - start));
        start = at + 1;
    }
    // For "a," start is now 2, the text's length, so this adds an empty piece.
    pieces.append(text.mid(start));
    return pieces;
}

}  // namespace quorrin
