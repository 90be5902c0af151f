#pragma once

#include <string>
#include <string_view>

namespace quorrin {

// What went wrong in a settings store operation, and the text every backend
// reports for it. Plain C++, so that the Windows registry layer, which has no
// Qt, gives the very texts the other backends give.
enum class SettingsError { None, CreateKeyFailed, InvalidDataType, GetDataFailed, SetDataFailed };

// The text with the key path (CreateKeyFailed) or the value name in it; empty
// for None.
inline std::wstring settingsErrorText(SettingsError error, std::wstring_view subject)
{
    const std::wstring s(subject);
    switch (error) {
        case SettingsError::None:
            return {};
        case SettingsError::CreateKeyFailed:
            return L"Failed to create key " + s;
        case SettingsError::InvalidDataType:
            return L"Invalid data type for '" + s + L"'";
        case SettingsError::GetDataFailed:
            return L"Failed to get data for '" + s + L"'";
        case SettingsError::SetDataFailed:
            return L"Failed to set data for '" + s + L"'";
    }
    return {};
}

}  // namespace quorrin
