#include "platform/win32/shell.h"

#include <windows.h>
#include <shellapi.h>

namespace quorrin::win32 {

namespace {

bool shellExecute(const std::wstring& address, WindowHandle owner)
{
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(owner, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values of 32 and below are the shell's errors.
    return result > 32;
}

ShellOpen installed = nullptr;

}  // namespace

bool openWithShell(const std::wstring& address, WindowHandle owner)
{
    return (installed ? installed : shellExecute)(address, owner);
}

void setShellOpen(ShellOpen open)
{
    installed = open;
}

}  // namespace quorrin::win32
