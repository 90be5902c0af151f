#pragma once

#include "widgets/messageboxes.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

// What every handler that asks the service shows the user, and the step
// after its wait that each of them takes.
namespace quorrin {

namespace texts {
inline const QString kNetworkFailure = QStringLiteral("网络连接失败，请检查网络连接是否正常。");
}  // namespace texts

// The network failure message, owned by `owner`: every failure of a service
// request looks the same to the user. Nothing when `owner` has been closed
// (markClosed): a box long after the close would stand alone on the screen.
void showNetworkFailure(QWidget* owner);

// Marks a window the user has closed while one of its handlers may still
// wait for the service.
void markClosed(QWidget* window);

// What a handler's request came to, once the wait for it is over.
struct ServiceAnswer {
    // The asking control went away during the wait (its window was closed
    // and destroyed): the handler stops and touches nothing.
    bool gone = false;
    // The reply text; nullopt when the request failed, and then the network
    // failure message has been shown, owned by the asker's window (unless
    // the asker asked for none).
    std::optional<QString> text;
};

// What a failed request shows: the network failure message, or nothing,
// for a handler that says itself what failed (the journal's check names the
// page it could not read).
enum class FailureNotice { NetworkFailure, None };

// The one path of a handler's wait for the service (docs/architecture.md):
// runs the request (which waits, with the event loop running) for `asker`,
// and takes the step every handler takes after the wait.
ServiceAnswer askService(QWidget* asker, const std::function<std::optional<QString>()>& request,
                         FailureNotice notice = FailureNotice::NetworkFailure);

// True when the value can go to the service as typed. Raw values leave in the
// system code page, which would put "?" for a character it lacks: an Alipay
// account or a password would then not be the one typed. Such a value is
// refused with a box owned by `owner` that names the characters; `what`
// names the value ("支付宝帐号", "密码", "用户名").
bool sendableInCodePage(QWidget* owner, const QString& what, const QString& value);

}  // namespace quorrin
