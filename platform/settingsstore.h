#pragma once

#include "platform/settingserrortext.h"

#include <QString>

#include <functional>
#include <memory>

namespace quorrin {

// The store that keeps the client's settings between runs: keys holding
// named text values. Each load or save step makes a store of its own, opens
// the settings key, and closes it when the step ends.
//
// Errors are raised as AppError with the texts below.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // Opens the key for full access, creating it when asked. On success it
    // becomes the current key (an earlier one is closed first); on failure the
    // current key stays as it was.
    virtual bool openKey(const QString& path, bool createIfMissing) = 0;
    // Creates the key without making it current; raises "Failed to create key %s".
    virtual void createKey(const QString& path) = 0;
    // Empty when there is no current key, or the value is missing or empty.
    // Raises "Invalid data type for '%s'" for a value that is not a string,
    // "Failed to get data for '%s'" when the data cannot be read.
    virtual QString readString(const QString& name) = 0;
    // Raises "Failed to set data for '%s'".
    virtual void writeString(const QString& name, const QString& value) = 0;
    virtual void closeKey() = 0;
    // A message for the user about something the store did by itself (a
    // damaged settings file kept aside), once; empty when there is none.
    virtual QString takeNotice() { return {}; }
};

using SettingsStoreFactory = std::function<std::unique_ptr<SettingsStore>()>;

namespace settingserrors {
// The error's text (platform/settingserrortext.h) with the key path or value
// name in it.
QString text(SettingsError error, const QString& subject);
QString createKeyFailed(const QString& path);
QString invalidDataType(const QString& name);
QString getDataFailed(const QString& name);
QString setDataFailed(const QString& name);
}  // namespace settingserrors

}  // namespace quorrin
