#include "platform/settingsstore.h"

#include "platform/filesettingsstore.h"
#ifdef _WIN32
#include "platform/registrysettingsstore.h"
#endif

namespace settingserrors {
QString text(SettingsError error, const QString& subject)
{
    return QString::fromStdWString(settingsErrorText(error, subject.toStdWString()));
}

QString createKeyFailed(const QString& path)
{
    return text(SettingsError::CreateKeyFailed, path);
}
QString invalidDataType(const QString& name)
{
    return text(SettingsError::InvalidDataType, name);
}
QString getDataFailed(const QString& name)
{
    return text(SettingsError::GetDataFailed, name);
}
QString setDataFailed(const QString& name)
{
    return text(SettingsError::SetDataFailed, name);
}
}  // namespace settingserrors

SettingsStoreFactory defaultSettingsStoreFactory()
{
#ifdef _WIN32
    return [] { return std::unique_ptr<SettingsStore>(new RegistrySettingsStore); };
#else
    return [] { return std::unique_ptr<SettingsStore>(new FileSettingsStore(FileSettingsStore::defaultPath())); };
#endif
}
