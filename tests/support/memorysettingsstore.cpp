/*
 * Keeps settings in nested maps: key path, then value name, then typed value. Stores from one
 * registry share those maps, so one reads what another wrote, but each has its own open key.
 * Without an open key a read gives an empty string and a write throws.
 */
#include "tests/support/memorysettingsstore.h"

#include "platform/error.h"

namespace quorrin {

SettingsStoreFactory MemoryRegistry::factory()
{
    return [this] { return std::unique_ptr<SettingsStore>(new MemorySettingsStore(this)); };
}

bool MemorySettingsStore::openKey(const QString& path, bool createIfMissing)
{
    if (!registry_->keys.contains(path)) {
        if (!createIfMissing || registry_->failCreate)
            return false;
        // Indexing alone inserts the empty key. A failed open returns earlier and leaves the
        // previously open key current.
        registry_->keys[path];
    }
    currentKey_ = path;
    return true;
}

void MemorySettingsStore::createKey(const QString& path)
{
    if (registry_->failCreate)
        throw AppError(settingserrors::createKeyFailed(path));
    registry_->keys[path];
}

QString MemorySettingsStore::readString(const QString& name)
{
    if (!currentKey_)
        return {};
    const auto& values = registry_->keys[*currentKey_];
    const auto value = values.constFind(name);
    if (value == values.cend())
        return {};
    if (value->type != MemoryRegistry::Type::String && value->type != MemoryRegistry::Type::ExpandString)
        throw AppError(settingserrors::invalidDataType(name));
    return value->text;
}

void MemorySettingsStore::writeString(const QString& name, const QString& value)
{
    if (!currentKey_ || registry_->failWriteOf == name || registry_->failWriteOf == QLatin1String("*"))
        throw AppError(settingserrors::setDataFailed(name));
    // Replaces the type along with the text, so an ExpandString or Dword value becomes a String.
    registry_->keys[*currentKey_][name] = MemoryRegistry::Value{MemoryRegistry::Type::String, value};
}

void MemorySettingsStore::closeKey()
{
    currentKey_.reset();
}

}  // namespace quorrin
