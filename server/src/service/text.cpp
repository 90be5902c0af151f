/*
 * Converts and cleans text passing between the client's GBK code page, UTF-8, URLs,
 * separator-delimited replies, logs and HTML. Work that depends on whole characters (validation,
 * length, cutting, trimming, control characters) steps through the text with nextCodePoint, which
 * reports a malformed byte as kInvalid, and each caller decides what that means. Escaping and
 * separator replacement go byte by byte instead, which works because ASCII bytes never occur
 * inside a multi-byte UTF-8 sequence. GBK goes through ICU by way of UTF-16, with a converter
 * opened for the call. Nothing is kept between calls.
 */
#include "text.h"

#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

namespace quorrin::text {
namespace {

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

// Gives a null Converter when ICU cannot open the code page or set its callbacks, so callers test
// it before use. The unique_ptr closes the converter on every return path.
Converter gbkConverter()
{
    UErrorCode status = U_ZERO_ERROR;
    Converter conv(ucnv_open("windows-936", &status), &ucnv_close);
    if (U_FAILURE(status))
        return Converter(nullptr, &ucnv_close);
    // ICU's default callbacks put a substitute character where a conversion fails. Stopping
    // instead sets a failure status, which is what makes decodeGbk and encodeGbk strict.
    ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return Converter(nullptr, &ucnv_close);
    return conv;
}

// Accepts both cases of hex digit; -1 lets callers tell a non-digit from the valid value 0.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The bytes the client escapes in a raw value.
bool clientEscapes(int byte)
{
    // Below 0x21 covers the C0 controls and the blank. "%" is not in the set, so "%25" stays three
    // characters in unescapeRaw.
    return byte < 0x21 || byte == '#' || byte == 0x7F;
}

// Lies above U+10FFFF, so it cannot collide with a decoded character; isSpace and isControl are
// both false for it.
constexpr char32_t kInvalid = 0xFFFFFFFF;

// The code point at text[i], moving i past it; kInvalid (and one byte on)
// for a byte that does not start a well-formed sequence.
char32_t nextCodePoint(std::string_view text, std::size_t& i)
{
    // Goes through unsigned char because a plain char may be signed, and a lead byte such as 0xE4
    // would then compare as negative.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    if (lead < 0x80) {
        ++i;
        return lead;
    }
    int extra = 0;
    char32_t c = 0;
    char32_t min = 0;
    // 0xC0 and 0xC1 could only start overlong forms of ASCII, and leads past 0xF4 only values
    // beyond U+10FFFF, so they fall to the last branch together with stray continuation bytes.
    if (lead >= 0xC2 && lead <= 0xDF) {
        extra = 1, c = lead & 0x1F, min = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        extra = 2, c = lead & 0x0F, min = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        extra = 3, c = lead & 0x07, min = 0x10000;
    } else {
        ++i;
        return kInvalid;
    }
    // The sequence runs past the end: with E4 BD alone, i is 0 and extra is 2, and 0 + 2 >= 2.
    // Without this test the loop below would read outside the view.
    if (i + extra >= text.size()) {
        ++i;
        return kInvalid;
    }
    for (int k = 1; k <= extra; ++k) {
        const unsigned char b = byte(i + k);
        // Only the lead is skipped on failure, so the byte that broke the sequence is looked at
        // again as a possible start: E4 41 gives one kInvalid and then "A".
        if ((b & 0xC0) != 0x80) {
            ++i;
            return kInvalid;
        }
        c = (c << 6) | (b & 0x3F);
    }
    // Catches what the bit patterns alone let through: E0 80 AF decodes to 0x2F, below its min of
    // 0x800; ED A0 80 gives the surrogate 0xD800; F4 90 80 80 gives 0x110000.
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return kInvalid;
    }
    i += extra + 1;
    return c;
}

