#include "platform/win32/shell.h"

#include <windows.h>
#include <shellapi.h>

namespace quorrin::win32 {

bool openWithShell(const std::wstring& address)
{
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values of 32 and below are the shell's errors.
    return result > 32;
}

}  // namespace quorrin::win32
