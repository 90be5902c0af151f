#pragma once

#include "protocol/replies.h"
#include "protocol/requests.h"

#include <QString>

#include <QtGlobal>

#include <functional>
#include <optional>

namespace quorrin {

// Reads every page of the purchased-items list, page 1 first, one page at a
// time. It knows the list's paging and nothing of how a page is fetched or
// what becomes of it: the caller gives a function that reads page N, and
// takes each page as it comes. Widget-free, so the journal's window, a check
// in the background and an export of the whole list share it.
//
// Page 1's record count sets how many pages there are; a page that cannot
// be fetched, or that is not read whole (a short record, or no record
// count), ends the reading there. The reader may wait in a nested event
// loop (ServiceChannel::request): the object only calls it, so a caller
// whose window may go away during that wait keeps its own guard (askService)
// and touches nothing after a failed page once the window is gone.
class PurchaseListPages final {
public:
    // Reads page `page` (from 1) as protocol::parsePurchasePage reads it;
    // nullopt when the request failed.
    using ReadPage = std::function<std::optional<protocol::PurchasePage>(qint32 page)>;
    // Takes a page read whole, with the number of pages the list has; false
    // stops the reading after it (a cancel).
    using TakePage = std::function<bool(qint32 page, qint32 pageCount, const protocol::PurchasePage& read)>;

    enum class End {
        Complete,       // every page was read and taken
        RequestFailed,  // the reader gave nullopt for `page`
        Unreadable,     // `page` came, but not whole
        Stopped,        // the taker stopped after `page`
    };
    struct Outcome {
        End end = End::Complete;
        qint32 page = 0;       // the last page asked for
        qint32 pageCount = 0;  // the pages the list has; 0 before page 1 was read
    };

    explicit PurchaseListPages(ReadPage read) : read_(std::move(read)) {}

    Outcome readAll(const TakePage& take) const;

private:
    ReadPage read_;
};

// The reader of the list's pages that a window gives PurchaseListPages:
// page N's request for `code`, handed to `send`, which sends it on a
// connection of its own and waits (the window's wait, through askService;
// nullopt when it failed), and the reply read as a report list reads it,
// keeping at most protocol::kMaxListRows records.
PurchaseListPages::ReadPage purchasePageReader(
    const QString& code, std::function<std::optional<QString>(const protocol::RequestAddress&)> send);

}  // namespace quorrin
