#include "platform/systemshell.h"

#include "platform/win32/shell.h"

namespace quorrin {

bool openWithWindowsShell(const QString& address)
{
    return win32::openWithShell(address.toStdWString());
}

}  // namespace quorrin
