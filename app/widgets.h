#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QTabBar>
#include <QTabWidget>

class QWidget;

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
// the hand cursor.
class ClickLabel final : public QLabel {
    Q_OBJECT
public:
    explicit ClickLabel(QWidget* parent = nullptr) : QLabel(parent) {}
    void makeLink();

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};

// A single-line edit that reports mouse clicks, and the focus leaving it for
// another control of its window.
class TEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit TEdit(QWidget* parent = nullptr) : QLineEdit(parent) {}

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
