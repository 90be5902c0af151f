#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace quorrin {

// The bytes a UTF-8 file begins with when it says it is UTF-8.
inline const QByteArray kUtf8Bom = "\xEF\xBB\xBF";

// A file's bytes; empty when it cannot be read.
inline QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace quorrin
