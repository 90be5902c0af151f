#include "platform/win32/ansicodepage.h"

#include <windows.h>

namespace quorrin::win32 {

std::string ansiCodePageConverter()
{
    return "windows-" + std::to_string(GetACP());
}

}  // namespace quorrin::win32
