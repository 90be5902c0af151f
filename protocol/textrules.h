#pragma once

#include <QString>

#include <optional>

// The text rules that the replies and the account dialogs read by.
namespace quorrin::protocol {

// A text read as a 32-bit signed integer: blanks before it are skipped, then
// an optional sign, then decimal digits, or hexadecimal digits after "$", "x"
// or "0x". Nothing may follow the digits, and the value must fit in 32
// signed bits; anything else is no number.
std::optional<qint32> toInteger(const QString& text);

// The text without the characters of code 32 or less (the blank and the
// control characters) at either end; a full-width blank stays.
QString trimmed(const QString& text);

// A piece of a text by 1-based start and count: a start below 1 counts as 1,
// a start past the end or a negative count gives the empty text, a count
// past the end is cut at the end.
QString copyText(const QString& text, qsizetype start, qsizetype count);

}  // namespace quorrin::protocol
