#pragma once

#include <string>
#include <string_view>

namespace quorrin::password {

// An Argon2id hash in the library's own string form (salt and costs inside).
// Empty when hashing failed (out of memory).
std::string hash(std::string_view password);
bool verify(const std::string& hash, std::string_view password);

// A hash of nothing in particular, so a login for an unknown user costs the
// same time as one with a wrong password.
const std::string& decoy();

// A new client code: 12 random decimal digits.
std::string newCode();

}  // namespace quorrin::password
