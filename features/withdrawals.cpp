#include "app/Unit1.h"

#include "app/widgets.h"
#include "features/records.h"
#include "platform/error.h"
#include "platform/messageboxes.h"
#include "service/address.h"
#include "service/servicechannel.h"
#include "service/splitstring.h"

#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QScopeGuard>
#include <QTreeWidget>

// Page 3: the withdrawable cash, the withdrawal history and new withdrawals.

namespace {

using records::field;
using records::flagText;

const QString kFiledCaption = QStringLiteral("已经提交");
const QString kAccountCaption = QStringLiteral("请填写您的支付宝帐号");

// The user's long time format without its time zone: Qt's long format ends
// in the zone ("t"), which a withdrawal's time does not show. Quoted literal
// text is kept as it stands.
QString longTimeWithoutZone(const QLocale& locale)
{
    const QString format = locale.timeFormat(QLocale::LongFormat);
    QString out;
    bool quoted = false;
    for (const QChar c : format) {
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c != u't')
            out += c;
    }
    return out.simplified();
}

// The time of a new withdrawal in the user's short date and long time
// formats; the time is left out at exactly midnight.
QString requestTime(const QDateTime& now)
{
    const QLocale locale;
    QString text = locale.toString(now.date(), QLocale::ShortFormat);
    if (now.time() != QTime(0, 0))
        text += u' ' + locale.toString(now.time(), longTimeWithoutZone(locale));
    return text;
}

void appBox(const QString& text, const QString& caption)
{
    messageBoxes().show(nullptr, text, caption, BoxIcon::Information);
}

// Sends the account action ("tixian", "editmail") for the account in Edit2,
// read again once the connection is open. The reply is not examined. False
// when the request failed (the network failure message has been shown) or the
// window went away during the wait: either way the handler stops there and
// touches nothing more.
bool sendAccountAction(TForm1& form, const QString& action)
{
    const QPointer<TForm1> alive(&form);
    const std::optional<QString> reply = form.IdHTTP1->request(
        [&form, &action] {
            return serviceAddress(action, {{"mail", form.Edit2->text()}, {"code", form.rndcode}});
        },
        ConnectionForm::OwnConnection);
    if (!alive)
        return false;
    if (!reply)
        showNetworkFailure(&form);
    return reply.has_value();
}

}  // namespace

void TForm1::LoadWithdrawalList()
{
    Panel2->show();

    const QPointer<TForm1> alive(this);
    const std::optional<QString> reply = IdHTTP1->request(
        [this] {
            return serviceAddress(QStringLiteral("gettxlist"), {{"code", rndcode}});
        },
        ConnectionForm::OwnConnection);
    if (!alive)
        return;  // the window went away during the wait
    if (!reply) {
        showNetworkFailure(this);
        Panel2->hide();
        return;
    }

    // The reply is the whole history: it replaces the rows shown, those of
    // an earlier load and a withdrawal's own row alike. A failed load keeps
    // them.
    ListView2->clear();
    const QStringList pieces = SplitString(*reply, u'|');
    {
        // As for the purchase list: rows added in one step, every record
        // read, at most kMaxListRows shown.
        QList<QTreeWidgetItem*> rows;
        const auto addRows = qScopeGuard([&] { ListView2->addTopLevelItems(rows); });
        for (qsizetype r = 0; r + 1 < pieces.size(); ++r) {
            const QStringList fields = SplitString(pieces[r], u',');
            QTreeWidgetItem scratch;
            QTreeWidgetItem* row = rows.size() < kMaxListRows ? new QTreeWidgetItem : &scratch;
            if (row != &scratch)
                rows.append(row);
            row->setText(0, fields[0]);
            row->setText(1, field(fields, 1));
            row->setText(2, flagText(field(fields, 2)));
        }
    }
    if (pieces.size() >= 2)
        Button4->setEnabled(true);
    Panel2->hide();
    txloaded = true;
    cashable = pieces.last();
    setCaption(Label2, QStringLiteral("您当前可提款：") + cashable + QStringLiteral("元，请输入您的支付宝帐号："));
}

void TForm1::btnrefresh2Click()
{
    LoadWithdrawalList();
}

void TForm1::Button2Click()
{
    if (Edit2->text().isEmpty()) {
        appBox(QStringLiteral("请填写您的支付宝帐号，返款将直接打入"), kAccountCaption);
        return;
    }
    if (cashable.isEmpty() || cashable == QLatin1String("0")) {
        appBox(QStringLiteral("您当前可提款金额为0元，需通过本软件购买淘宝商品后才可返款！"),
               QStringLiteral("无可提款金额"));
        return;
    }

    if (!sendableInCodePage(this, QStringLiteral("支付宝帐号"), Edit2->text()))
        return;

    if (!sendAccountAction(*this, QStringLiteral("tixian")))
        return;

    // The reply is not examined: any answer counts as filed.
    setCaption(Label2, QStringLiteral("您当前可提款：0元，请输入您的支付宝帐号："));
    auto* row = new QTreeWidgetItem;
    row->setText(0, requestTime(QDateTime::currentDateTime()));
    row->setText(1, cashable);
    row->setText(2, QStringLiteral("否"));
    ListView2->insertTopLevelItem(0, row);
    cashable = QStringLiteral("0");
    Button4->setEnabled(true);
    appBox(QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的支付宝帐号，请注意查收！"), kFiledCaption);
}

void TForm1::Button4Click()
{
    if (Edit2->text().isEmpty()) {
        appBox(QStringLiteral("请填写您要修改的支付宝帐号"), kAccountCaption);
        return;
    }

    if (!sendableInCodePage(this, QStringLiteral("支付宝帐号"), Edit2->text()))
        return;

    if (!sendAccountAction(*this, QStringLiteral("editmail")))
        return;

    // The reply is not examined: any answer counts as a change of account.
    appBox(QStringLiteral("您已成功修改了支付宝帐号，系统将打款到您新的支付宝帐号中！"), kFiledCaption);
}
