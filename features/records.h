#pragma once

#include "platform/error.h"

#include <QString>
#include <QStringList>

// What the two lists share in reading their records.
namespace records {

// A flag field shows as "已返" when it is exactly "1", else as "否".
inline QString flagText(const QString& field)
{
    return field == QLatin1String("1") ? QStringLiteral("已返") : QStringLiteral("否");
}

// Field `index` of a record; a short record escapes to the general error
// report, leaving the row with the fields it has.
inline const QString& field(const QStringList& fields, qsizetype index)
{
    if (index >= fields.size())
        throw AppError(QStringLiteral("List index out of bounds (%1)").arg(index));
    return fields[index];
}

}  // namespace records
