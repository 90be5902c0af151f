/*
 * Builds the whole CSV text in memory, then writes it in one go through a QSaveFile, which puts
 * the new file in place only on commit.
 */
#include "platform/csvtext.h"

#include <QSaveFile>

namespace quorrin {

namespace {

bool needsQuotes(const QString& field)
{
    for (const QChar c : field)
        if (c == u',' || c == u'"' || c == u'\r' || c == u'\n')
            return true;
    return false;
}

}  // namespace

QByteArray csvBytes(const QList<QStringList>& rows)
{
    QString text;
    for (const QStringList& row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                text += u',';
            const QString& field = row[i];
            if (needsQuotes(field)) {
                text += u'"';
                // Works on a copy, since replace() changes the string itself: a"b is written as
                // "a""b".
                text += QString(field).replace(u'"', QStringLiteral("\"\""));
                text += u'"';
            } else {
                text += field;
            }
        }
        text += QStringLiteral("\r\n");
    }
    return QByteArrayLiteral("\xEF\xBB\xBF") + text.toUtf8();
}

bool writeCsvFile(const QString& path, const QList<QStringList>& rows)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const QByteArray bytes = csvBytes(rows);
    if (file.write(bytes) != bytes.size()) {
        file.cancelWriting();
        return false;
    }
    // The last data may reach the disk only here, so a failure can still show up and is returned
    // to the caller.
    return file.commit();
}

}  // namespace quorrin