// Expects a real code point and checks nothing, so kInvalid must be handled before calling.
// U+20AC, for example, becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// White space as the client's toolkit counts it: ASCII's, NEL, and Unicode's
// space, line and paragraph separators.
bool isSpace(char32_t c)
{
    return c == 0x20 || (c >= 0x09 && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

std::string hex(unsigned value, int digits)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    // Digits come out lowest first, hence the insertion at the front. The loop runs once even for
    // 0, so hex(0, 2) gives "00"; digits is a minimum and longer values are not cut.
    do {
        out.insert(out.begin(), kDigits[value % 16]);
        value /= 16;
    } while (value != 0);
    if (static_cast<int>(out.size()) < digits)
        out.insert(0, static_cast<std::size_t>(digits) - out.size(), '0');
    return out;
}

// The text with each of the protocol's separators in it ("," and "|", and
// "^" too when asked) in its full-width form; copied a run at a time, as
// every name of a list reply goes through here.
void appendFullWidth(std::string& out, std::string_view text, bool caret)
{
    std::size_t start = 0;
    // One pass over the bytes: find_first_of would look each one up in the
    // set of separators with a call of its own.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        // A caret is ordinary text unless asked for, and then stays in the current run.
        if (c != ',' && c != '|' && (c != '^' || !caret))
            continue;
        out.append(text.substr(start, at - start));
        out += c == ',' ? "\uFF0C" : c == '|' ? "\uFF5C" : "\uFF3E";
        start = at + 1;
    }
    // Adds what follows the last separator, or the whole text when there was none.
    out.append(text.substr(start));
}

std::string fullWidth(std::string_view text, bool caret)
{
    std::string out;
    out.reserve(text.size() + 8);
    appendFullWidth(out, text, caret);
    return out;
}

}  // namespace

std::optional<std::string> decodeGbk(std::string_view bytes)
{
    // GBK's bytes below 0x80 are ASCII's: most values (codes, pages,
    // addresses) need no converter, whose opening costs more than the rest
    // of the request's parsing.
    if (std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return std::string(bytes);
    Converter conv = gbkConverter();
    if (!conv)
        return std::nullopt;
    // Sized ahead so that one call suffices: two UTF-16 units for each input byte, and some spare.
    std::vector<UChar> wide(bytes.size() * 2 + 2);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t n = ucnv_toUChars(conv.get(), wide.data(), static_cast<int32_t>(wide.size()), bytes.data(),
                                    static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    // A UTF-16 unit takes at most three UTF-8 bytes; a surrogate pair takes four for its two
    // units, well within six.
    std::string out(static_cast<std::size_t>(n) * 3, '\0');
    int32_t written = 0;
    u_strToUTF8(out.data(), static_cast<int32_t>(out.size()), &written, wide.data(), n, &status);
    if (U_FAILURE(status))
        return std::nullopt;
    out.resize(static_cast<std::size_t>(written));
    return out;
}

std::string encodeGbk(std::string_view text)
{
    // An empty result therefore stands for empty input as well as for a failure; a caller that
    // must tell them apart has to look at its input.
    if (text.empty())
        return {};
    Converter conv = gbkConverter();
    if (!conv)
        return {};
    // No UTF-8 byte yields more than one UTF-16 unit, so the byte count is room enough, plus one
    // for the terminator.
    std::vector<UChar> wide(text.size() + 1);
    int32_t units = 0;
    UErrorCode status = U_ZERO_ERROR;
    // Malformed UTF-8 sets a failure status here, so it also ends in an empty result.
    u_strFromUTF8(wide.data(), static_cast<int32_t>(wide.size()), &units, text.data(),
                  static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status))
        return {};
    std::string out(static_cast<std::size_t>(units) * 4 + 4, '\0');
    const int32_t n =
        ucnv_fromUChars(conv.get(), out.data(), static_cast<int32_t>(out.size()), wide.data(), units, &status);
    if (U_FAILURE(status))
        return {};
    out.resize(static_cast<std::size_t>(n));
    return out;
}

std::optional<std::string> decodeUtf8(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();)
        if (nextCodePoint(bytes, i) == kInvalid)
            return std::nullopt;
    return std::string(bytes);
}

std::string validUtf8(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const std::size_t start = i;
        // Since a failure moves on by one byte, a cut-off E4 BD becomes two U+FFFD, not one.
        if (nextCodePoint(bytes, i) == kInvalid)
            out += "\uFFFD";
        else
            out.append(bytes.substr(start, i - start));
    }
    return out;
}

std::string unescapeRaw(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        // An escape needs two more characters, so a "%" too near the end is copied as it is.
        if (value[i] == '%' && i + 2 < value.size()) {
            const int hi = hexValue(value[i + 1]);
            const int lo = hexValue(value[i + 2]);
            // "%23" becomes "#" here, while "%41" fails the test and only its "%" is copied; "41"
            // follows in the next rounds.
            if (hi >= 0 && lo >= 0 && clientEscapes(hi * 16 + lo)) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += value[i];
    }
    return out;
}

