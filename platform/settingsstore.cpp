/*
 * Builds the stores' error messages as QString. Each named function fixes one error code and goes
 * through text(), which takes the wording from settingsErrorText(): invalidDataType("rndcode")
 * gives "Invalid data type for 'rndcode'".
 */
#include "platform/settingsstore.h"

namespace quorrin {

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

}  // namespace quorrin
