#pragma once

#include <QString>

#include <optional>

// Item addresses in the forms the marketplace's mobile pages and its share
// texts use, turned into an address the service reads.
namespace quorrin::protocol {

// The item address to send for `text`, when the service does not read
// `text` itself (without blanks around it) as one:
//  - a text that begins with a desktop item address (item.taobao.com,
//    detail.tmall.com, or any other address with an "id" query parameter
//    that is no mobile page) is read as it stands, whatever follows: nothing;
//  - a mobile item page, "h5.m.taobao.com/…/detail.htm?…id=N",
//    "a.m.taobao.com/iN.htm" and "detail.m.tmall.com/item.htm?…id=N", gives
//    the desktop form "https://item.taobao.com/item.htm?id=N" (for the mall,
//    "https://detail.tmall.com/item.htm?id=N");
//  - a shared text ("【淘宝】… https://… 复制这条信息…") gives the first
//    marketplace item address in it: a desktop one as it stands in the text,
//    with all its parameters, a mobile one in its desktop form.
// Nothing for anything else: that is read as it stands. N is the item's
// decimal id.
std::optional<QString> desktopItemAddress(const QString& text);

// The marketplace item address `text` holds, for an offer to look it up: as
// desktopItemAddress gives it, or the desktop address the text begins with.
// Nothing when it holds no marketplace item address.
std::optional<QString> itemAddressIn(const QString& text);

// The item's id in an item address: the digits of its "id" query
// parameter; nothing when it has none.
std::optional<QString> itemIdOf(const QString& address);

}  // namespace quorrin::protocol
