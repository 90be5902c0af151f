#pragma once

#ifdef _WIN32

#include "platform/settingsstore.h"

#include <windows.h>

// The settings key in the current user's registry, with full access.
class RegistrySettingsStore final : public SettingsStore {
public:
    RegistrySettingsStore() = default;
    ~RegistrySettingsStore() override;
    RegistrySettingsStore(const RegistrySettingsStore&) = delete;
    RegistrySettingsStore& operator=(const RegistrySettingsStore&) = delete;

    bool openKey(const QString& path, bool createIfMissing) override;
    void createKey(const QString& path) override;
    QString readString(const QString& name) override;
    void writeString(const QString& name, const QString& value) override;
    void closeKey() override;

private:
    HKEY key_ = nullptr;
};

#endif
