#include "app/Unit1.h"

#include "app/widgets.h"
#include "platform/browser.h"
#include "platform/messageboxes.h"
#include "service/address.h"
#include "service/servicechannel.h"
#include "service/splitstring.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

// Page 1: the item rebate lookup and its purchase link.

namespace {

const QString kIdle = QStringLiteral("看看能省多少钱");
const QString kBusy = QStringLiteral("正在取宝贝详细，请稍等…");

// A failed request, or a reply without all five fields.
struct LookupFailed {};

void setIdle(TForm1& form)
{
    form.Button1->setEnabled(true);
    form.Button1->setText(kIdle);
}

// What was pasted, without the blanks and line breaks that come with it.
QString pastedAddress(const TForm1& form)
{
    return form.bburl->text().trimmed();
}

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

// Shows one detail of the item. A screen reader announces the value label
// by its caption and its value; left to itself it would name every empty
// value label after the group box around them.
void showDetail(QLabel* value, const QLabel* caption, const QString& text)
{
    setCaption(value, text);
    const QString name = spokenCaption(caption);
    value->setAccessibleName(text.isEmpty() ? name : name + u'：' + text);
}

// The details of the item looked up before, so that no other item's rebate
// or link stands beside the address now being looked up.
void clearDetails(TForm1& form)
{
    showDetail(form.lblname, form.Label3, QString());
    showDetail(form.lblprice, form.Label4, QString());
    showDetail(form.lblf, form.Label5, QString());
    showDetail(form.lbls, form.Label6, QString());
    form.bblink.clear();
    form.Button3->setEnabled(false);
}

}  // namespace

void TForm1::Button1Click()
{
    if (!namesAnItem(pastedAddress(*this))) {
        messageBoxes().show(this, QStringLiteral("您粘贴的淘宝宝贝地址不正确！"), QStringLiteral("宝贝地址错误"),
                            BoxIcon::Warning);
        return;
    }

    clearDetails(*this);
    Button1->setEnabled(false);
    Button1->setText(kBusy);

    const QPointer<TForm1> alive(this);
    // The address is read again once the connection is open: what the field
    // holds at that moment is what is sent.
    const std::optional<QString> reply = IdHTTP1->request(
        [this] {
            return serviceAddress(QStringLiteral("getshopinfo"), {{"urlstr", pastedAddress(*this)}, {"code", rndcode}});
        },
        ConnectionForm::OwnConnection);
    if (!alive)
        return;  // the window went away during the wait

    // The guard covers the parse and the display too: a reply that runs out
    // of fields keeps what was written and is reported like a failed request.
    try {
        if (!reply)
            throw LookupFailed{};
        if (reply->isEmpty()) {
            messageBoxes().show(nullptr, QStringLiteral("该宝贝不支持返款，您可选择其它带消保的宝贝或淘宝商城宝贝"),
                                QStringLiteral("该宝贝不支持返款"), BoxIcon::Information);
            setIdle(*this);
            return;
        }
        const QStringList fields = SplitString(*reply, u',');
        const auto field = [&fields](qsizetype index) {
            if (index >= fields.size())
                throw LookupFailed{};
            return fields[index];
        };
        showDetail(lblname, Label3, field(0));
        bblink = field(1);
        showDetail(lblprice, Label4, field(2) + QStringLiteral("元"));
        showDetail(lblf, Label5, field(3) + QStringLiteral("%"));
        showDetail(lbls, Label6, field(4) + QStringLiteral("元"));
        Button3->setEnabled(true);
        setIdle(*this);
    } catch (const LookupFailed&) {
        showNetworkFailure(this);
        setIdle(*this);
    }
}

void TForm1::Button3Click()
{
    // Only an http or https link is opened: the link comes over plain HTTP.
    openInBrowser(bblink, this);
}
