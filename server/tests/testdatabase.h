#pragma once

#include <QSqlDatabase>
#include <QString>

// A connection of the test's own to the database a store uses, to look at it
// or reset it as an operator would: `where` is a SQLite file or an address
// postgresql://user[:password]@host[:port]/database, as --db takes it. The
// connection is added under `name` and not yet opened; the caller removes it
// (QSqlDatabase::removeDatabase) when done.
QSqlDatabase addTestDatabase(const QString& where, const QString& name);

// Whether `where` names a PostgreSQL database rather than a SQLite file.
bool isPostgresAddress(const QString& where);
