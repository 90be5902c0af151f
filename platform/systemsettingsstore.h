#pragma once

#include "platform/settingsstore.h"

namespace quorrin {

// The store this platform uses: the registry on Windows, mervane.conf in the
// user's configuration folder elsewhere.
SettingsStoreFactory defaultSettingsStoreFactory();

}  // namespace quorrin
