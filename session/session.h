#pragma once

#include "platform/settingsstore.h"

#include <QObject>
#include <QString>

namespace quorrin {

// What the client knows of its user between requests: the client code that
// every request carries, the Alipay account withdrawals go to, and the
// signed-in user with the points. Pages and dialogs read and change it here;
// each change is signalled, so the window's labels follow. The code and the
// account are kept between runs in the settings store.
class Session final : public QObject {
    Q_OBJECT

public:
    // The settings store factory gives each load and save a store of its own.
    explicit Session(SettingsStoreFactory settings, QObject* parent = nullptr);

    // Reads the account and the code from the settings key; without a code,
    // makes a new one and keeps it at once. An error of the store escapes
    // (AppError) after whatever was read before it.
    void load();
    // Writes the account and the code back; an error of the store escapes.
    void save();

    const QString& clientCode() const { return clientCode_; }
    void setClientCode(const QString& code);
    // A login's client code, the account's, in place of the current one;
    // told as accountCodeTaken, also when the code stays the same.
    void takeAccountCode(const QString& code);
    // An account was registered with the current client code; told as
    // accountRegistered.
    void noteRegistration();

    // The account as last taken from the account edit (or the settings).
    const QString& alipayAccount() const { return alipayAccount_; }
    void setAlipayAccount(const QString& account);
    // An account a login brought: shown in the account edit, it becomes the
    // account only when the user leaves the edit.
    void offerAlipayAccount(const QString& account);

    bool isSignedIn() const { return signedIn_; }
    const QString& userName() const { return userName_; }
    const QString& points() const { return points_; }
    void signIn(const QString& userName, const QString& points);
    void signOut();

signals:
    void clientCodeChanged();
    // For what keeps track of the codes (the purchase journal): a login gave
    // the account's code `current` in place of `previous`, the code it was
    // made with. The service moves to the account what `previous` held,
    // unless that was an account's code already.
    void accountCodeTaken(const QString& previous, const QString& current);
    // An account was registered with `code`, which the service may make the
    // account's.
    void accountRegistered(const QString& code);
    void alipayAccountChanged();
    void alipayAccountOffered(const QString& account);
    void signedInChanged();
    // The settings store did something the user should know of (kept a
    // damaged settings file aside); the text says what.
    void settingsNotice(const QString& text);

private:
    SettingsStoreFactory settings_;
    QString clientCode_;
    QString alipayAccount_;
    bool signedIn_ = false;
    QString userName_;
    QString points_;
};

}  // namespace quorrin
