#pragma once

namespace quorrin {

// Installs Qt's own Simplified Chinese texts (the standard buttons, so a box's
// single button reads "确定", the edits' context menus, the file dialogs),
// whatever the user's locale, so that they speak the window's language. Looked
// for beside the program first (its translations folder, where the Windows
// package puts them), then in Qt's own translations folder. Installed once
// per application; false when no catalogue was found (Qt's English texts
// then stay). The program and the tests both call it after making the
// application object.
bool installQtTranslations();

}  // namespace quorrin
