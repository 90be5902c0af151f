#include "tests/support/recorders.h"

#include <QWidget>

void BoxRecorder::show(QWidget* owner, const QString& text, const QString& caption, BoxIcon icon)
{
    boxes.append({owner ? owner->objectName() : QString(), text, caption, icon});
    if (onShow)
        onShow(boxes.last());
}
