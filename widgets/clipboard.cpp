/*
 * Text and mark go onto the clipboard in one QMimeData, so whatever next replaces the clipboard's
 * contents removes both, and copiedByQuorrin then returns false.
 */
#include "widgets/clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace quorrin {

void copyToClipboard(const QString& text)
{
    auto* data = new QMimeData;
    data->setText(text);
    data->setData(kCopiedByQuorrinType, QByteArrayLiteral("1"));
    QGuiApplication::clipboard()->setMimeData(data);  // the clipboard owns it
}

bool copiedByQuorrin(const QMimeData* data)
{
    return data && data->hasFormat(kCopiedByQuorrinType);
}

}  // namespace quorrin
