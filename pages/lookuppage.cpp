#include "pages/lookuppage.h"

#include "widgets/browser.h"
#include "widgets/controls.h"
#include "widgets/errorreport.h"
#include "widgets/messageboxes.h"
#include "widgets/servicemessages.h"
#include "protocol/itemaddress.h"
#include "protocol/replies.h"
#include "protocol/requests.h"
#include "channel/servicechannel.h"
#include "session/session.h"

#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStringView>

namespace quorrin {
namespace {

const QString kIdle = QStringLiteral("看看能省多少钱");
const QString kBusy = QStringLiteral("正在取宝贝详细，请稍等…");

// An item address names its item with an "id" parameter, wherever it stands
// in the query: the marketplace's own pages put others ("spm") before it.
bool namesAnItem(const QString& address)
{
    if (address.contains(QStringLiteral("?id=")))
        return true;
    const qsizetype query = address.indexOf(u'?');
    if (query < 0)
        return false;
    const QStringView rest = QStringView(address).mid(query + 1);
    for (const QStringView parameter : rest.left(rest.indexOf(u'#')).split(u'&'))
        if (parameter.startsWith(u"id="))
            return true;
    return false;
}

}  // namespace

LookupPage::LookupPage(Session& session, ServiceChannel& channel, QWidget* parent)
    : QWidget(parent), session_(session), channel_(channel)
{
    setObjectName(QStringLiteral("TabSheet1"));

    QGroupBox* choose = makeGroupBox(this, "GroupBox2", 7, 12, 582, 173, QStringLiteral("先选宝贝"));
    QLabel* addressCaption =
        makeLabel(choose, "Label1", 44, 29, 260, 19, QStringLiteral("请粘贴您要购买的宝贝地址："), kaiFont(19));
    addressEdit_ = makeEdit(choose, "bburl", 42, 66, 492, 28);
    lookupButton_ = makeButton(choose, "Button1", 180, 115, 216, 45, kIdle, kaiFont(16));

    QGroupBox* details = makeGroupBox(this, "GroupBox1", 4, 195, 586, 199, QStringLiteral("返款详情"));
    nameCaption_ = makeLabel(details, "Label3", 17, 30, 60, 13, QStringLiteral("宝贝名称："), windowFont());
    priceCaption_ = makeLabel(details, "Label4", 16, 61, 60, 13, QStringLiteral("宝贝价格："), windowFont());
    ratioCaption_ = makeLabel(details, "Label5", 17, 92, 57, 13, QStringLiteral("可       返："), windowFont());
    savingCaption_ = makeLabel(details, "Label6", 18, 119, 57, 13, QStringLiteral("可       省："), windowFont());
    nameValue_ = makeLabel(details, "lblname", 78, 29, 3, 13, QString(), windowFont());
    priceValue_ = makeLabel(details, "lblprice", 78, 59, 3, 13, QString(), windowFont());
    ratioValue_ = makeLabel(details, "lblf", 78, 91, 3, 13, QString(), windowFont());
    savingValue_ = makeLabel(details, "lbls", 77, 119, 3, 13, QString(), windowFont());
    purchaseLinkButton_ =
        makeButton(details, "Button3", 179, 136, 216, 45, QStringLiteral("点击使用返款链接购买"), kaiFont(16));
    purchaseLinkButton_->setEnabled(false);

    // Screen readers name the edit by its caption, and each value label by
    // its caption until a lookup adds the value.
    addressCaption->setBuddy(addressEdit_);
    addressEdit_->setAccessibleName(spokenCaption(addressCaption));
    clearDetails();

    connectHandler(addressEdit_, &ClickEdit::clicked, this, [this] { addressEdit_->selectAll(); });
    connect(addressEdit_, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (const std::optional<QString> item = protocol::itemAddressIn(text))
            emit itemAddressTaken(*item);
    });
    // A dropped address replaces what the field holds: the window takes the
    // drop (MainWindow::dropEvent) rather than the edit inserting it.
    addressEdit_->setAcceptDrops(false);
    // Enter in the address field looks the item up, as the button does (and
    // not while it is busy, when the button is disabled).
    connect(addressEdit_, &QLineEdit::returnPressed, lookupButton_, &QPushButton::click);
    connectHandler(lookupButton_, &QPushButton::clicked, this, [this] { lookUp(); });
    connectHandler(purchaseLinkButton_, &QPushButton::clicked, this, [this] { openPurchaseLink(); });
}

QList<QWidget*> LookupPage::keyboardOrder() const
{
    return {purchaseLinkButton_, addressEdit_, lookupButton_};
}

QString LookupPage::pastedAddress() const
{
    // A desktop address goes as typed; a mobile page's address goes as the
    // item's desktop address, and a shared text as the address it holds.
    const QString pasted = addressEdit_->text().trimmed();
    return protocol::desktopItemAddress(pasted).value_or(pasted);
}

