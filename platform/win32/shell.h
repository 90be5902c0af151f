#pragma once

#include <string>

// A window's handle as <windows.h> names it (HWND), without including it.
struct HWND__;

namespace quorrin::win32 {

using WindowHandle = HWND__*;

// Hands an address to the shell, which opens it with the handler registered
// for its scheme (the user's browser for http), owned by `owner`: the window
// whose action opens it, which the shell's own messages belong to. False
// when the shell found no handler or the handler did not start.
bool openWithShell(const std::wstring& address, WindowHandle owner);

// The shell's open operation as openWithShell calls it: ShellExecuteW, or a
// recorder a test puts in its place (nullptr restores ShellExecuteW).
using ShellOpen = bool (*)(const std::wstring& address, WindowHandle owner);
void setShellOpen(ShellOpen open);

}  // namespace quorrin::win32
