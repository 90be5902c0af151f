#pragma once

class QApplication;
class QPoint;
class QRect;

namespace quorrin {

class MainWindow;

// The program's start, shared by the program and the start-up benchmark.
// Right after the QApplication is made: its name, its desktop entry, the quit
// rule, Qt's own texts in Chinese and the skin.
void setUpApplication(QApplication& app);
// Shows the main window centred in its screen's available area, whole
// where it fits (placedWithin); the program ends once the window has closed
// and no handler waits for a reply any more.
void showMainWindow(MainWindow& window);

// Where a window's frame goes in a screen's available area: centred, and on
// each axis where it does not fit, against the area's top or left edge.
QPoint placedWithin(const QRect& frame, const QRect& available);

}  // namespace quorrin
