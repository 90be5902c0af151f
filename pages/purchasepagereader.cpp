/*
 * Builds the function that fetches and parses one page of the purchase list each time it is
 * called.
 */
#include "pages/purchasepagereader.h"

#include "channel/servicechannel.h"
#include "protocol/requests.h"
#include "widgets/controls.h"
#include "widgets/servicemessages.h"

namespace quorrin {

PurchaseListPages::ReadPage purchasePageReader(QWidget* asker, ServiceChannel& channel, const QString& code, bool& gone)
{
    // The code is copied, so it stays the same for every page read.
    return [asker, &channel, code, &gone](qint32 page) -> std::optional<protocol::PurchasePage> {
        const ServiceAnswer answer = askService(
            asker,
            [&] {
                return channel.request(protocol::purchasePageRequest(code, [page] { return page; }),
                                       ConnectionForm::OwnConnection);
            },
            FailureNotice::None);
        // Written on every call, before the text is looked at, so that a caller left without a
        // page can tell a vanished asker from a failed request.
        gone = answer.gone;
        if (!answer.text)
            return std::nullopt;
        return protocol::parsePurchasePage(*answer.text, kMaxListRows);
    };
}

}  // namespace quorrin
