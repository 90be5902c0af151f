#pragma once

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;
class QTreeWidget;

namespace quorrin {

class ServiceChannel;

class ClickEdit;
class Session;

// The third page: the withdrawal history with the cash that can be
// withdrawn, a withdrawal of it to the Alipay account, and a change of that
// account.
class WithdrawalsPage final : public QWidget {
    Q_OBJECT

public:
    WithdrawalsPage(Session& session, ServiceChannel& channel, QWidget* parent = nullptr);

    // A load has read every record of a reply at least once.
    bool isLoaded() const { return loaded_; }
    // The amount that can be withdrawn, as the last load gave it ("0" after
    // a withdrawal): the layout's cashable. Public for tests.
    const QString& withdrawable() const { return withdrawable_; }
    void loadHistory();
    // An account typed into the edit that still has the focus is taken, as
    // leaving the edit would take it (the window is closing).
    void takeAccountBeingTyped();
    QList<QWidget*> keyboardOrder() const;

private:
    // The amount label's text, and the name a screen reader tells the
    // account edit by, which is the label's.
    void showAmount(const QString& amount);
    void withdraw();
    void changeAccount();
    void takeAccount();
    // Sends an account action for the account in the edit, read once the
    // connection is open. False when the request failed (the network failure
    // message has been shown) or the page went away during the wait.
    bool sendAccountAction(bool withdrawal);

    Session& session_;
    ServiceChannel& channel_;
    QTreeWidget* history_ = nullptr;
    QLabel* loadingNotice_ = nullptr;
    QPushButton* refreshButton_ = nullptr;
    QPushButton* exportButton_ = nullptr;
    QLabel* amountLabel_ = nullptr;
    ClickEdit* accountEdit_ = nullptr;
    QPushButton* withdrawButton_ = nullptr;
    QPushButton* changeAccountButton_ = nullptr;
    bool loaded_ = false;
    QString withdrawable_;
};

}  // namespace quorrin
