#pragma once

class QApplication;

namespace quorrin {

// The program's own skin, applied to every window of the application, the
// dialogs included: edits, push buttons, panels, group boxes, the tab control
// and scroll bars. Labels, lists and the banner keep the plain look.
void applySkin(QApplication& app);

}  // namespace quorrin
