/*
 * Shows modal message boxes through one replaceable object. messageBoxes() gives the built-in Qt
 * one until setMessageBoxes() installs another; a null pointer brings the built-in one back. The
 * installed object is not owned here, so it must outlive its use.
 */
#include "platform/messageboxes.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>

namespace {

class RealMessageBoxes final : public MessageBoxes {
public:
    void show(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon) override
    {
        const QMessageBox::Icon qtIcon = icon == BoxIcon::Warning       ? QMessageBox::Warning
                                         : icon == BoxIcon::Information ? QMessageBox::Information
                                                                        : QMessageBox::Critical;
        // exec() runs an event loop in which these widgets may be deleted; a QPointer then turns
        // null instead of dangling.
        QPointer<QWidget> previous = QApplication::activeWindow();
        QPointer<QWidget> previousFocus = QApplication::focusWidget();
        QMessageBox box(qtIcon, caption, text, QMessageBox::Ok, owner);
        box.setTextFormat(Qt::PlainText);
        box.setWindowModality(owner ? Qt::WindowModal : Qt::ApplicationModal);
        box.exec();
        // Without an owner, the window active before gets activation and focus back by hand.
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
