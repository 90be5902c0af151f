#pragma once

#include "account/accountdialog.h"

#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The registration dialog: creates an account with the service and shows the
// new user in the main window as signed in, with 10 points.
class Tfrmreg final : public AccountDialog {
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

private:
    // The request and its outcome message and, on success, the main window's
    // update. True when registered.
    bool registerAccount(const QString& name, const QString& password);
};

// The newest registration dialog.
extern QPointer<Tfrmreg> frmreg;
