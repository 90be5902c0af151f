/*
 * Fills a small form from one journal entry and lets a pasted text overwrite its fields before the
 * user confirms. Text reaches takeText from the paste button or from an edit of the number field
 * that holds more than a number; takeText writes the fields, the list of found numbers and the
 * hint. accept then checks whatever the fields hold at that moment, so a pasted result passes the
 * same checks as a typed one. number_ is written only in accept, while the day is read from its
 * field whenever it is asked for.
 */
#include "journalui/orderdialog.h"

#include "journal/journalentry.h"
#include "journal/ordertext.h"
#include "widgets/controls.h"

#include <QClipboard>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace quorrin {

OrderDialog::OrderDialog(const JournalEntry& entry, const QDate& purchaseDay, QWidget* parent)
    : QDialog(parent), purchaseDay_(purchaseDay)
{
    setObjectName(QStringLiteral("frmorder"));
    setWindowTitle(QStringLiteral("填写订单号"));
    setFont(windowFont(12));

    auto* item = new QLabel(entry.name);
    item->setObjectName(QStringLiteral("OrderItem"));
    // Plain text, so a name that contains markup is shown letter for letter.
    item->setTextFormat(Qt::PlainText);
    item->setWordWrap(true);

    numberEdit_ = new QLineEdit(entry.orderNumber);
    numberEdit_->setObjectName(QStringLiteral("OrderNumberEdit"));
    numberEdit_->setPlaceholderText(QStringLiteral("15到20位数字，可粘贴整段订单信息"));
    numberEdit_->setAccessibleName(QStringLiteral("订单号"));
    numberEdit_->setMinimumWidth(220);
    auto* paste = new QPushButton(QStringLiteral("粘贴订单信息"));
    paste->setObjectName(QStringLiteral("OrderPasteButton"));
    // Without this the button could take the Return key, and confirming would paste instead.
    paste->setAutoDefault(false);
    paste->setToolTip(QStringLiteral("从剪贴板中的订单信息里找出订单号和下单日期"));

    dateEdit_ = new QDateEdit(entry.orderDate.isValid() ? entry.orderDate : purchaseDay);
    dateEdit_->setObjectName(QStringLiteral("OrderDateEdit"));
    dateEdit_->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    dateEdit_->setCalendarPopup(true);
    dateEdit_->setAccessibleName(QStringLiteral("下单日期"));

    choices_ = new QListWidget;
    choices_->setObjectName(QStringLiteral("OrderChoices"));
    choices_->setAccessibleName(QStringLiteral("找到的订单号"));
    choices_->setMaximumHeight(90);
    choices_->hide();

    hint_ = new QLabel;
    hint_->setObjectName(QStringLiteral("OrderHint"));
    hint_->setTextFormat(Qt::PlainText);
    hint_->setWordWrap(true);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("OrderOkButton"));
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("确定"));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("OrderCancelButton"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("取消"));

    auto* numberRow = new QHBoxLayout;
    numberRow->addWidget(numberEdit_, 1);
    numberRow->addWidget(paste);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("宝贝："), item);
    form->addRow(QStringLiteral("订单号："), numberRow);
    form->addRow(QString(), choices_);
    form->addRow(QStringLiteral("下单日期："), dateEdit_);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(hint_);
    layout->addWidget(buttons);

    // The button box closes nothing by itself; the override of accept decides whether the dialog
    // ends.
    connect(buttons, &QDialogButtonBox::accepted, this, &OrderDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &OrderDialog::reject);
    connect(paste, &QPushButton::clicked, this, [this] { takeText(QGuiApplication::clipboard()->text()); });
    // Text pasted straight into the field, more than a number, is searched
    // as the button's is.
    connect(numberEdit_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // A number alone stays as typed, and a text with no number in it is left without a
        // complaint, so typing is not interrupted. textEdited comes only from the user's edits, so
        // the setText calls in takeText do not lead back here.
        if (orderNumberOf(text).isEmpty() && !orderNumbersIn(text).isEmpty())
            takeText(text);
    });
    connect(choices_, &QListWidget::currentTextChanged, this, [this](const QString& chosen) {
        // Clearing the list can report an empty text; passing it on would wipe the number field.
        if (!chosen.isEmpty())
            numberEdit_->setText(chosen);
    });
}

