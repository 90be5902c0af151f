/*
 * Gives the whole application one Qt style sheet, whose rules reach widgets by class, by the
 * object name Form1 that the main window sets, and by the dynamic property panel.
 */
#include "app/skin.h"

#include <QApplication>

namespace quorrin {

// Style sheet sizes leave out border and margin, so the tab numbers must add up to the main
// window's 150 x 20 tabs: 148 plus two side borders, and 19 plus the top border. An unselected tab
// has 2 of margin, 1 of border and 17 of height, again 20, so its top sits lower while the row
// keeps its height.
void applySkin(QApplication& app)
{
    // Fonts stay with the widgets: the layout gives each control its own.
    app.setStyleSheet(QStringLiteral(R"(
QWidget#Form1, QDialog { background: #eef2f7; }
QPushButton {
  color: #123456; border: 1px solid #7a93b4; border-radius: 3px;
  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #fdfefe, stop:1 #d5e1ef);
  padding: 1px 6px;
}
QPushButton:hover { border-color: #3d6fb4; background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #ffffff, stop:1 #e2ecf8); }
QPushButton:pressed { background: #c3d4ea; }
QPushButton:disabled { color: #8a97a8; border-color: #b8c4d3; background: #e4e9ef; }
QLineEdit {
  border: 1px solid #7a93b4; border-radius: 2px; background: white; padding: 0 3px;
  selection-background-color: #3d6fb4;
}
QLineEdit:focus { border-color: #3d6fb4; }
QGroupBox { border: 1px solid #9fb3cc; border-radius: 4px; margin-top: 0.6em; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: #1d3c66; }
QTabWidget::pane { border: 1px solid #9fb3cc; top: -1px; background: #f6f8fb; }
QTabBar::tab {
  width: 148px; height: 19px; padding: 0; margin: 0;
  border: 1px solid #9fb3cc; border-bottom: none; background: #dbe5f1; color: #123456;
}
QTabBar::tab:selected { background: #f6f8fb; }
QTabBar::tab:!selected { margin-top: 2px; height: 17px; }
QLabel[panel="true"] { border: 2px outset #c9d6e6; background: #eef2f7; }
QScrollBar:vertical { background: #e4e9ef; width: 14px; }
QScrollBar:horizontal { background: #e4e9ef; height: 14px; }
QScrollBar::handle { background: #b7c7dc; border: 1px solid #8aa1c0; border-radius: 3px; min-height: 16px; min-width: 16px; }
)"));
}

}  // namespace quorrin