void LookupPage::noteLookedUp(const QString& sent)
{
    emit itemAddressTaken(protocol::itemAddressIn(sent).value_or(sent));
}

void LookupPage::showIdle()
{
    lookupBusy_.end(kIdle);
}

void LookupPage::showDetail(QLabel* value, const QLabel* caption, const QString& text)
{
    setCaption(value, text);
    // Left to itself a screen reader would name every empty value label
    // after the group box around them.
    const QString name = spokenCaption(caption);
    value->setAccessibleName(text.isEmpty() ? name : name + u'：' + text);
}

// The details of the item looked up before go, so that no other item's
// rebate or link stands beside the address now being looked up.
void LookupPage::clearDetails()
{
    showDetail(nameValue_, nameCaption_, QString());
    showDetail(priceValue_, priceCaption_, QString());
    showDetail(ratioValue_, ratioCaption_, QString());
    showDetail(savingValue_, savingCaption_, QString());
    shown_ = protocol::Lookup();
    purchaseLinkButton_->setEnabled(false);
}

void LookupPage::setItemAddress(const QString& address)
{
    addressEdit_->setText(address);
}

bool LookupPage::canLookUp() const
{
    return lookupButton_->isEnabled();
}

void LookupPage::lookUp(const QString& address)
{
    if (!canLookUp())
        return;
    setItemAddress(address);
    lookUp();
}

void LookupPage::lookUp()
{
    // Cleared first, also for an address the check refuses: the item shown
    // before is not the one now asked about.
    clearDetails();
    if (!namesAnItem(pastedAddress())) {
        messageBoxes().show(window(), QStringLiteral("您粘贴的淘宝宝贝地址不正确！"), QStringLiteral("宝贝地址错误"),
                            BoxIcon::Warning);
        return;
    }

    lookupBusy_.start(lookupButton_, kBusy);

    // The address is read once the connection is open: what the field holds
    // at that moment is what is sent.
    const ServiceAnswer answer = askService(this, [this] {
        return channel_.request(protocol::lookupRequest(
                                    [this] {
                                        lookedUpAddress_ = pastedAddress();
                                        noteLookedUp(lookedUpAddress_);
                                        return lookedUpAddress_;
                                    },
                                    [this] {
                                        lookedUpCode_ = session_.clientCode();
                                        return lookedUpCode_;
                                    }),
                                ConnectionForm::OwnConnection);
    });
    if (answer.gone)
        return;
    if (!answer.text) {
        showIdle();
        return;
    }

    protocol::Lookup item = protocol::parseLookup(*answer.text);
    if (item.noRebate) {
        messageBoxes().show(nullptr, QStringLiteral("该宝贝不支持返款，您可选择其它带消保的宝贝或淘宝商城宝贝"),
                            QStringLiteral("该宝贝不支持返款"), BoxIcon::Information);
        showIdle();
        return;
    }
    // A reply that runs out of fields keeps what it had and is reported as a
    // failed request.
    showDetail(nameValue_, nameCaption_, item.name);
    if (item.price)
        showDetail(priceValue_, priceCaption_, *item.price + QStringLiteral("元"));
    if (item.ratio)
        showDetail(ratioValue_, ratioCaption_, *item.ratio + QStringLiteral("%"));
    if (item.saving)
        showDetail(savingValue_, savingCaption_, *item.saving + QStringLiteral("元"));
    shown_ = std::move(item);
    if (!shown_.complete()) {
        showNetworkFailure(window());
        showIdle();
        return;
    }
    purchaseLinkButton_->setEnabled(true);
    showIdle();
    if (const std::optional<PriceReading> reading =
            readingOf(shown_, lookedUpAddress_, QDateTime::currentDateTimeUtc()))
        emit priceRead(*reading);
}

void LookupPage::openPurchaseLink()
{
    // What the lookup showed, as of the click: the entry is kept once the
    // link has reached the user, in a browser or copied from the box that
    // offers it when no browser took it, which may be after another lookup.
    JournalEntry entry;
    entry.time = QDateTime::currentDateTimeUtc();
    // The details as the page shows them, with their units.
    entry.itemAddress = lookedUpAddress_;
    entry.name = shown_.name;
    entry.price = shown_.price.value_or(QString()) + QStringLiteral("元");
    entry.ratio = shown_.ratio.value_or(QString()) + QStringLiteral("%");
    entry.saving = shown_.saving.value_or(QString()) + QStringLiteral("元");
    entry.link = purchaseLink();
    entry.clientCode = lookedUpCode_;
    // Only an http or https link is opened: the link comes over plain HTTP.
    const QPointer<LookupPage> self(this);
    openInBrowser(entry.link, window(), [self, entry] {
        if (self)
            emit self->purchaseLinkOpened(entry);
    });
}

}  // namespace quorrin