QDate OrderDialog::date() const
{
    return dateEdit_->date();
}

void OrderDialog::hint(const QString& text, bool problem)
{
    hint_->setText(text);
    // An empty style sheet takes the red of an earlier problem away again.
    hint_->setStyleSheet(problem ? QStringLiteral("color: #b00000;") : QString());
}

QString OrderDialog::dateProblem() const
{
    const QString format = QStringLiteral("yyyy-MM-dd");
    const QDate day = dateEdit_->date();
    // Both ends of the range are allowed. With a purchase on 2026-03-10, an order of 03-09 is
    // refused and one of 03-10 passes. Without a valid purchase day only the check against today
    // remains.
    if (purchaseDay_.isValid() && day < purchaseDay_)
        return QStringLiteral(
                   "下单日期（%1）早于这件宝贝的购买日期（%2）：订单是打开返款链接之后下的，请检查下单日期。")
            .arg(day.toString(format), purchaseDay_.toString(format));
    const QDate today = QDate::currentDate();
    if (day > today)
        return QStringLiteral("下单日期（%1）晚于今天（%2），请检查下单日期。")
            .arg(day.toString(format), today.toString(format));
    return {};
}

void OrderDialog::takeText(const QString& text)
{
    const QStringList numbers = orderNumbersIn(text);
    const QDate day = orderDateIn(text);
    // A date is taken even when the text holds no order number, or several.
    if (day.isValid())
        dateEdit_->setDate(day);
    // The numbers of an earlier paste go first, since two of the three outcomes below show no
    // list.
    choices_->clear();
    choices_->hide();
    if (numbers.isEmpty()) {
        hint(QStringLiteral("粘贴的内容中没有找到订单号（15到20位数字）。"), true);
        return;
    }
    if (numbers.size() == 1) {
        // The hint below speaks of the date only if this text supplied one; a date that was
        // already in the field waits for accept.
        numberEdit_->setText(numbers.first());
        // A date that cannot be the order's is said at once.
        if (const QString problem = dateProblem(); day.isValid() && !problem.isEmpty())
            hint(problem, true);
        else
            hint(day.isValid() ? QStringLiteral("已找到订单号和下单日期。") : QStringLiteral("已找到订单号。"), false);
        return;
    }
    // Several orders in one text (a list of orders, or an order and its
    // parcels): the user says which.
    numberEdit_->clear();
    choices_->addItems(numbers);
    choices_->show();
    hint(QStringLiteral("粘贴的内容中有%1个订单号，请选择这件宝贝的订单号。").arg(numbers.size()), false);
}

void OrderDialog::accept()
{
    const QString typed = numberEdit_->text().trimmed();
    if (typed.isEmpty()) {
        number_.clear();  // no order: what was kept is removed
        QDialog::accept();
        return;
    }
    const QString number = orderNumberOf(typed);
    // Returning without QDialog::accept keeps the dialog open with the input as it is, and the
    // focus goes to the field to correct.
    if (number.isEmpty()) {
        hint(QStringLiteral("订单号应为15到20位数字。"), true);
        numberEdit_->setFocus();
        return;
    }
    // The day matters only together with a number, so removing an order above never fails on its
    // date.
    if (const QString problem = dateProblem(); !problem.isEmpty()) {
        hint(problem, true);
        dateEdit_->setFocus();
        return;
    }
    // Set once both checks have passed, and from what orderNumberOf returned instead of the raw
    // text.
    number_ = number;
    QDialog::accept();
}

}  // namespace quorrin
