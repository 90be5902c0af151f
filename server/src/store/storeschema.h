#pragma once

#include "database.h"

namespace quorrin {

// The schema version this program writes and reads.
int schemaVersion();

// Brings the database's schema up to date, under a lock that lets any number
// of processes open one database at once. A read-only database must already
// be up to date.
void upgradeSchema(DbConnection& c, bool sqlite, bool readOnly);

}  // namespace quorrin
