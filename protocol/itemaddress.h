#pragma once

#include <QString>

#include <optional>

// Item addresses in the forms the marketplace's mobile pages and its share
// texts use, turned into the desktop form the service reads.
namespace quorrin::protocol {

// The desktop form of the item address that `text` holds, when it holds one
// in a form the service does not read as it stands:
//  - a mobile item page: "h5.m.taobao.com/…/detail.htm?…id=N" and
//    "a.m.taobao.com/iN.htm" give "https://item.taobao.com/item.htm?id=N";
//  - a mall item page: "detail.tmall.com/item.htm?…id=N" (and its mobile
//    "detail.m.tmall.com") gives "https://detail.tmall.com/item.htm?id=N";
//  - a shared text ("【淘宝】… https://… 复制这条信息…"): the first item
//    address in it of the forms above, or of the desktop form
//    "item.taobao.com/item.htm?…id=N", in its desktop form.
// Nothing for anything else, the desktop item address standing alone
// included: that is read as it stands. N is the item's decimal id.
std::optional<QString> desktopItemAddress(const QString& text);

// The item address `text` holds, for an offer to look it up: the desktop
// form above, or the text itself (without blanks around it) when it is a
// desktop item address alone. Nothing when it holds no marketplace item
// address.
std::optional<QString> itemAddressIn(const QString& text);

}  // namespace quorrin::protocol
