#include "widgets/controls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QGroupBox>
#include <QHeaderView>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTreeWidget>

#include <algorithm>

namespace quorrin {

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

namespace {

// The skin's style sheet draws no focus rectangle for labels and tabs, so
// the mark is drawn here, alike in every style: a dotted line in the text's
// colour.
void drawFocusMark(QPainter& painter, const QRect& around)
{
    QPen pen(painter.pen().color(), 1, Qt::DotLine);
    pen.setCosmetic(true);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(around.adjusted(0, 0, -1, -1));
}

}  // namespace

void setCaption(QLabel* label, const QString& text)
{
    label->setText(text);
    if (label->property("autoSize").toBool())
        label->adjustSize();
}

void ClickLabel::makeLink()
{
    setFocusPolicy(Qt::TabFocus);
    QFont font = windowFont(11);
    font.setUnderline(true);
    setFont(font);
    setStyleSheet(QStringLiteral("color: blue;"));
    setCursor(Qt::PointingHandCursor);
}

void ClickLabel::mouseReleaseEvent(QMouseEvent* event)
{
    QLabel::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit clicked();
}

void ClickLabel::keyPressEvent(QKeyEvent* event)
{
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    const int key = event->key();
    if (plain && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && !event->isAutoRepeat()) {
        event->accept();
        emit clicked();
        return;
    }
    QLabel::keyPressEvent(event);
}

void ClickLabel::paintEvent(QPaintEvent* event)
{
    QLabel::paintEvent(event);
    if (!hasFocus())
        return;
    QPainter painter(this);
    drawFocusMark(painter, contentsRect().intersected(fontMetrics().boundingRect(contentsRect(), alignment(), text())));
}

void ClickEdit::mouseReleaseEvent(QMouseEvent* event)
{
    QLineEdit::mouseReleaseEvent(event);
    if (event->button() == Qt::LeftButton)
        emit clicked();
}

void ClickEdit::focusOutEvent(QFocusEvent* event)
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
    explicit FixedTabBar(QWidget* parent) : QTabBar(parent)
    {
        // A click on the strip puts the focus on it, as the system's tab
        // control does.
        setFocusPolicy(Qt::StrongFocus);
        // Connected before the tab control's own handler, which shows the
        // new page: Qt's pages hand a focus they hold on to the next page's
        // first control, which would then be entered and left (its exit
        // handler run) without the user touching it. The focus goes to the
        // strip first, so it stays there, whether the change came by mouse or
        // by keyboard.
        connect(this, &QTabBar::currentChanged, this, [this] {
            const QWidget* focus = QApplication::focusWidget();
            if (focus && focus != this && parentWidget() && parentWidget()->isAncestorOf(focus))
                setFocus(Qt::OtherFocusReason);
        });
    }
    QSize size;

protected:
    QSize tabSizeHint(int index) const override { return size.isValid() ? size : QTabBar::tabSizeHint(index); }
    void paintEvent(QPaintEvent* event) override
    {
        QTabBar::paintEvent(event);
        if (!hasFocus() || currentIndex() < 0)
            return;
        QPainter painter(this);
        drawFocusMark(painter, tabRect(currentIndex()).adjusted(3, 3, -3, -2));
    }
    QSize minimumTabSizeHint(int index) const override { return tabSizeHint(index); }
};

}  // namespace

FixedTabWidget::FixedTabWidget(QWidget* parent) : QTabWidget(parent)
{
    setTabBar(new FixedTabBar(this));
}

void FixedTabWidget::setTabSize(QSize size)
{
    static_cast<FixedTabBar*>(tabBar())->size = size;
    tabBar()->updateGeometry();
}

QLabel* makeLabel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text,
                  const QFont& font, bool fixed)
{
    auto* l = place<QLabel>(parent, name, left, top, width, height);
    l->setTextFormat(Qt::PlainText);
    l->setFont(font);
    l->setProperty("autoSize", !fixed);
    setCaption(l, text);
    return l;
}

