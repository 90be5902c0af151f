#include "platform/systemshell.h"

#include "platform/win32/shell.h"

namespace quorrin {

bool openWithWindowsShell(const QString& address, quintptr owner)
{
    return win32::openWithShell(address.toStdWString(), reinterpret_cast<win32::WindowHandle>(owner));
}

}  // namespace quorrin
