#pragma once

#include <QDialog>
#include <QSize>
#include <QString>

#include <functional>
#include <initializer_list>
#include <optional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

namespace quorrin {

class ServiceChannel;

class Session;

// What the login and registration dialogs share: one step that sends a
// request while the dialog stays responsive, and a close asked for during
// that step, which waits for the step's end.
class AccountDialog : public QDialog {
    Q_OBJECT
public:
    // A close asked for while a step waits for its reply is held back until
    // the step has finished.
    void reject() override;

protected:
    // The dialog's frame as both have it: its object name, title and fixed
    // size, the window's font on the button face.
    AccountDialog(Session& session, ServiceChannel& channel, QWidget* owner, const char* objectName,
                  const QString& title, QSize size);

    // An edit and the label that names it.
    struct Field {
        QLineEdit* edit;
        QLabel* caption;
    };
    // What both dialogs do once their controls are made: each field named by
    // its caption, the keyboard order (the fields, the action button, the
    // close button), the focus on the first field, the buttons' handlers, the
    // dialog in the middle of its screen.
    void finishForm(std::initializer_list<Field> fields, QPushButton* actionButton, QPushButton* closeButton,
                    std::function<void()> act);

    // Shows the busy caption on the button (disabled) and runs the step.
    // When it fails, the button is idle again with its own caption; when it
    // succeeds, or a close was asked for meanwhile, the dialog closes. The
    // dialog may be gone by then (with the main window); then nothing is
    // touched.
    void runStep(QPushButton* button, const QString& idleCaption, const std::function<bool()>& step);

    // The account action (login, or registration) for the name and
    // password, through the window's channel in the client-rule form, with
    // the values as they are now. nullopt when it failed (the network failure
    // message has been shown), or when the dialog went away meanwhile (the
    // caller's own guard tells).
    enum class Action { Login, Registration };
    std::optional<QString> accountRequest(Action action, const QString& name, const QString& password);

    Session& session_;
    ServiceChannel& channel_;

    // Escape and Enter: see account::handleDialogKey.
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool busy_ = false;
    bool closeAsked_ = false;
};

namespace account {
// What the account dialogs share: a password edit that masks with "*", a
// push button that is never the default, a label at a place.
void makePasswordEdit(QLineEdit* edit);
QPushButton* dialogButton(QWidget* parent, const char* name, int left, int top, const QString& text);
QLineEdit* dialogEdit(QWidget* parent, const char* name, int left, int top, int maxLength);
QLabel* dialogLabel(QWidget* parent, const char* name, int left, int top, int width, const QString& text,
                    bool red = false);
// Escape closes the dialog as its close button does; Enter works only the
// focused button, as neither button is the default. True when the key was
// handled.
bool handleDialogKey(QDialog* dialog, QKeyEvent* event);
// Makes the label the edit's buddy and names the edit after it (blanks left
// out), for screen readers.
void nameByLabel(QLineEdit* edit, QLabel* label);
// Places a dialog in the middle of its screen.
void centreOnScreen(QDialog* dialog);
}  // namespace account

}  // namespace quorrin
