#pragma once

#ifdef _WIN32

#include "platform/settingsstore.h"
#include "platform/win32/registrykey.h"

namespace quorrin {

// The settings key in the current user's registry, with full access: the
// Windows layer's registry key, with its error codes raised as the store's
// errors.
class RegistrySettingsStore final : public SettingsStore {
public:
    bool openKey(const QString& path, bool createIfMissing) override;
    void createKey(const QString& path) override;
    QString readString(const QString& name) override;
    void writeString(const QString& name, const QString& value) override;
    void closeKey() override;

private:
    win32::RegistryKey key_;
};

}  // namespace quorrin

#endif
