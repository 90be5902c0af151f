#pragma once

#include <QString>

class QMimeData;

namespace quorrin {

// Every text Quorrin copies carries a mark beside it, under a MIME type of
// its own, so that the clipboard offer of any running Quorrin leaves it
// alone: a claim's details or a link Quorrin copied are no news to offer.
inline const QString kCopiedByQuorrinType = QStringLiteral("application/x-quorrin-copied");

// Puts `text` on the clipboard, with the mark.
void copyToClipboard(const QString& text);
// Whether `data` (the clipboard's) carries the mark.
bool copiedByQuorrin(const QMimeData* data);

}  // namespace quorrin
