#pragma once

#include <QDate>
#include <QDialog>
#include <QString>

class QDateEdit;
class QLabel;
class QLineEdit;
class QListWidget;

namespace quorrin {

struct JournalEntry;

// "填写订单号": the marketplace's order of one journal entry, its number and
// its day. The number is typed, or pasted with the text around it (an order
// confirmation copied from the marketplace): a pasted text is searched for
// the order number, and when it holds several the dialog asks which. The
// day starts as the order's day, else the day of the purchase, and a pasted
// text's date replaces it; a day before the purchase (the order follows the
// rebate link) or still to come is refused. Sends nothing.
class OrderDialog final : public QDialog {
    Q_OBJECT

public:
    // `purchaseDay`: the local day of the entry's time.
    OrderDialog(const JournalEntry& entry, const QDate& purchaseDay, QWidget* parent);

    // Valid once accepted: the number (empty to remove the order) and the day.
    QString number() const { return number_; }
    QDate date() const;

    void accept() override;

private:
    // Looks for the order in a text the user pasted.
    void takeText(const QString& text);
    void hint(const QString& text, bool problem);
    // Why the day cannot be the order's (before the purchase, or still to
    // come); empty when it can.
    QString dateProblem() const;

    QLineEdit* numberEdit_ = nullptr;
    QDateEdit* dateEdit_ = nullptr;
    QListWidget* choices_ = nullptr;
    QLabel* hint_ = nullptr;
    QDate purchaseDay_;
    QString number_;
};

}  // namespace quorrin
