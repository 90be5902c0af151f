#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// The login dialog: signs the user in to an account of the service and
// writes the account's points, Alipay account and client code into the main
// window.
class Tfrmlogin final : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmlogin(QWidget* owner);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLineEdit* txtusername = nullptr;
    QLineEdit* txtpassword = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;
    QLabel* Label3 = nullptr;

    void Button1Click();
    void Button2Click();

    // A close asked for while the login waits for its reply is held back
    // until the login step has finished.
    void reject() override;

protected:
    // Escape and Enter: see account::handleDialogKey.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The request, its outcome message and, on success, the main window's
    // update. True when signed in.
    bool logIn(const QString& name, const QString& password);

    bool busy_ = false;
    bool closeAsked_ = false;
};

// The newest login dialog.
extern QPointer<Tfrmlogin> frmlogin;

namespace account {
// What the account dialogs share: a password edit that masks with "*", a
// push button that is never the default, a label at a place.
void makePasswordEdit(QLineEdit* edit);
QPushButton* dialogButton(QWidget* parent, const char* name, int left, int top, const QString& text);
QLineEdit* dialogEdit(QWidget* parent, const char* name, int left, int top, int maxLength);
QLabel* dialogLabel(QWidget* parent, const char* name, int left, int top, int width, const QString& text,
                    bool red = false);
// Escape closes nothing and Enter works only the focused button, as neither
// button is the default or cancel button. True when the key was handled.
bool handleDialogKey(QDialog* dialog, QKeyEvent* event);
// Makes the label the edit's buddy and names the edit after it (blanks left
// out), for screen readers.
void nameByLabel(QLineEdit* edit, QLabel* label);
// Places a dialog in the middle of its screen.
void centreOnScreen(QDialog* dialog);
}  // namespace account
