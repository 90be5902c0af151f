#include "protocol/splitstring.h"

namespace quorrin::protocol {

QStringList SplitString(const QString& text, QChar separator)
{
    QStringList pieces;
    forEachPiece(text, separator, [&pieces](QStringView piece) {
        pieces.append(piece.toString());
        return true;
    });
    return pieces;
}

}  // namespace quorrin::protocol
