#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace quorrin {

// Rows of texts as CSV: a field holding a comma, a quote, a carriage return
// or a line feed is put in quotes with its quotes doubled; every row ends in
// CR LF. UTF-8 after a byte-order mark, by which spreadsheet programs tell
// that the Chinese texts are UTF-8.
QByteArray csvBytes(const QList<QStringList>& rows);

// Writes csvBytes(rows) to `path` atomically: the file holds the old
// contents or all of the new ones, never a part. False when it cannot be
// written.
bool writeCsvFile(const QString& path, const QList<QStringList>& rows);

}  // namespace quorrin
