#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <vector>

// The system's ANSI code page: the bytes in which raw query values leave the
// program. GBK (ICU's "windows-936") unless QUORRIN_CODEPAGE names another
// ICU converter; a Windows build uses the system's own ANSI code page.
namespace quorrin::codepage {

// Text to code-page bytes; a character the code page lacks becomes "?".
QByteArray encode(const QString& text);

// The characters of the text that the code page lacks, each once, in the
// order they first occur; empty when encode() would keep every character.
QString missingCharacters(const QString& text);

// Code-page bytes to text; a byte sequence the code page lacks becomes U+FFFD.
QString decode(QByteArrayView bytes);

// For each byte: true when a character starts there, false when the byte is
// the second (or later) byte of a multi-byte character.
std::vector<bool> characterStarts(QByteArrayView bytes);

}  // namespace quorrin::codepage
