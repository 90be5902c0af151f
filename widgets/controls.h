#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QList>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QTabBar>
#include <QTabWidget>

#include <utility>

class QGroupBox;
class QPushButton;
class QTreeWidget;

// The controls the windows are made of, and how each kind is placed: at a
// fixed place and size in its parent, named (objectName) as the layout names
// it, since tests, screenshots and screen readers find it by that name.
namespace quorrin {

// The window font: "MS Sans Serif" where the system has it, else the nearest
// sans face with Chinese characters; `pixels` is the character height.
QFont windowFont(int pixels = 11);
// The Kai face ("楷体_GB2312", else the nearest Kai face) at a character height.
QFont kaiFont(int pixels);

// A label that sizes itself to its text when the text changes, as the
// layout's self-sizing labels do. Always plain text.
void setCaption(QLabel* label, const QString& text);

// A caption as a screen reader should say it, without its blanks and its
// closing colon: "可       返：" is "可返".
QString spokenCaption(const QLabel* caption);

// A label that reports mouse clicks; link labels are blue, underlined and show
// the hand cursor. A link is also reached with Tab (a click gives it no
// focus, as a label takes none) and opened with Enter or Space; it shows a
// dotted mark while it has the focus.
class ClickLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    void makeLink();

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
};

// A single-line edit that reports mouse clicks, and the focus leaving it for
// another control of its window.
class ClickEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit ClickEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

signals:
    void clicked();
    void exited();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

// A tab control whose tabs are all one fixed size, whatever the style or the
// caption: a style sheet's width and height count without the tab's border,
// and a style's own sizes follow the caption.
class FixedTabWidget final : public QTabWidget {
    Q_OBJECT
public:
    explicit FixedTabWidget(QWidget* parent = nullptr);
    void setTabSize(QSize size);
};

// A push button's busy state: disabled, with its busy caption, while its
// handler waits. Qt hands the focus of a button it disables to the next
// control; when the busy state ends, the button has the focus again if it
// had it before, unless the user has put the focus elsewhere meanwhile.
class BusyButton final {
public:
    void start(QPushButton* button, const QString& busyCaption);
    // Enabled again, with its idle caption.
    void end(const QString& idleCaption);

private:
    QPointer<QPushButton> button_;
    bool hadFocus_ = false;
    // Where Qt put the focus when the button was disabled.
    QPointer<QWidget> focusWhileBusy_;
};

// Where a window's `frame` goes to lie within `available` (its screen's
// available area), moved no more than it must on each axis; where it does
// not fit, against the area's top or left edge, so its title bar and its
// first controls stay in reach.
QPoint movedWithin(const QRect& frame, const QRect& available);

// A control of type W in `parent`, named and placed.
template <typename W>
W* place(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* widget = new W(parent);
    widget->setObjectName(QLatin1String(name));
    widget->setGeometry(left, top, width, height);
    return widget;
}

// A plain-text label; self-sizing unless `fixed`.
QLabel* makeLabel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text,
                  const QFont& font, bool fixed = false);
// A self-sizing label in red, in the window font.
QLabel* makeRedLabel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text);
ClickLabel* makeLinkLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                          const QString& text);
// A push button of the main window. Enter works it while it has the focus,
// as in a dialog; the window being no dialog, no button takes Enter from an
// edit.
QPushButton* makeButton(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QString& text, const QFont& font);
QGroupBox* makeGroupBox(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QString& title);
ClickEdit* makeEdit(QWidget* parent, const char* name, int left, int top, int width, int height);
// A report-style list with the columns' captions and widths.
QTreeWidget* makeReportList(QWidget* parent, const char* name, int left, int top, int width, int height,
                            const QList<std::pair<QString, int>>& columns);
// A raised notice panel over a list, for the busy state of its load.
QLabel* makePanel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text);

}  // namespace quorrin
