#pragma once

#include <string>

namespace quorrin::win32 {

// The ICU converter for the system's ANSI code page: "windows-" and the code
// page's number, "windows-936" on a Chinese (PRC) system.
std::string ansiCodePageConverter();

}  // namespace quorrin::win32
