#pragma once

#include "channel/requestaddress.h"

#include <QString>

#include <functional>
#include <type_traits>
#include <utility>

// The seven service actions, each described once: the parameters in the
// action's order, with their encodings. A builder gives the request's
// address as the service's root and a callable that ServiceChannel::request
// calls once the connection to the root is open, so a value read from an
// edit is read at that moment.
//
//   action        builder               parameters
//   reg           registerRequest       code, username, password
//   login         loginRequest          code, username, password
//   getshopinfo   lookupRequest         urlstr, code
//   getlist       purchasePageRequest   code, page
//   gettxlist     withdrawalsRequest    code
//   tixian        withdrawRequest       mail, code
//   editmail      changeAccountRequest  mail, code
namespace quorrin::protocol {

// A request's address as the channel takes it: the service's root and the
// whole address, built once the connection to the root is open.
using RequestAddress = quorrin::RequestAddress;

// One value of a request: a fixed text, taken as it is now, or a callable
// that reads the text when the address is built.
class RequestValue final {
public:
    RequestValue(QString text) : read_([text = std::move(text)] { return text; }) {}
    template <typename Read>
    requires(std::is_invocable_r_v<QString, Read> && !std::is_convertible_v<Read, QString>) RequestValue(Read read)
        : read_(std::move(read))
    {}

    QString operator()() const { return read_(); }

private:
    std::function<QString()> read_;
};

// The user name goes through the user-name encoding; every other value goes
// raw, byte for byte.
RequestAddress registerRequest(RequestValue code, RequestValue userName, RequestValue password);
RequestAddress loginRequest(RequestValue code, RequestValue userName, RequestValue password);
// The item address as typed, blanks, "?" and "&" included.
RequestAddress lookupRequest(RequestValue itemAddress, RequestValue code);
// The page number in decimal, counted from 1, read when the address is
// built: a page change made during the connect wait is the page asked for.
RequestAddress purchasePageRequest(RequestValue code, std::function<qint32()> page);
RequestAddress withdrawalsRequest(RequestValue code);
// The Alipay account as typed; the withdrawal carries no amount.
RequestAddress withdrawRequest(RequestValue alipayAccount, RequestValue code);
RequestAddress changeAccountRequest(RequestValue alipayAccount, RequestValue code);

}  // namespace quorrin::protocol
