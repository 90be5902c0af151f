#pragma once

#include <QFrame>
#include <QSet>
#include <QString>

#include <functional>

class QLabel;
class QPushButton;
class QSystemTrayIcon;

namespace quorrin {

// The offer to look up an item address copied to the clipboard: a bar over
// the banner, "剪贴板中有宝贝地址：… 查看返款", and a tray message while the
// window is not active (where the desktop has a tray). Nothing is sent
// until the user accepts; each address is offered once a run, and only as
// news: not one the user has put in the address field or looked up this
// run (withdraw()), nor one in a text a Quorrin copied (its mark beside the
// text). Only while the user's option is on, which `isOn` reads at each
// change of the clipboard.
class ClipboardOffer final : public QFrame {
    Q_OBJECT

public:
    struct Hooks {
        std::function<bool()> isOn;
        // Looks the address up; false when it cannot now (a lookup is under
        // way), and the offer stays.
        std::function<bool(const QString&)> accept;
        // "不再提示": the option goes off.
        std::function<void()> turnOff;
    };

    // Placed over the banner of `window`, hidden until there is an offer.
    ClipboardOffer(QWidget* window, Hooks hooks);

    // Offers `address` (an item address in the form to look up), unless it
    // was offered before.
    void offer(const QString& address);
    // The address came to the address field, or was looked up: it is no
    // longer offered, and an offer of it on show goes.
    void withdraw(const QString& address);
    const QString& address() const { return address_; }

private:
    void clipboardChanged();
    void acceptOffer();
    void showTrayMessage();

    Hooks hooks_;
    QLabel* text_ = nullptr;
    QPushButton* lookupButton_ = nullptr;
    QPushButton* dismissButton_ = nullptr;
    QPushButton* turnOffButton_ = nullptr;
    QSystemTrayIcon* tray_ = nullptr;
    QString address_;
    QSet<QString> offered_;
};

}  // namespace quorrin
