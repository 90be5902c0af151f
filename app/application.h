#pragma once

class QApplication;

namespace quorrin {

class MainWindow;

// The program's start, shared by the program and the start-up benchmark.
// Right after the QApplication is made: its name, its desktop entry, the quit
// rule, Qt's own texts in Chinese and the skin.
void setUpApplication(QApplication& app);
// Shows the main window centred on its screen; the program ends once the
// window has closed and no handler waits for a reply any more.
void showMainWindow(MainWindow& window);

}  // namespace quorrin
