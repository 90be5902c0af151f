#pragma once

#include <QChar>
#include <QString>
#include <QStringList>

namespace quorrin {

// Cuts a text at every occurrence of the separator: n separators give n + 1
// pieces in order, the last one added even when empty. It cuts between
// characters of the decoded text, so a separator never splits a character.
QStringList SplitString(const QString& text, QChar separator);

}  // namespace quorrin