QLabel* makeRedLabel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text)
{
    QLabel* l = makeLabel(parent, name, left, top, width, height, text, windowFont());
    l->setStyleSheet(QStringLiteral("color: red;"));
    return l;
}

ClickLabel* makeLinkLabel(QWidget* parent, const char* name, int left, int top, int width, int height,
                          const QString& text)
{
    auto* l = place<ClickLabel>(parent, name, left, top, width, height);
    l->setTextFormat(Qt::PlainText);
    l->setText(text);
    l->makeLink();
    return l;
}

QPushButton* makeButton(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QString& text, const QFont& font)
{
    auto* b = place<QPushButton>(parent, name, left, top, width, height);
    b->setText(text);
    b->setFont(font);
    // What makes a dialog's buttons take Enter while focused; outside a
    // dialog it makes no button the default.
    b->setAutoDefault(true);
    return b;
}

void BusyButton::start(QPushButton* button, const QString& busyCaption)
{
    button_ = button;
    // The window's focus widget, also while another window (a box) is active.
    QWidget* window = button->window();
    hadFocus_ = window->focusWidget() == button;
    button->setText(busyCaption);
    button->setEnabled(false);
    focusWhileBusy_ = window->focusWidget();
}

void BusyButton::end(const QString& idleCaption)
{
    if (!button_)
        return;
    button_->setText(idleCaption);
    button_->setEnabled(true);
    if (hadFocus_ && button_->window()->focusWidget() == focusWhileBusy_)
        button_->setFocus(Qt::OtherFocusReason);
    hadFocus_ = false;
}

QGroupBox* makeGroupBox(QWidget* parent, const char* name, int left, int top, int width, int height,
                        const QString& title)
{
    auto* g = place<QGroupBox>(parent, name, left, top, width, height);
    g->setTitle(title);
    g->setFont(windowFont(16));
    return g;
}

ClickEdit* makeEdit(QWidget* parent, const char* name, int left, int top, int width, int height)
{
    auto* e = place<ClickEdit>(parent, name, left, top, width, height);
    e->setFont(windowFont(16));
    return e;
}

QTreeWidget* makeReportList(QWidget* parent, const char* name, int left, int top, int width, int height,
                            const QList<std::pair<QString, int>>& columns)
{
    auto* list = place<QTreeWidget>(parent, name, left, top, width, height);
    list->setFont(windowFont());
    // The header's too: the platform's own font for headers would not
    // follow the list's.
    list->header()->setFont(windowFont());
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setColumnCount(static_cast<int>(columns.size()));
    QStringList captions;
    for (const auto& column : columns)
        captions << column.first;
    list->setHeaderLabels(captions);
    list->header()->setStretchLastSection(false);
    {
        // Without the header's resize signals the list lays itself out when
        // it is first shown, rather than on a timer at start-up for a page
        // nobody is looking at yet.
        const QSignalBlocker quiet(list->header());
        for (int i = 0; i < columns.size(); ++i)
            list->setColumnWidth(i, columns[i].second);
    }
    return list;
}

QLabel* makePanel(QWidget* parent, const char* name, int left, int top, int width, int height, const QString& text)
{
    auto* p = place<QLabel>(parent, name, left, top, width, height);
    p->setTextFormat(Qt::PlainText);
    p->setText(text);
    p->setFont(windowFont());
    p->setAlignment(Qt::AlignCenter);
    p->setFrameStyle(QFrame::Panel | QFrame::Raised);
    p->setProperty("panel", true);
    p->setAutoFillBackground(true);
    p->raise();
    return p;
}

QPoint movedWithin(const QRect& frame, const QRect& available)
{
    const auto axis = [](int start, int length, int roomStart, int roomLength) {
        if (length >= roomLength)
            return roomStart;
        return std::clamp(start, roomStart, roomStart + roomLength - length);
    };
    return {axis(frame.left(), frame.width(), available.left(), available.width()),
            axis(frame.top(), frame.height(), available.top(), available.height())};
}

}  // namespace quorrin
