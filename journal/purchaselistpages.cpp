/*
 * Walks the list's pages in order, handing each whole page to the taker, and builds the page
 * reader that sends a request and parses its reply.
 */
#include "journal/purchaselistpages.h"

namespace quorrin {

PurchaseListPages::Outcome PurchaseListPages::readAll(const TakePage& take) const
{
    Outcome outcome;
    // pageCount is 0 until page 1 is read, which lets the first pass in; with 3 pages the loop
    // ends when page reaches 4.
    for (qint32 page = 1; outcome.pageCount == 0 || page <= outcome.pageCount; ++page) {
        outcome.page = page;
        const std::optional<protocol::PurchasePage> read = read_(page);
        if (!read) {
            outcome.end = End::RequestFailed;
            return outcome;
        }
        // Tested before take(), so the taker never gets a partial page.
        if (read->shortRecord || !read->recordCount) {
            outcome.end = End::Unreadable;
            return outcome;
        }
        // The count of page 1 holds for the whole reading, as the list
        // stood when it began.
        if (page == 1)
            outcome.pageCount = protocol::pageCount(*read->recordCount);
        // A stop on the last page still ends as Stopped, not Complete.
        if (!take(page, outcome.pageCount, *read)) {
            outcome.end = End::Stopped;
            return outcome;
        }
    }
    outcome.end = End::Complete;
    return outcome;
}

PurchaseListPages::ReadPage purchasePageReader(
    const QString& code, std::function<std::optional<QString>(const protocol::RequestAddress&)> send)
{
    // The reader outlives this call, so it holds its own code and send.
    return [code, send = std::move(send)](qint32 page) -> std::optional<protocol::PurchasePage> {
        const std::optional<QString> reply = send(protocol::purchasePageRequest(code, [page] { return page; }));
        if (!reply)
            return std::nullopt;
        return protocol::parsePurchasePage(*reply, protocol::kMaxListRows);
    };
}

}  // namespace quorrin
