/*
 * Supplies the fonts, self-sizing captions, clickable labels and edits, and a tab control with
 * tabs of one size. The label and the edit turn Qt's mouse and focus events into signals, after
 * the base class has handled them. The tab control installs its own tab bar when constructed, and
 * a size set later reaches the tabs through that bar's size hints.
 */
#include "app/widgets.h"

#include <QFocusEvent>
#include <QMouseEvent>

QFont windowFont(int pixels)
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixels);
    return font;
}

QFont kaiFont(int pixels)
{
    QFont font;
    font.setFamilies({QStringLiteral("楷体_GB2312"), QStringLiteral("KaiTi_GB2312"), QStringLiteral("AR PL UKai CN"),
                      QStringLiteral("AR PL UKai TW"), QStringLiteral("WenQuanYi Micro Hei")});
    font.setPixelSize(pixels);
    return font;
}

void setCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    // A label without this property gives an invalid QVariant, which reads as false, so it keeps
    // its size.
    if (label->property("autoSize").toBool())
        label->adjustSize();
}

void ClickLabel::makeLink()
{
    QFont font = windowFont(11);
    font.setUnderline(true);
    setFont(font);
    setStyleSheet(QStringLiteral("color: blue;"));
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    // A press on the label that is dragged off it before the release is no click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void TEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void TEdit::focusOutEvent(QFocusEvent* event)
{
    QLineEdit::focusOutEvent(event);
    // Leaving for another window (a dialog, a box, another program) is not
    // leaving the edit for another control.
    if (event->reason() != Qt::ActiveWindowFocusReason && event->reason() != Qt::PopupFocusReason)
        emit exited();
}

QString spokenCaption(const QLabel* caption)
{
    QString text = caption->text().remove(u' ');
    if (text.endsWith(u'：'))
        text.chop(1);
    return text;
}

namespace {

class FixedTabBar final : public QTabBar {
public:
    using QTabBar::QTabBar;
    // A default QSize is invalid, -1 by -1, so the tabs keep the style's own sizes until one is
    // set.
    QSize size;

protected:
    QSize tabSizeHint(int index) const override { return size.isValid() ? size : QTabBar::tabSizeHint(index); }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

}  // namespace

FixedTabWidget::FixedTabWidget(QWidget* parent) : QTabWidget(parent)
{
    setTabBar(new FixedTabBar(this));
}

void FixedTabWidget::setTabSize(QSize size)
{
    // The cast relies on the constructor having installed a FixedTabBar; another kind of bar here
    // would make it undefined behaviour.
    static_cast<FixedTabBar*>(tabBar())->size = size;
    tabBar()->updateGeometry();
}
