/*
 * Wraps one open registry key under HKEY_CURRENT_USER and reports failures as SettingsError codes.
 * open() sets the handle that read() and write() use, and close() or the destructor releases it;
 * create() works on a handle of its own and leaves the current key alone.
 */
#include "platform/win32/registrykey.h"

#include <windows.h>

namespace quorrin::win32 {
namespace {

// Registry functions take a subkey path without a leading backslash, so "\Software\mervane"
// becomes "Software\mervane".
std::wstring subKey(std::wstring_view path)
{
    while (!path.empty() && path.front() == L'\\')
        path.remove_prefix(1);
    return std::wstring(path);
}

LONG createOrOpen(std::wstring_view path, HKEY& key)
{
    return RegCreateKeyExW(HKEY_CURRENT_USER, subKey(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                           nullptr, &key, nullptr);
}

}  // namespace

RegistryKey::~RegistryKey()
{
    close();
}

bool RegistryKey::open(std::wstring_view path, bool createIfMissing)
{
    HKEY opened = nullptr;
    const LONG rc = createIfMissing
                        ? createOrOpen(path, opened)
                        : RegOpenKeyExW(HKEY_CURRENT_USER, subKey(path).c_str(), 0, KEY_ALL_ACCESS, &opened);
    if (rc != ERROR_SUCCESS)
        return false;
    // The earlier key is closed only once the new one is open, so a failed open leaves it usable.
    close();
    key_ = opened;
    return true;
}

SettingsError RegistryKey::create(std::wstring_view path)
{
    HKEY created = nullptr;
    if (createOrOpen(path, created) != ERROR_SUCCESS)
        return SettingsError::CreateKeyFailed;
    RegCloseKey(created);
    return SettingsError::None;
}

SettingsError RegistryKey::read(std::wstring_view name, std::wstring& text) const
{
    text.clear();
    if (!key_)
        return SettingsError::None;
    const std::wstring valueName(name);
    DWORD type = 0;
    DWORD size = 0;
    // This first call asks only for type and size. Its failure, as for a missing value, counts as
    // empty text, not as an error.
    if (RegQueryValueExW(key_, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return SettingsError::None;
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return SettingsError::InvalidDataType;
    // One character more than the data holds, so that data stored without
    // its NUL still ends in one.
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    // `size` still holds the byte count from the first call; if the value has grown since, the
    // call fails and the read reports GetDataFailed.
    if (RegQueryValueExW(key_, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return SettingsError::GetDataFailed;
    // Copies up to the first NUL, dropping the padding.
    text.assign(data.c_str());
    return SettingsError::None;
}

SettingsError RegistryKey::write(std::wstring_view name, std::wstring_view text)
{
    const std::wstring data(text);
    // The size is in bytes and includes the NUL: "abc" is stored as (3 + 1) * 2 = 8 bytes.
    if (!key_ ||
        RegSetValueExW(key_, std::wstring(name).c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        return SettingsError::SetDataFailed;
    return SettingsError::None;
}

void RegistryKey::close()
{
    if (key_)
        RegCloseKey(key_);
    // Cleared so that a second close(), such as the destructor's, does nothing.
    key_ = nullptr;
}

}  // namespace quorrin::win32
