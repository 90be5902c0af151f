/*
 * Chooses the settings store at compile time. Each call of the returned factory makes a new store,
 * with no key open, owned by the caller.
 */
#include "platform/systemsettingsstore.h"

#ifdef _WIN32
#include "platform/registrysettingsstore.h"
#else
#include "platform/filesettingsstore.h"
#endif

namespace quorrin {

SettingsStoreFactory defaultSettingsStoreFactory()
{
#ifdef _WIN32
    return [] { return std::unique_ptr<SettingsStore>(new RegistrySettingsStore); };
#else
    return [] { return std::unique_ptr<SettingsStore>(new FileSettingsStore(FileSettingsStore::defaultPath())); };
#endif
}

}  // namespace quorrin
