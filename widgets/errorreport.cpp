/*
 * Counts the handlers on the stack and holds actions back until that count is zero again.
 * runHandler raises the count, turns an escaping exception into a box and, at the outermost level,
 * runs what whenNoHandlerRuns queued.
 */
#include "widgets/errorreport.h"

#include "platform/error.h"
#include "widgets/messageboxes.h"

#include <QCoreApplication>

#include <vector>

namespace quorrin {

namespace {
int depth = 0;
std::vector<std::function<void()>> pending;

void runPending()
{
    std::vector<std::function<void()>> actions;
    // The queue is emptied before the loop, since an action may itself use runHandler, which can
    // add to the queue and drain it.
    actions.swap(pending);
    for (auto& action : actions)
        action();
}
}  // namespace

QString errorReportText(QString text)
{
    // "失败" becomes "失败.", while "Failed!" stays, as "!" is 0x21 and "." is 0x2E.
    if (!text.isEmpty() && text.back().unicode() > u'.')
        text += u'.';
    return text;
}

void reportError(QString text)
{
    messageBoxes().show(nullptr, errorReportText(std::move(text)), QCoreApplication::applicationName(), BoxIcon::Stop);
}

void runHandler(const std::function<void()>& handler)
{
    ++depth;
    try {
        handler();
    } catch (const AppError& e) {
        reportError(e.text());
    } catch (const std::exception& e) {
        reportError(QString::fromLocal8Bit(e.what()));
    }
    if (--depth == 0 && !pending.empty())
        runPending();
}

int runningHandlers()
{
    return depth;
}

void whenNoHandlerRuns(std::function<void()> action)
{
    if (depth == 0) {
        action();
        return;
    }
    pending.push_back(std::move(action));
}

}  // namespace quorrin
