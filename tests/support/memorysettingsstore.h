#pragma once

#include "platform/settingsstore.h"

#include <QMap>
#include <QString>

#include <optional>

namespace quorrin {

// An in-memory settings store with registry-style value types, shared by all
// the stores that one MemoryRegistry hands out. Tests use it for the cases a
// file cannot show: values of the wrong type, keys that cannot be created,
// writes that fail.
class MemoryRegistry final {
public:
    enum class Type { String, ExpandString, Dword, Binary };
    struct Value {
        Type type = Type::String;
        QString text;
    };

    QMap<QString, QMap<QString, Value>> keys;
    bool failCreate = false;
    QString failWriteOf;  // the value name whose write fails; "*" for every write

    // Stores that work on this registry, which must outlive them.
    SettingsStoreFactory factory();
};

class MemorySettingsStore final : public SettingsStore {
public:
    // The registry must outlive the store.
    explicit MemorySettingsStore(MemoryRegistry* registry) : registry_(registry) {}

    bool openKey(const QString& path, bool createIfMissing) override;
    void createKey(const QString& path) override;
    QString readString(const QString& name) override;
    void writeString(const QString& name, const QString& value) override;
    void closeKey() override;

private:
    MemoryRegistry* registry_;
    std::optional<QString> currentKey_;
};

}  // namespace quorrin
