#pragma once

#include "widgets/controls.h"
#include "journal/journalentry.h"
#include "journal/pricehistory.h"
#include "protocol/replies.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLabel;
class QPushButton;

namespace quorrin {

class ServiceChannel;

class ClickEdit;
class Session;

// The first page: the item address, the lookup of its rebate, the item's
// details and the button that opens its rebate purchase link.
class LookupPage final : public QWidget {
    Q_OBJECT

public:
    LookupPage(Session& session, ServiceChannel& channel, QWidget* parent = nullptr);

    // The rebate purchase link of the item on show (the layout's bblink);
    // empty when there is none. Public for tests: no control shows it.
    QString purchaseLink() const { return shown_.link.value_or(QString()); }
    // The page's controls in the window's keyboard order.
    QList<QWidget*> keyboardOrder() const;
    // Puts an address into the address field, as if pasted; nothing is sent.
    void setItemAddress(const QString& address);
    // No lookup is under way, so one may start.
    bool canLookUp() const;
    // Puts the address into the address field and looks the item up, as the
    // button does.
    void lookUp(const QString& address);

signals:
    // The item's rebate purchase link went to a browser, or was copied from
    // the box that offered it: what the lookup showed, for the purchase
    // journal.
    void purchaseLinkOpened(const JournalEntry& entry);
    // A lookup found the item with its rebate: its price as read, for the
    // journal's price history (kept on this machine only).
    void priceRead(const PriceReading& reading);
    // An item address (in protocol::itemAddressIn's form) came to the
    // address field, or a lookup sent it: for the clipboard offer, to which
    // it is no news.
    void itemAddressTaken(const QString& itemAddress);

private:
    void lookUp();
    void openPurchaseLink();
    void showIdle();
    // The address a lookup sends, told as itemAddressTaken.
    void noteLookedUp(const QString& sent);
    // One detail of the item, told to screen readers by its caption too.
    void showDetail(QLabel* value, const QLabel* caption, const QString& text);
    void clearDetails();
    // What was pasted, without the blanks and line breaks around it; an item
    // address in another form than the desktop one in that form.
    QString pastedAddress() const;

    Session& session_;
    ServiceChannel& channel_;
    ClickEdit* addressEdit_ = nullptr;
    QPushButton* lookupButton_ = nullptr;
    BusyButton lookupBusy_;
    QLabel* nameCaption_ = nullptr;
    QLabel* priceCaption_ = nullptr;
    QLabel* ratioCaption_ = nullptr;
    QLabel* savingCaption_ = nullptr;
    QLabel* nameValue_ = nullptr;
    QLabel* priceValue_ = nullptr;
    QLabel* ratioValue_ = nullptr;
    QLabel* savingValue_ = nullptr;
    QPushButton* purchaseLinkButton_ = nullptr;
    // The lookup's reply whose details are on show, as read; the journal's
    // entry is made from it, not from the labels. Empty while none is.
    protocol::Lookup shown_;
    // What the last lookup's request carried, as it was sent. The purchase
    // link is only on offer after that lookup filled the details, and every
    // lookup disables it first, so these are always the link's own.
    QString lookedUpAddress_;
    QString lookedUpCode_;
};

}  // namespace quorrin
