#pragma once

#include "platform/settingserrortext.h"

#include <string>
#include <string_view>

// Win32's key handle (HKEY is a pointer to it), declared here so that the Qt
// code above this layer need not include <windows.h>.
struct HKEY__;

namespace quorrin::win32 {

// A key under HKEY_CURRENT_USER, opened with full access: the settings store's
// operations on the registry, with its error codes. A key path may start with
// "\" (it starts at the root either way).
class RegistryKey final {
public:
    RegistryKey() = default;
    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    // On success the key becomes the current key (an earlier one is closed
    // first); on failure the current key stays as it was.
    bool open(std::wstring_view path, bool createIfMissing);
    // Creates the key (non-volatile) without making it current.
    static SettingsError create(std::wstring_view path);
    // A REG_SZ or REG_EXPAND_SZ value as stored, up to its first NUL, never
    // expanded. Empty when there is no current key, or the value is missing
    // or 0 bytes long; InvalidDataType for a value of another type,
    // GetDataFailed when its data cannot be read after its size was.
    SettingsError read(std::wstring_view name, std::wstring& text) const;
    // Writes REG_SZ: the text and one NUL. SetDataFailed without a current key.
    SettingsError write(std::wstring_view name, std::wstring_view text);
    // Closes the current key, if any.
    void close();

private:
    HKEY__* key_ = nullptr;
};

}  // namespace quorrin::win32
