/*
 * Stands in for modal dialogs by logging each request and returning an answer set beforehand. The
 * box methods append the entry first, then run the callback, and only then read the answer, so a
 * callback finds its own box in the list and can still change what the call returns.
 */
#include "tests/support/recorders.h"

#include <QWidget>

namespace quorrin {

void BoxRecorder::show(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon)
{
    boxes.append({owner ? owner->objectName() : QString(), text, caption, icon});
    if (onShow)
        onShow(boxes.last());
}

bool BoxRecorder::showWithCopy(QWidget* owner, const QString& text, const QString& caption, const QString& copyable)
{
    boxes.append({owner ? owner->objectName() : QString(), text, caption, BoxIcon::Warning, copyable});
    if (onShow)
        onShow(boxes.last());
    return copies;
}

bool BoxRecorder::ask(QWidget* owner, const QString& text, const QString& caption)
{
    boxes.append({owner ? owner->objectName() : QString(), text, caption, BoxIcon::Question});
    if (onShow)
        onShow(boxes.last());
    return answer;
}

QString SaveDialogRecorder::askSavePath(QWidget* owner, const QString& caption, const QString& suggestedName)
{
    asked.append({owner ? owner->objectName() : QString(), caption, suggestedName});
    return path;
}

}  // namespace quorrin
