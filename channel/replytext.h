#pragma once

#include <QByteArrayView>
#include <QString>

namespace quorrin {

// A reply body decoded as strict UTF-8. A body that is not well-formed UTF-8
// (a bad continuation byte, a sequence cut off by the end, an overlong form,
// a surrogate, a value past U+10FFFF) gives the empty text, as does an empty
// body. Characters are kept as they are, never replaced.
QString decodeReplyText(QByteArrayView body);

}  // namespace quorrin
