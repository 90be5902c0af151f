#include "app/Unit1.h"

#include "app/widgets.h"
#include "platform/browser.h"
#include "platform/messageboxes.h"
#include "service/address.h"
#include "service/servicechannel.h"
#include "service/splitstring.h"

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

}  // namespace

void TForm1::Button1Click()
{
    if (!bburl->text().contains(QStringLiteral("?id="))) {
        messageBoxes().show(this, QStringLiteral("您粘贴的淘宝宝贝地址不正确！"), QStringLiteral("宝贝地址错误"),
                            BoxIcon::Warning);
        return;
    }

    Button1->setEnabled(false);
    Button1->setText(kBusy);

    const QPointer<TForm1> alive(this);
    // The address is read again once the connection is open: what the field
    // holds at that moment is what is sent.
    const std::optional<QString> reply = IdHTTP1->request(
        [this] {
            return serviceAddress(QStringLiteral("getshopinfo"), {{"urlstr", bburl->text()}, {"code", rndcode}});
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
        setCaption(lblname, field(0));
        bblink = field(1);
        setCaption(lblprice, field(2) + QStringLiteral("元"));
        setCaption(lblf, field(3) + QStringLiteral("%"));
        setCaption(lbls, field(4) + QStringLiteral("元"));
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
    openInBrowser(bblink);
}
