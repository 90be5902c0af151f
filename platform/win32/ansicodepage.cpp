#include "platform/win32/ansicodepage.h"

#include <windows.h>

namespace win32 {

std::string ansiCodePageConverter()
{
    return "windows-" + std::to_string(GetACP());
}

}  // namespace win32
