#pragma once

#include <string>

namespace quorrin::win32 {

// Hands an address to the shell, which opens it with the handler registered
// for its scheme (the user's browser for http). False when the shell found
// no handler or the handler did not start.
bool openWithShell(const std::wstring& address);

}  // namespace quorrin::win32
