#include "widgets/messageboxes.h"

#include "widgets/clipboard.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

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
        run(box, owner);
    }

    bool showAddress(QWidget* owner, const QString& text, const QString& caption, const QString& address,
                     bool offerCopy) override
    {
        QMessageBox box(QMessageBox::Warning, caption, text + QStringLiteral("\n\n") + address, QMessageBox::Ok, owner);
        box.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
        if (!offerCopy) {
            run(box, owner);
            return false;
        }
        QPushButton* copy = box.addButton(QStringLiteral("复制地址"), QMessageBox::ActionRole);
        // With a second button Qt finds no button for Escape; it closes the
        // box as OK does, as in every other box.
        box.setEscapeButton(QMessageBox::Ok);
        QObject::connect(copy, &QPushButton::clicked, copy, [address] { copyToClipboard(address); });
        run(box, owner);
        return box.clickedButton() == copy;
    }

    bool ask(QWidget* owner, const QString& text, const QString& caption) override
    {
        QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::NoButton, owner);
        QPushButton* yes = box.addButton(QStringLiteral("是"), QMessageBox::YesRole);
        QPushButton* no = box.addButton(QStringLiteral("否"), QMessageBox::NoRole);
        box.setDefaultButton(no);
        box.setEscapeButton(no);
        run(box, owner);
        return box.clickedButton() == yes;
    }

private:
    static void run(QMessageBox& box, QWidget* owner)
    {
        QPointer<QWidget> previous = QApplication::activeWindow();
        QPointer<QWidget> previousFocus = QApplication::focusWidget();
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        box.exec();
        if (!owner && previous) {
            previous->activateWindow();
            if (previousFocus)
                previousFocus->setFocus(Qt::OtherFocusReason);
        }
    }
};

RealMessageBoxes realBoxes;
MessageBoxes* installed = nullptr;

}  // namespace

MessageBoxes& messageBoxes()
{
    return installed ? *installed : realBoxes;
}

void setMessageBoxes(MessageBoxes* boxes)
{
    installed = boxes;
}

}  // namespace quorrin
