#pragma once

#include <QString>

namespace quorrin {

// Points the user's data folder (where the purchase journal lives) at
// `path`: XDG_DATA_HOME, or on Windows the user's "Local AppData" shell
// folder, in the registry (the Windows tests run in a throw-away Wine
// prefix).
void setDataFolder(const QString& path);

}  // namespace quorrin
