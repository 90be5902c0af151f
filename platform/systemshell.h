#pragma once

#include <QString>

namespace quorrin {

// Windows only: hands an address to the shell, which opens it with the
// handler registered for its scheme (the user's browser for http), owned by
// the native window `owner` (0 for none). False when the shell found no
// handler or the handler did not start. The Qt side of
// platform/win32/shell.h.
bool openWithWindowsShell(const QString& address, quintptr owner);

}  // namespace quorrin
