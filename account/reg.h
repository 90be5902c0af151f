#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;

// The registration dialog: creates an account with the service and shows the
// new user in the main window as signed in, with 10 points.
class Tfrmreg final : public QDialog {
    Q_OBJECT
public:
    explicit Tfrmreg(QWidget* owner);

    QLabel* Label1 = nullptr;
    QLabel* Label2 = nullptr;
    QLabel* Label3 = nullptr;
    QLineEdit* txtpassword1 = nullptr;
    QLineEdit* txtpassword = nullptr;
    QLineEdit* txtusername = nullptr;
    QLabel* Label5 = nullptr;
    QPushButton* Button1 = nullptr;
    QPushButton* Button2 = nullptr;

    void Button1Click();
    void Button2Click();

    // A close asked for while the registration waits for its reply is held
    // back until the registration step has finished.
    void reject() override;

protected:
    // Escape and Enter: see account::handleDialogKey.
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The request and its outcome message and, on success, the main window's
    // update. True when registered.
    bool registerAccount(const QString& name, const QString& password);

    bool busy_ = false;
    bool closeAsked_ = false;
};

// The newest registration dialog.
extern QPointer<Tfrmreg> frmreg;
