/*
 * Runs a request to the service on behalf of a control and warns the user when it fails or when a
 * value cannot be sent. The asker may be destroyed during the wait, so it is tracked and checked
 * before each later use. A closed mark kept as a property on the window silences the failure box.
 */
#include "widgets/servicemessages.h"

#include "platform/codepage.h"
#include "widgets/messageboxes.h"

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

namespace quorrin {

namespace {
const char* const kClosed = "quorrinClosed";
}  // namespace

void markClosed(QWidget* window)
{
    window->setProperty(kClosed, true);
}

void showNetworkFailure(QWidget* owner)
{
    // The mark is looked up on the top-level window, so a child control finds it too; an unmarked
    // window reads as false.
    if (owner && owner->window()->property(kClosed).toBool())
        return;
    messageBoxes().show(owner, texts::kNetworkFailure, texts::kPromptCaption, BoxIcon::Warning);
}

ServiceAnswer askService(QWidget* asker, const std::function<std::optional<QString>()>& request, FailureNotice notice)
{
    const QPointer<QWidget> alive(asker);
    ServiceAnswer answer{false, request()};
    if (!alive) {
        answer.gone = true;
        answer.text.reset();
        return answer;
    }
    if (!answer.text && notice == FailureNotice::NetworkFailure)
        showNetworkFailure(asker->window());
    // The box may have outlived the window (it is closed while the box shows).
    answer.gone = !alive;
    return answer;
}

bool sendableInCodePage(QWidget* owner, const QString& what, const QString& value)
{
    const QString missing = codepage::missingCharacters(value);
    if (missing.isEmpty())
        return true;
    // Each character with its code, since some cannot be seen.
    QStringList named;
    // UCS-4 keeps a surrogate pair as one character; code E9 is padded to U+00E9, while 1F600
    // stays five digits.
    for (const char32_t codePoint : missing.toUcs4())
        named.append(QStringLiteral("“%1”（U+%2）")
                         .arg(QString::fromUcs4(&codePoint, 1),
                              QString::number(static_cast<uint>(codePoint), 16).toUpper().rightJustified(4, u'0')));
    messageBoxes().show(owner,
                        QStringLiteral("%1中有无法发送的字符：%2，请改用其它字符后再试。").arg(what, named.join(u'、')),
                        texts::kPromptCaption, BoxIcon::Warning);
    return false;
}

}  // namespace quorrin
