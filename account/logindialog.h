#pragma once

#include "account/accountdialog.h"

#include <QString>

class QLineEdit;
class QPushButton;

namespace quorrin {

// The login dialog: signs the user in to an account of the service. The
// account's client code replaces the session's, its Alipay account is offered
// to the account edit, and the window shows the user with the points.
class LoginDialog final : public AccountDialog {
    Q_OBJECT
public:
    LoginDialog(Session& session, ServiceChannel& channel, QWidget* owner);

private:
    void logInClicked();
    // The request, its outcome message and, on success, the session's
    // update. True when signed in.
    bool logIn(const QString& name, const QString& password);

    QLineEdit* userNameEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QPushButton* loginButton_ = nullptr;
};

}  // namespace quorrin
