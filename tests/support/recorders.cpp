/*
 * Stands in for message boxes and the save dialog: each call is recorded in a list and answered at
 * once from fields the test sets. Box methods record first, then run onShow, and only then read
 * their answer, so the hook can inspect the box and still change the reply.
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

bool BoxRecorder::showAddress(QWidget* owner, const QString& text, const QString& caption, const QString& address,
                              bool offerCopy)
{
    // Its text as it shows: the address under the text.
    boxes.append({owner ? owner->objectName() : QString(), text + QStringLiteral("\n\n") + address, caption,
                  BoxIcon::Warning, offerCopy ? address : QString(), address});
    if (onShow)
        onShow(boxes.last());
    // With offerCopy false this returns false even when `copies` is set.
    return copies && offerCopy;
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
