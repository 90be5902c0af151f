#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace quorrin::text {

// Bytes in the client's code page (GBK as Windows has it), decoded strictly:
// any byte sequence the code page does not define gives nothing.
std::optional<QString> decodeGbk(const QByteArray& bytes);
QByteArray encodeGbk(const QString& text);

// Strict UTF-8; a malformed sequence gives nothing.
std::optional<QString> decodeUtf8(const QByteArray& bytes);

// A raw query value: the client writes it byte for byte, except that it
// escapes "#", blanks and control bytes as %XX. Only those escapes are
// undone, so a literal "%41" typed by the user stays as typed.
QByteArray unescapeRaw(const QByteArray& value);

// application/x-www-form-urlencoded: "+" is a blank, every %XX a byte.
QByteArray unescapeForm(const QByteArray& value);

// Percent-encodes everything but unreserved characters, as UTF-8.
QByteArray escapeForm(const QString& text);

// The protocol has no escaping: separators inside a text are replaced by
// their full-width forms so a record is never cut in the wrong place.
QString replyField(const QString& text);
// The login reply also separates with "^".
QString loginReplyField(const QString& text);

// Control characters (C0, DEL, C1, line and paragraph separators, bidi
// overrides): what must never reach a terminal or a log raw.
bool isControl(QChar c);
bool hasControl(const QString& text);
// The text with each control character and "\\" written as an escape
// (\t, \n, \r, \xNN, \u{NNNN}, \\), for logs and terminal output.
QString printable(const QString& text);

// HTML text and attribute escaping for the web pages.
QString html(const QString& text);

}  // namespace quorrin::text
