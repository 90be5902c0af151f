#include "platform/win32/ansicodepage.h"

#include <windows.h>

namespace quorrin::win32 {
namespace {

// UTF-8 and GB18030 take no flags and no default character (the API's rule);
// they lack no character anyway.
bool takesFlags(unsigned codePage)
{
    return codePage != CP_UTF8 && codePage != 54936;
}

// The text's characters, a surrogate pair as one.
std::vector<std::wstring_view> characters(std::wstring_view text)
{
    std::vector<std::wstring_view> out;
    for (size_t i = 0; i < text.size();) {
        const bool pair = IS_HIGH_SURROGATE(text[i]) && i + 1 < text.size() && IS_LOW_SURROGATE(text[i + 1]);
        const size_t length = pair ? 2 : 1;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// One conversion; *usedDefault tells whether a character was missing.
std::string convert(unsigned codePage, std::wstring_view text, bool* usedDefault)
{
    const DWORD flags = takesFlags(codePage) ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL used = FALSE;
    BOOL* usedPointer = takesFlags(codePage) ? &used : nullptr;
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, nullptr, usedPointer);
    std::string out(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(codePage, flags, text.data(), length, out.data(), size, nullptr, usedPointer);
    *usedDefault = used != FALSE;
    return out;
}

std::string defaultCharacter(unsigned codePage)
{
    CPINFO info{};
    if (!GetCPInfo(codePage, &info) || info.DefaultChar[0] == 0)
        return "?";
    return info.DefaultChar[1] == 0 ? std::string(1, static_cast<char>(info.DefaultChar[0]))
                                    : std::string(reinterpret_cast<const char*>(info.DefaultChar), 2);
}

}  // namespace

unsigned ansiCodePage()
{
    return GetACP();
}

bool isCodePage(unsigned codePage)
{
    return IsValidCodePage(codePage) != FALSE;
}

std::string toCodePage(unsigned codePage, std::wstring_view text, bool* lacking)
{
    bool used = false;
    std::string out = convert(codePage, text, &used);
    if (lacking)
        *lacking = used;
    if (!used)
        return out;
    // The API writes a default character per UTF-16 unit: once more, a
    // character at a time, so that a character outside the BMP gives one.
    out.clear();
    const std::string fallback = defaultCharacter(codePage);
    for (const std::wstring_view character : characters(text)) {
        std::string bytes = convert(codePage, character, &used);
        out += used ? fallback : bytes;
    }
    return out;
}

std::wstring lackingCharacters(unsigned codePage, std::wstring_view text)
{
    bool used = false;
    convert(codePage, text, &used);
    std::wstring missing;
    if (!used)
        return missing;
    for (const std::wstring_view character : characters(text)) {
        convert(codePage, character, &used);
        if (used && missing.find(character) == std::wstring::npos)
            missing += character;
    }
    return missing;
}

std::vector<bool> characterStarts(unsigned codePage, std::string_view bytes)
{
    std::vector<bool> starts(bytes.size(), false);
    for (size_t i = 0; i < bytes.size();) {
        starts[i] = true;
        const auto byte = static_cast<unsigned char>(bytes[i]);
        size_t length = 1;
        if (codePage == CP_UTF8) {
            while (i + length < bytes.size() && (static_cast<unsigned char>(bytes[i + length]) & 0xC0) == 0x80)
                ++length;
        } else if (IsDBCSLeadByteEx(codePage, byte) && i + 1 < bytes.size() &&
                   static_cast<unsigned char>(bytes[i + 1]) >= 0x40) {
            // The double-byte ANSI code pages (932, 936, 949, 950) take trail
            // bytes from 0x40 up: a lower byte is a character of its own.
            length = 2;
        }
        i += length;
    }
    return starts;
}

std::wstring fromCodePage(unsigned codePage, std::string_view bytes)
{
    const auto convertStrictly = [codePage](std::string_view part, std::wstring* out) {
        const int length = static_cast<int>(part.size());
        const int size = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, part.data(), length, nullptr, 0);
        if (size <= 0)
            return false;
        const size_t at = out->size();
        out->resize(at + static_cast<size_t>(size));
        MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, part.data(), length, out->data() + at, size);
        return true;
    };
    std::wstring out;
    if (bytes.empty() || convertStrictly(bytes, &out))
        return out;
    // Something in it is not of the code page: a character at a time, each
    // bad one as U+FFFD.
    out.clear();
    const std::vector<bool> starts = characterStarts(codePage, bytes);
    for (size_t i = 0; i < bytes.size();) {
        size_t end = i + 1;
        while (end < bytes.size() && !starts[end])
            ++end;
        if (!convertStrictly(bytes.substr(i, end - i), &out))
            out += L'\xFFFD';
        i = end;
    }
    return out;
}

}  // namespace quorrin::win32
