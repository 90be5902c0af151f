#include "platform/settingsstore.h"

#include "platform/filesettingsstore.h"
#ifdef _WIN32
#include "platform/registrysettingsstore.h"
#endif

namespace settingserrors {
QString createKeyFailed(const QString& path)
{
    return QStringLiteral("Failed to create key %1").arg(path);
}
QString invalidDataType(const QString& name)
{
    return QStringLiteral("Invalid data type for '%1'").arg(name);
}
QString getDataFailed(const QString& name)
{
    return QStringLiteral("Failed to get data for '%1'").arg(name);
}
QString setDataFailed(const QString& name)
{
    return QStringLiteral("Failed to set data for '%1'").arg(name);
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
