#ifdef _WIN32

#include "platform/registrysettingsstore.h"

#include "platform/error.h"

namespace {
std::wstring subKey(const QString& path)
{
    QString p = path;
    while (p.startsWith(u'\\'))
        p.remove(0, 1);
    return p.toStdWString();
}
}  // namespace

RegistrySettingsStore::~RegistrySettingsStore()
{
    closeKey();
}

bool RegistrySettingsStore::openKey(const QString& path, bool createIfMissing)
{
    HKEY opened = nullptr;
    LONG rc;
    if (createIfMissing)
        rc = RegCreateKeyExW(HKEY_CURRENT_USER, subKey(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &opened, nullptr);
    else
        rc = RegOpenKeyExW(HKEY_CURRENT_USER, subKey(path).c_str(), 0, KEY_ALL_ACCESS, &opened);
    if (rc != ERROR_SUCCESS)
        return false;
    closeKey();
    key_ = opened;
    return true;
}

void RegistrySettingsStore::createKey(const QString& path)
{
    HKEY created = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, subKey(path).c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &created, nullptr) != ERROR_SUCCESS)
        throw AppError(settingserrors::createKeyFailed(path));
    RegCloseKey(created);
}

QString RegistrySettingsStore::readString(const QString& name)
{
    if (!key_)
        return {};
    const std::wstring valueName = name.toStdWString();
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key_, valueName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS || size == 0)
        return {};
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw AppError(settingserrors::invalidDataType(name));
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key_, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        throw AppError(settingserrors::getDataFailed(name));
    return QString::fromWCharArray(data.c_str());
}

void RegistrySettingsStore::writeString(const QString& name, const QString& value)
{
    const std::wstring data = value.toStdWString();
    if (!key_ ||
        RegSetValueExW(key_, name.toStdWString().c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t))) != ERROR_SUCCESS)
        throw AppError(settingserrors::setDataFailed(name));
}

void RegistrySettingsStore::closeKey()
{
    if (key_)
        RegCloseKey(key_);
    key_ = nullptr;
}

#endif
