/*
 * Redirects per-user data with a registry value on Windows, which outlasts the process, or with an
 * environment variable elsewhere, which does not.
 */
#include "tests/support/datafolder.h"

#include <QDir>

#ifdef _WIN32
#include <windows.h>
#endif

namespace quorrin {

void setDataFolder(const QString& path)
{
#ifdef _WIN32
    const std::wstring folder = QDir::toNativeSeparators(path).toStdWString();
    // The size is in bytes and counts the terminating null: 3 characters give (3 + 1) * 2 = 8.
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                    L"Local AppData", REG_SZ, folder.c_str(),
                    static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t)));
#else
    qputenv("XDG_DATA_HOME", path.toLocal8Bit());
#endif
}

}  // namespace quorrin
