/*
 * Wraps libsodium's password hashing and random numbers for callers that hold QString, running the
 * library's initialisation before its first use.
 */
#include "password.h"

#include <sodium.h>

#include <stdexcept>

namespace quorrin::password {
namespace {

void ensureInit()
{
    // sodium_init() gives 1 when it was already done, so only a negative result is a failure. The
    // static runs it once, even when threads arrive together.
    static const bool ready = sodium_init() >= 0;
    if (!ready)
        throw std::runtime_error("libsodium could not be initialised");
}

}  // namespace

QString hash(const QString& password)
{
    ensureInit();
    const QByteArray bytes = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, bytes.constData(), static_cast<unsigned long long>(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return {};
    return QString::fromLatin1(out);
}

bool verify(const QString& hash, const QString& password)
{
    ensureInit();
    const QByteArray stored = hash.toLatin1();
    const QByteArray bytes = password.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), bytes.constData(),
                                    static_cast<unsigned long long>(bytes.size())) == 0;
}

const QString& decoy()
{
    // Made on the first call, which pays for one extra hash; later calls share the value.
    static const QString value = hash(QStringLiteral("decoy"));
    return value;
}

QString newCode()
{
    ensureInit();
    QString code;
    // randombytes_uniform() gives each digit the same chance, and the code is text, so leading
    // zeros stay.
    for (int i = 0; i < 12; ++i)
        code += QChar(u'0' + static_cast<char16_t>(randombytes_uniform(10)));
    return code;
}

}  // namespace quorrin::password
