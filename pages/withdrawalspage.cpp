#include "pages/withdrawalspage.h"

#include "widgets/controls.h"
#include "platform/error.h"
#include "widgets/errorreport.h"
#include "widgets/listexport.h"
#include "widgets/messageboxes.h"
#include "widgets/servicemessages.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "channel/servicechannel.h"
#include "session/session.h"

#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QTreeWidget>

namespace quorrin {
namespace {

const QString kFiledCaption = QStringLiteral("已经提交");
const QString kAccountCaption = QStringLiteral("请填写您的支付宝帐号");
const QString kAccountName = QStringLiteral("支付宝帐号");
const QString kExportName = QStringLiteral("返款申请记录.csv");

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

QString amountText(const QString& amount)
{
    return QStringLiteral("您当前可提款：") + amount + QStringLiteral("元，请输入您的支付宝帐号：");
}

void appBox(const QString& text, const QString& caption)
{
    messageBoxes().show(nullptr, text, caption, BoxIcon::Information);
}

}  // namespace

WithdrawalsPage::WithdrawalsPage(Session& session, ServiceChannel& channel, QWidget* parent)
    : QWidget(parent), session_(session), channel_(channel)
{
    setObjectName(QStringLiteral("TabSheet3"));

    QGroupBox* historyBox = makeGroupBox(this, "GroupBox4", 9, 7, 581, 197, QStringLiteral("已返款记录"));
    history_ = makeReportList(
        historyBox, "ListView2", 11, 24, 559, 163,
        {{QStringLiteral("申请时间"), 350}, {QStringLiteral("提现金额"), 80}, {QStringLiteral("处理状态"), 80}});
    loadingNotice_ =
        makePanel(historyBox, "Panel2", 126, 92, 320, 56, QStringLiteral("正在读取您的返款申请列表，请稍候..."));
    // Both lie over the top edge of the group box, so they are made after it.
    refreshButton_ = makeButton(this, "btnrefresh2", 504, 3, 75, 25, QStringLiteral("刷新列表"), windowFont());
    exportButton_ = makeButton(this, "btnexport2", 424, 3, 75, 25, QStringLiteral("导出"), windowFont());

    QGroupBox* withdrawalBox = makeGroupBox(this, "GroupBox3", 3, 211, 586, 176, QStringLiteral("买完返款"));
    amountLabel_ = makeLabel(withdrawalBox, "Label2", 44, 29, 410, 19, amountText(QStringLiteral("0")), kaiFont(19));
    accountEdit_ = makeEdit(withdrawalBox, "Edit2", 43, 66, 488, 28);
    withdrawButton_ =
        makeButton(withdrawalBox, "Button2", 54, 115, 216, 45, QStringLiteral("申请提取返款"), kaiFont(16));
    changeAccountButton_ =
        makeButton(withdrawalBox, "Button4", 296, 115, 216, 45, QStringLiteral("修改支付宝帐号"), kaiFont(16));
    changeAccountButton_->setEnabled(false);

    // Screen readers name the edit by its caption, and the list apart from
    // the group box, which goes by the same title.
    amountLabel_->setBuddy(accountEdit_);
    showAmount(QStringLiteral("0"));
    history_->setAccessibleName(QStringLiteral("返款申请列表"));

    connectHandler(accountEdit_, &ClickEdit::exited, this, [this] { takeAccount(); });
    connectHandler(refreshButton_, &QPushButton::clicked, this, [this] { loadHistory(); });
    connectHandler(exportButton_, &QPushButton::clicked, this,
                   [this] { exportListAsCsv(history_, this, kExportName); });
    addExportMenu(history_, kExportName);
    connectHandler(withdrawButton_, &QPushButton::clicked, this, [this] { withdraw(); });
    connectHandler(changeAccountButton_, &QPushButton::clicked, this, [this] { changeAccount(); });

    // The edit shows the account the session holds, and one a login brought.
    connect(&session_, &Session::alipayAccountChanged, this, [this] {
        if (accountEdit_->text() != session_.alipayAccount())
            accountEdit_->setText(session_.alipayAccount());
    });
    connect(&session_, &Session::alipayAccountOffered, accountEdit_, &QLineEdit::setText);
}

QList<QWidget*> WithdrawalsPage::keyboardOrder() const
{
    return {accountEdit_, withdrawButton_, changeAccountButton_, history_, refreshButton_, exportButton_};
}

void WithdrawalsPage::showAmount(const QString& amount)
{
    setCaption(amountLabel_, amountText(amount));
    accountEdit_->setAccessibleName(spokenCaption(amountLabel_));
}

void WithdrawalsPage::takeAccount()
{
    session_.setAlipayAccount(accountEdit_->text());
}

void WithdrawalsPage::takeAccountBeingTyped()
{
    if (window()->focusWidget() == accountEdit_)
        takeAccount();
}

void WithdrawalsPage::loadHistory()
{
    loadingNotice_->show();

    const ServiceAnswer answer = askService(this, [this] {
        return channel_.request(protocol::withdrawalsRequest([this] { return session_.clientCode(); }),
                                ConnectionForm::OwnConnection);
    });
    if (answer.gone)
        return;
    if (!answer.text) {
        loadingNotice_->hide();
        return;
    }

    // The reply is the whole history: it replaces the rows shown, those of
    // an earlier load and a withdrawal's own row alike. A failed load keeps
    // them.
    history_->clear();
    const protocol::Withdrawals reply = protocol::parseWithdrawals(*answer.text, protocol::kMaxListRows);
    {
        // As for the purchase list: rows added in one step, every record
        // read, at most kMaxListRows shown.
        QList<QTreeWidgetItem*> rows;
        rows.reserve(reply.records.size() + 1);
        for (const protocol::WithdrawalRecord& record : reply.records)
            rows.append(
                new QTreeWidgetItem(QStringList{record.time, record.amount, protocol::flagText(record.processed)}));
        if (reply.shortRecord && reply.shortRecord->kept)
            rows.append(new QTreeWidgetItem(reply.shortRecord->fields));
        history_->addTopLevelItems(rows);
    }
    if (reply.shortRecord)
        throw AppError(reply.shortRecord->error);
    if (reply.recordsRead > 0)
        changeAccountButton_->setEnabled(true);
    loadingNotice_->hide();
    loaded_ = true;
    withdrawable_ = reply.withdrawable;
    showAmount(withdrawable_);
}

bool WithdrawalsPage::sendAccountAction(bool withdrawal)
{
    const auto account = [this] { return accountEdit_->text(); };
    const auto code = [this] { return session_.clientCode(); };
    const ServiceAnswer answer = askService(this, [&] {
        return channel_.request(
            withdrawal ? protocol::withdrawRequest(account, code) : protocol::changeAccountRequest(account, code),
            ConnectionForm::OwnConnection);
    });
    return !answer.gone && answer.text.has_value();
}

void WithdrawalsPage::withdraw()
{
    if (accountEdit_->text().isEmpty()) {
        appBox(QStringLiteral("请填写您的支付宝帐号，返款将直接打入"), kAccountCaption);
        return;
    }
    if (withdrawable_.isEmpty() || withdrawable_ == QLatin1String("0")) {
        appBox(QStringLiteral("您当前可提款金额为0元，需通过本软件购买淘宝商品后才可返款！"),
               QStringLiteral("无可提款金额"));
        return;
    }
    if (!sendableInCodePage(window(), kAccountName, accountEdit_->text()))
        return;

    if (!sendAccountAction(true))
        return;

    // The reply is not examined: any answer counts as filed.
    showAmount(QStringLiteral("0"));
    auto* row = new QTreeWidgetItem(
        QStringList{requestTime(QDateTime::currentDateTime()), withdrawable_, protocol::flagText(false)});
    history_->insertTopLevelItem(0, row);
    withdrawable_ = QStringLiteral("0");
    changeAccountButton_->setEnabled(true);
    appBox(QStringLiteral("您的申请提款已经提交，系统将在1天内打入您的支付宝帐号，请注意查收！"), kFiledCaption);
}

void WithdrawalsPage::changeAccount()
{
    if (accountEdit_->text().isEmpty()) {
        appBox(QStringLiteral("请填写您要修改的支付宝帐号"), kAccountCaption);
        return;
    }
    if (!sendableInCodePage(window(), kAccountName, accountEdit_->text()))
        return;

    if (!sendAccountAction(false))
        return;

    // The reply is not examined: any answer counts as a change of account.
    appBox(QStringLiteral("您已成功修改了支付宝帐号，系统将打款到您新的支付宝帐号中！"), kFiledCaption);
}

}  // namespace quorrin
