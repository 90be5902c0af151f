#pragma once

#include <string>
#include <string_view>
#include <vector>

// The system's ANSI code page through the Win32 API: the Windows client's
// code page, in place of the ICU converter the other builds use.
namespace quorrin::win32 {

// The system's ANSI code page (GetACP): 936 on a Chinese (PRC) system.
unsigned ansiCodePage();

// True when the system can convert with the code page.
bool isCodePage(unsigned codePage);

// Text to code-page bytes without best-fit look-alikes: a character the
// code page lacks becomes the code page's default character, once per
// character, and sets *lacking.
std::string toCodePage(unsigned codePage, std::wstring_view text, bool* lacking = nullptr);

// The characters of the text that the code page lacks, each once, in order.
std::wstring lackingCharacters(unsigned codePage, std::wstring_view text);

// Code-page bytes to text; a byte sequence the code page lacks becomes U+FFFD.
std::wstring fromCodePage(unsigned codePage, std::string_view bytes);

// For each byte: true when a character starts there.
std::vector<bool> characterStarts(unsigned codePage, std::string_view bytes);

}  // namespace quorrin::win32
