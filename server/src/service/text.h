#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// Texts are UTF-8 in std::string; bytes of other encodings are std::string too.
namespace quorrin::text {

// Bytes in the client's code page (GBK as Windows has it), decoded strictly
// to UTF-8: any byte sequence the code page does not define gives nothing.
std::optional<std::string> decodeGbk(std::string_view bytes);
// UTF-8 in the client's code page; empty when a character has no place in it.
std::string encodeGbk(std::string_view text);

// Strict UTF-8 (no overlong forms, no surrogates, nothing past U+10FFFF);
// a malformed sequence gives nothing.
std::optional<std::string> decodeUtf8(std::string_view bytes);

// The text with each byte that is not part of well-formed UTF-8 replaced
// by U+FFFD.
std::string validUtf8(std::string_view bytes);

// A raw query value: the client writes it byte for byte, except that it
// escapes "#", blanks and control bytes as %XX. Only those escapes are
// undone, so a literal "%41" typed by the user stays as typed.
std::string unescapeRaw(std::string_view value);

// application/x-www-form-urlencoded: "+" is a blank, every %XX a byte.
std::string unescapeForm(std::string_view value);

// Percent-encodes everything but unreserved characters, as UTF-8.
std::string escapeForm(std::string_view text);

// How long a text is in UTF-16 code units, the unit the client and the
// protocol's limits count in.
std::size_t length(std::string_view text);
// The text's first code points that fit in `units` UTF-16 code units.
std::string_view left(std::string_view text, std::size_t units);
// Bytes read as Latin-1 (each byte the code point of its value), as UTF-8.
std::string fromLatin1(std::string_view bytes);
// The text without white space (Unicode's, as the client sees it) at its ends.
std::string_view trimmed(std::string_view text);

// The protocol has no escaping: separators inside a text are replaced by
// their full-width forms so a record is never cut in the wrong place.
std::string replyField(std::string_view text);
// The same, added to the end of out (a list reply's every name).
void appendReplyField(std::string& out, std::string_view text);
// The login reply also separates with "^".
std::string loginReplyField(std::string_view text);

// Control characters (C0, DEL, C1, line and paragraph separators, bidi
// overrides): what must never reach a terminal or a log raw.
bool isControl(char32_t c);
bool hasControl(std::string_view text);
// The text with each control character and "\\" written as an escape
// (\t, \n, \r, \xNN, \u{NNNN}, \\), for logs and terminal output. A byte
// that is not UTF-8 is shown as U+FFFD.
std::string printable(std::string_view text);

// HTML text and attribute escaping for the web pages.
std::string html(std::string_view text);

// A moment (ms since the epoch) as local "yyyy-MM-dd HH:mm:ss".
std::string localTime(std::int64_t ms);

}  // namespace quorrin::text
