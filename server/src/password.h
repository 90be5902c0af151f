#pragma once

#include <QString>

namespace quorrin::password {

// An Argon2id hash in the library's own string form (salt and costs inside).
// Empty when hashing failed (out of memory).
QString hash(const QString& password);
bool verify(const QString& hash, const QString& password);

// A hash of nothing in particular, so a login for an unknown user costs the
// same time as one with a wrong password.
const QString& decoy();

// A new client code: 12 random decimal digits.
QString newCode();

}  // namespace quorrin::password
