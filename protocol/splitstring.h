#pragma once

#include <QChar>
#include <QString>
#include <QStringView>
#include <QStringList>

namespace quorrin::protocol {

// Cuts a text at every occurrence of the separator: n separators give n + 1
// pieces in order, the last one added even when empty. It cuts between
// characters of the decoded text, so a separator never splits a character.
QStringList SplitString(const QString& text, QChar separator);

// The same cut without copies: each piece, in order, handed to take(piece)
// as a view into `text`; the cutting ends early once take returns false.
template <typename Take>
void forEachPiece(QStringView text, QChar separator, Take take)
{
    qsizetype start = 0;
    for (qsizetype at = text.indexOf(separator); at >= 0; start = at + 1, at = text.indexOf(separator, start))
        if (!take(text.sliced(start, at - start)))
            return;
    take(text.sliced(start));
}

}  // namespace quorrin::protocol
