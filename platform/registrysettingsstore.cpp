/*
 * Adapts the registry key wrapper to the settings store interface, converting strings both ways
 * and raising error codes as AppError. Without an open key, reading gives an empty string while
 * writing raises an error.
 */
#ifdef _WIN32

#include "platform/registrysettingsstore.h"

#include "platform/error.h"

namespace quorrin {

namespace {
void raise(SettingsError error, const QString& subject)
{
    if (error != SettingsError::None)
        throw AppError(settingserrors::text(error, subject));
}
}  // namespace

bool RegistrySettingsStore::openKey(const QString& path, bool createIfMissing)
{
    // A failure comes back as false, not as an AppError.
    return key_.open(path.toStdWString(), createIfMissing);
}

void RegistrySettingsStore::createKey(const QString& path)
{
    raise(win32::RegistryKey::create(path.toStdWString()), path);
}

QString RegistrySettingsStore::readString(const QString& name)
{
    std::wstring text;
    // Raises before the text is converted, so a failed read never returns a value.
    raise(key_.read(name.toStdWString(), text), name);
    return QString::fromStdWString(text);
}

void RegistrySettingsStore::writeString(const QString& name, const QString& value)
{
    raise(key_.write(name.toStdWString(), value.toStdWString()), name);
}

void RegistrySettingsStore::closeKey()
{
    key_.close();
}

}  // namespace quorrin

#endif
