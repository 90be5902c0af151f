#include "journal/purchaselistpages.h"

namespace quorrin {

PurchaseListPages::Outcome PurchaseListPages::readAll(const TakePage& take) const
{
    Outcome outcome;
    for (qint32 page = 1; outcome.pageCount == 0 || page <= outcome.pageCount; ++page) {
        outcome.page = page;
        const std::optional<protocol::PurchasePage> read = read_(page);
        if (!read) {
            outcome.end = End::RequestFailed;
            return outcome;
        }
        if (read->shortRecord || !read->recordCount) {
            outcome.end = End::Unreadable;
            return outcome;
        }
        // The count of page 1 holds for the whole reading, as the list
        // stood when it began.
        if (page == 1)
            outcome.pageCount = protocol::pageCount(*read->recordCount);
        if (!take(page, outcome.pageCount, *read)) {
            outcome.end = End::Stopped;
            return outcome;
        }
    }
    outcome.end = End::Complete;
    return outcome;
}

}  // namespace quorrin