std::string unescapeForm(std::string_view value)
{
    std::string out;
    out.reserve(value.size());
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (c == '+') {
            // Only a literal plus turns into a blank; an escaped "%2B" goes through the branch
            // below and stays a plus.
            out += ' ';
        } else if (c == '%' && i + 2 < value.size() && hexValue(value[i + 1]) >= 0 && hexValue(value[i + 2]) >= 0) {
            // The decoded bytes are not checked as UTF-8: "%FF" gives a lone 0xFF byte.
            out += static_cast<char>(hexValue(value[i + 1]) * 16 + hexValue(value[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return out;
}

std::string escapeForm(std::string_view text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out += ch;
        } else {
            // A blank becomes "%20" rather than "+", and unescapeForm reads either. Characters
            // beyond ASCII are escaped byte by byte, so U+00E9 becomes "%C3%A9".
            out += '%';
            out += kDigits[c >> 4];
            out += kDigits[c & 0xF];
        }
    }
    return out;
}

std::size_t length(std::string_view text)
{
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        // Characters from U+10000 up are surrogate pairs in UTF-16. A malformed byte counts as one
        // unit, the same as the U+FFFD validUtf8 puts in its place.
        units += c != kInvalid && c >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::string_view left(std::string_view text, std::size_t units)
{
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        const char32_t c = nextCodePoint(text, next);
        const std::size_t width = c != kInvalid && c >= 0x10000 ? 2 : 1;
        // A pair is never split: with 2 units, "a" followed by U+1F600 gives only "a", as one unit
        // remains and two are needed. The result is a view into text and lives no longer than its
        // bytes.
        if (width > units)
            break;
        units -= width;
        i = next;
    }
    return text.substr(0, i);
}

std::string fromLatin1(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    // The cast keeps bytes from 0x80 up from being sign-extended into huge code points; 0xE9
    // becomes U+00E9, written C3 A9.
    for (const char b : bytes)
        appendUtf8(out, static_cast<unsigned char>(b));
    return out;
}

std::string_view trimmed(std::string_view text)
{
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t next = start;
        if (!isSpace(nextCodePoint(text, next)))
            break;
        start = next;
    }
    std::size_t end = start;
    // UTF-8 is read forwards only, so end is moved past each character that is not white space and
    // rests after the last one. " a b " gives start 1 and end 4, keeping the inner blank; a text
    // of white space alone gives an empty view.
    for (std::size_t i = start; i < text.size();)
        if (!isSpace(nextCodePoint(text, i)))
            end = i;
    return text.substr(start, end - start);
}

std::string replyField(std::string_view text)
{
    return fullWidth(text, false);
}

void appendReplyField(std::string& out, std::string_view text)
{
    appendFullWidth(out, text, false);
}

std::string loginReplyField(std::string_view text)
{
    return fullWidth(text, true);
}

bool isControl(char32_t c)
{
    // The last two ranges are the bidi embeddings and overrides, and the isolates; they can make a
    // line display in another order than it is stored.
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069);
}

bool hasControl(std::string_view text)
{
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        // Malformed bytes do not count as controls here; printable shows them as U+FFFD.
        if (c != kInvalid && isControl(c))
            return true;
    }
    return false;
}

std::string printable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = nextCodePoint(text, i);
        // Doubling the backslash keeps a typed "\n" distinct from an escaped line break. The named
        // escapes come before the isControl tests, which would otherwise write a tab as \x09, and
        // kInvalid is caught before appendUtf8 could encode it.
        if (c == u'\\')
            out += "\\\\";
        else if (c == u'\t')
            out += "\\t";
        else if (c == u'\n')
            out += "\\n";
        else if (c == u'\r')
            out += "\\r";
        else if (c == kInvalid)
            out += "\uFFFD";
        else if (isControl(c) && c < 0x100)
            out += "\\x" + hex(c, 2);
        else if (isControl(c))
            out += "\\u{" + hex(c, 4) + "}";
        else
            appendUtf8(out, c);
    }
    return out;
}

std::string html(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else if (c == '&')
            out += "&amp;";
        else if (c == '"')
            out += "&quot;";
        else
            out += c;
    }
    return out;
}

std::string localTime(std::int64_t ms)
{
    // Division truncates towards zero, so negative times are shifted to round down: -1 ms gives
    // -1000 / 1000 = -1, the second before the epoch, and -1000 ms also gives -1.
    const auto seconds = static_cast<std::time_t>(ms >= 0 ? ms / 1000 : (ms - 999) / 1000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char out[64];
    const std::size_t n = std::strftime(out, sizeof out, "%Y-%m-%d %H:%M:%S", &parts);
    return std::string(out, n);
}

}  // namespace quorrin::text
