#include "account/accountdialog.h"

#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "widgets/servicemessages.h"
#include "protocol/requests.h"
#include "channel/servicechannel.h"
#include "session/session.h"

#include <QCoreApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>

namespace quorrin {

AccountDialog::AccountDialog(Session& session, ServiceChannel& channel, QWidget* owner, const char* objectName,
                             const QString& title, QSize size)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      session_(session),
      channel_(channel)
{
    setObjectName(QLatin1String(objectName));
    setWindowTitle(title);
    setFixedSize(size);
    setFont(windowFont());
    setAutoFillBackground(true);
    setPalette(QPalette(palette().color(QPalette::Button)));  // button face
}

void AccountDialog::finishForm(std::initializer_list<Field> fields, QPushButton* actionButton, QPushButton* closeButton,
                               std::function<void()> act)
{
    QWidget* previous = nullptr;
    for (const Field& field : fields) {
        account::nameByLabel(field.edit, field.caption);
        if (previous)
            setTabOrder(previous, field.edit);
        previous = field.edit;
    }
    setTabOrder(previous, actionButton);
    setTabOrder(actionButton, closeButton);
    fields.begin()->edit->setFocus();

    connectHandler(actionButton, &QPushButton::clicked, this, std::move(act));
    connectHandler(closeButton, &QPushButton::clicked, this, [this] { close(); });
    account::centreOnScreen(this);
}

void AccountDialog::runStep(QPushButton* button, const QString& idleCaption, const std::function<bool()>& step)
{
    BusyButton busyButton;
    busyButton.start(button, QStringLiteral("请稍候.."));
    busy_ = true;
    const QPointer<AccountDialog> self(this);
    bool succeeded = false;
    {
        const auto idle = qScopeGuard([self] {
            if (self)
                self->busy_ = false;
        });
        succeeded = step();
    }
    // The main window, and this dialog with it, may have gone meanwhile.
    if (!self)
        return;
    if (!succeeded)
        busyButton.end(idleCaption);
    if (succeeded || closeAsked_) {
        closeAsked_ = false;
        close();
    }
}

std::optional<QString> AccountDialog::accountRequest(Action action, const QString& name, const QString& password)
{
    const QString code = session_.clientCode();
    const ServiceAnswer answer = askService(this, [&] {
        return channel_.request(action == Action::Login ? protocol::loginRequest(code, name, password)
                                                        : protocol::registerRequest(code, name, password),
                                ConnectionForm::ClientRule);
    });
    return answer.text;
}

void AccountDialog::reject()
{
    if (busy_) {
        closeAsked_ = true;
        return;
    }
    QDialog::reject();
}

void AccountDialog::keyPressEvent(QKeyEvent* event)
{
    if (!account::handleDialogKey(this, event))
        QDialog::keyPressEvent(event);
}

namespace account {

void makePasswordEdit(QLineEdit* edit)
{
    edit->setEchoMode(QLineEdit::Password);
    // Qt masks with a bullet by default; the dialogs mask with "*" (42).
    edit->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    // QLineEdit takes its password character only on a style change, and
    // under an application style sheet the edit's own sheet brings none (it
    // waits for the polish): polish now and ask for the character again.
    edit->ensurePolished();
    QEvent styleChange(QEvent::StyleChange);
    QCoreApplication::sendEvent(edit, &styleChange);
}

QPushButton* dialogButton(QWidget* parent, const char* name, int left, int top, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setGeometry(left, top, 75, 25);
    // Neither button is the default: Qt makes a dialog's buttons auto-default,
    // and the first would then take Enter from the edits.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

QLineEdit* dialogEdit(QWidget* parent, const char* name, int left, int top, int maxLength)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QLatin1String(name));
    edit->setGeometry(left, top, 121, 21);
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    return edit;
}

void nameByLabel(QLineEdit* edit, QLabel* label)
{
    label->setBuddy(edit);
    edit->setAccessibleName(QString(label->text()).remove(u' '));
}

QLabel* dialogLabel(QWidget* parent, const char* name, int left, int top, int width, const QString& text, bool red)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QLatin1String(name));
    label->setTextFormat(Qt::PlainText);
    label->setGeometry(left, top, width, 13);
    label->setProperty("autoSize", true);
    if (red)
        label->setStyleSheet(QStringLiteral("color: red;"));
    setCaption(label, text);
    return label;
}

bool handleDialogKey(QDialog* dialog, QKeyEvent* event)
{
    if (event->modifiers() != Qt::NoModifier && event->modifiers() != Qt::KeypadModifier)
        return false;
    switch (event->key()) {
        case Qt::Key_Escape:
            // Closes, as the close button does, though neither button is
            // the cancel button (a close during a request waits for its end).
            dialog->reject();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // No default button either; Enter works the button that has the focus.
            if (auto* button = qobject_cast<QPushButton*>(dialog->focusWidget())) {
                button->click();
                return true;
            }
            event->ignore();
            return true;
        default:
            return false;
    }
}

void centreOnScreen(QDialog* dialog)
{
    QScreen* screen = dialog->parentWidget() ? dialog->parentWidget()->screen() : dialog->screen();
    if (!screen)
        return;
    QRect frame = dialog->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    dialog->move(frame.topLeft());
}

}  // namespace account

}  // namespace quorrin
