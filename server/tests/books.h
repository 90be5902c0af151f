#pragma once

#include <QSqlDatabase>
#include <QString>

// The books of a service database, read straight from its tables: for every
// code credited = withdrawable + withdrawn, every withdrawal exactly the
// purchases it claimed (so no purchase is paid out twice), every code's
// kept purchase count its real one, and every purchase's and withdrawal's
// code on record. Gives what is wrong, or nothing.
QString checkBooks(const QSqlDatabase& db);
