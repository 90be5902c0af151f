#pragma once

#include "account/accountdialog.h"

#include <QPointer>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

// The login dialog: signs the user in to an account of the service and
// writes the account's points, Alipay account and client code into the main
// window.
class Tfrmlogin final : public AccountDialog {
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

private:
    // The request, its outcome message and, on success, the main window's
    // update. True when signed in.
    bool logIn(const QString& name, const QString& password);
};

// The newest login dialog.
extern QPointer<Tfrmlogin> frmlogin;
