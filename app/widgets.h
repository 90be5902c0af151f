#pragma once

#include <QFont>
#include <QLabel>
#include <QLineEdit>

class QWidget;

// The window font: "MS Sans Serif" where the system has it, else the nearest
// sans face with Chinese characters; `pixels` is the character height.
QFont windowFont(int pixels = 11);
// The Kai face ("楷体_GB2312", else the nearest Kai face) at a character height.
QFont kaiFont(int pixels);

// A label that sizes itself to its text when the text changes, as the
// layout's self-sizing labels do. Always plain text.
void setCaption(QLabel* label, const QString& text);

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
