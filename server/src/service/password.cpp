/*
 * Hashes and checks passwords and draws client codes with libsodium, which ensureInit() makes
 * ready before any of them uses it.
 */
#include "password.h"

#include <sodium.h>

#include <stdexcept>

namespace quorrin::password {
namespace {

void ensureInit()
{
    // sodium_init() gives 1 when already initialised, so only a negative result is failure; the
    // static runs it once, even with threads racing.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

std::string hash(std::string_view password)
{
    ensureInit();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, password.data(), static_cast<unsigned long long>(password.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return std::string(out);
}

bool verify(const std::string& hash, std::string_view password)
{
    ensureInit();
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), static_cast<unsigned long long>(password.size())) ==
           0;
}

const std::string& decoy()
{
    static const std::string value = hash("decoy");
    return value;
}

std::string newCode()
{
    ensureInit();
    std::string code;
    // Built digit by digit as text, so leading zeros stay; randombytes_uniform() has no modulo
    // bias.
    for (int i = 0; i < 12; ++i)
        code += static_cast<char>('0' + randombytes_uniform(10));
    return code;
}

}  // namespace quorrin::password
