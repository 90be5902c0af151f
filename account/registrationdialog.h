#pragma once

#include "account/accountdialog.h"

#include <QString>

class QLineEdit;
class QPushButton;

namespace quorrin {

// The registration dialog: creates an account with the service and shows
// the new user as signed in, with 10 points.
class RegistrationDialog final : public AccountDialog {
    Q_OBJECT
public:
    RegistrationDialog(Session& session, ServiceChannel& channel, QWidget* owner);

private:
    void registerClicked();
    // The request and its outcome message and, on success, the session's
    // update. True when registered.
    bool registerAccount(const QString& name, const QString& password);

    QLineEdit* userNameEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QLineEdit* confirmationEdit_ = nullptr;
    QPushButton* registerButton_ = nullptr;
};

}  // namespace quorrin
