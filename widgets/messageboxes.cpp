/*
 * Shows the program's message boxes and hands out the implementation in use. Callers go through
 * messageBoxes(), which gives the installed boxes or else the real ones. The real ones build a
 * dialog on the stack for each call and run it modally in a nested event loop, so the caller
 * continues only once the box has closed. The address box is laid out by a separate function, and
 * its result code tells a copy from a plain dismissal.
 */
#include "widgets/messageboxes.h"

#include "widgets/clipboard.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quorrin {

namespace {

class RealMessageBoxes final : public MessageBoxes {
public:
    void show(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon) override
    {
        const QMessageBox::Icon qtIcon = icon == BoxIcon::Warning       ? QMessageBox::Warning
                                         : icon == BoxIcon::Information ? QMessageBox::Information
                                                                        : QMessageBox::Critical;
        QMessageBox box(qtIcon, caption, text, QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText);
        run(box, owner);
    }

    bool showAddress(QWidget* owner, const QString& text, const QString& caption, const QString& address,
                     bool offerCopy) override
    {
        QDialog box(owner);
        buildAddressBox(box, text, caption, address, offerCopy);
        return run(box, owner) == kAddressCopied;
    }

    bool ask(QWidget* owner, const QString& text, const QString& caption) override
    {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, owner);
        QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
        box.setDefaultButton(no);
        box.setEscapeButton(no);
        box.setTextFormat(Qt::PlainText);
        // The result of run is no use here, since the buttons are custom ones; the clicked button
        // decides. Escape counts as a click on "否", so dismissing the box gives false.
        run(box, owner);
        return box.clickedButton() == yes;
    }

private:
    // Shared by all three boxes. An owner limits the blocking to its own window; without one the
    // whole application is blocked, and the earlier window and focus are put back afterwards.
    static int run(QDialog& box, QWidget* owner)
    {
        // Guarded pointers, because events handled while the box is open may delete these widgets.
        QPointer<QWidget> previous = QApplication::activeWindow();
        QPointer<QWidget> previousFocus = QApplication::focusWidget();
        box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        const int result = box.exec();
        if (!owner && previous) {
            previous->activateWindow();
            if (previousFocus)
                previousFocus->setFocus(Qt::OtherFocusReason);
        }
        return result;
    }
};

// Holds no widget, so it can be constructed before the QApplication exists.
RealMessageBoxes realBoxes;

// The widest the address's field grows before it wraps the address.
constexpr int kAddressWidth = 460;
// The most lines it shows; a longer address scrolls.
constexpr int kAddressLines = 8;
MessageBoxes* installed = nullptr;

}  // namespace

void buildAddressBox(QDialog& box, const QString& text, const QString& caption, const QString& address, bool offerCopy)
{
    box.setObjectName(QStringLiteral("AddressBox"));
    box.setWindowTitle(caption);
    QStyle* style = box.style();
    auto* icon = new QLabel;
    const int side = style->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    icon->setPixmap(style->standardIcon(QStyle::SP_MessageBoxWarning, nullptr, &box).pixmap(side, side));
    auto* label = new QLabel(text);
    label->setObjectName(QStringLiteral("AddressBoxText"));
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);

    // The address whole, wrapped where it must be (it has no blank to break
    // at) and selectable as it is: a message box's label would cut it at
    // the box's edge.
    auto* shown = new QTextEdit;
    shown->setObjectName(QStringLiteral("AddressBoxAddress"));
    shown->setAccessibleName(QStringLiteral("地址"));
    shown->setAcceptRichText(false);
    shown->setPlainText(address);
    shown->setReadOnly(true);
    shown->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    shown->setLineWrapMode(QTextEdit::WidgetWidth);
    shown->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    shown->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QTextDocument* document = shown->document();
    const int frame = 2 * shown->frameWidth();
    const int margins = static_cast<int>(2 * document->documentMargin()) + 2;
    // The field follows the address between 230 and 460 pixels. With a margin of 4 and a frame of
    // 1, an address 300 pixels wide gives 300 + 10 + 2 = 312; one of 1000 is held at 460 and
    // wraps.
    const int width =
        std::clamp(shown->fontMetrics().horizontalAdvance(address) + margins + frame, kAddressWidth / 2, kAddressWidth);
    // Must come before the height is read below, since the document's height depends on where its
    // lines wrap.
    document->setTextWidth(width - frame);
    const int most = static_cast<int>(kAddressLines * shown->fontMetrics().lineSpacing() + margins);
    shown->setFixedSize(width, std::min(static_cast<int>(std::ceil(document->size().height())), most) + frame);
    label->setMinimumWidth(width);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    if (offerCopy) {
        QPushButton* copy = buttons->addButton(QStringLiteral("复制地址"), QDialogButtonBox::ActionRole);
        // Otherwise the button would become the default on taking the focus, and Enter would copy
        // instead of pressing OK.
        copy->setAutoDefault(false);
        // The address is captured by value, as the handler runs after this function has returned;
        // `box` is captured by reference and must stay alive while shown.
        QObject::connect(copy, &QPushButton::clicked, &box, [&box, address] {
            copyToClipboard(address);
            // An ActionRole button does not close the box by itself. The code 2 differs from
            // QDialog's Rejected (0) and Accepted (1), so showAddress can recognise it.
            box.done(kAddressCopied);
        });
    }
    auto* message = new QVBoxLayout;
    message->addWidget(label);
    message->addWidget(shown);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(8);
    top->addLayout(message);
    // The widgets above were made without a parent; this layout gives them to `box`, which deletes
    // them with itself.
    auto* layout = new QVBoxLayout(&box);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(top);
    layout->addWidget(buttons);
    // Escape closes it as OK does (QDialog's reject), as every other box.
    ok->setFocus();
}

MessageBoxes& messageBoxes()
{
    return installed ? *installed : realBoxes;
}

void setMessageBoxes(MessageBoxes* boxes)
{
    // Only the pointer is kept, so the boxes must outlive their use or be uninstalled with nullptr
    // first.
    installed = boxes;
}

}  // namespace quorrin
