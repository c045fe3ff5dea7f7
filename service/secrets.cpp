/*
 * Makes, normalises and hashes credentials with libsodium. Tokens and keys are random, so a fast
 * keyed hash is enough for them, while passwords go through slow, memory-hard Argon2id.
 * TokenHasher::hash takes the SHA-256 hex and passes it to rekey, so new credentials and converted
 * old rows end in the same form. Password calls share one process-wide pool of slots and wait when
 * it is used up.
 */
#include "secrets.h"

#include <algorithm>
#include <semaphore>
#include <sodium.h>
#include <thread>

namespace service::secrets {

namespace {

// Every hash or check takes MEMLIMIT_INTERACTIVE (64 MiB). It is bound by
// the processor anyway, so more at once than there are cores only adds
// memory: a burst of sign-ins on every worker would otherwise want a
// gigabyte.
class HashSlot {
public:
    // Blocks until a slot is free; the destructor gives it back on whichever path the caller
    // returns.
    HashSlot() { pool().acquire(); }
    ~HashSlot() { pool().release(); }
    // A copy would release a slot it never acquired and so enlarge the pool.
    HashSlot(const HashSlot &) = delete;
    HashSlot &operator=(const HashSlot &) = delete;

private:
    static std::counting_semaphore<> &pool()
    {
        // hardware_concurrency may return 0 when the count is unknown, so the floor of 2 also
        // keeps callers from waiting forever: 0 gives 2 slots, 8 gives 8.
        static std::counting_semaphore<> available(std::max(2, static_cast<int>(std::thread::hardware_concurrency())));
        return available;
    }
};

// Crockford-like: 32 symbols, so each letter carries exactly five bits.
constexpr char KEY_ALPHABET[] = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";
constexpr int KEY_LENGTH = 10;

} // namespace

bool initialise()
{
    // sodium_init returns 1 when it has already run and -1 on failure, so a repeated call counts
    // as success.
    return sodium_init() >= 0;
}

QString new_token()
{
    unsigned char raw[32];
    randombytes_buf(raw, sizeof raw);
    // The 32 bytes become 43 characters once the single trailing "=" is dropped.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), sizeof raw)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

QString new_key()
{
    QString key;
    key.reserve(KEY_LENGTH);
    // randombytes_uniform draws 0 to 31 without modulo bias, which also stays clear of the
    // terminating null at index 32.
    for (int i = 0; i < KEY_LENGTH; ++i)
        key.append(QLatin1Char(KEY_ALPHABET[randombytes_uniform(32)]));
    return key;
}

QString normalise_key(const QString &typed)
{
    // " abcd-ef " becomes "ABCDEF". Characters outside the key alphabet are kept, so such a key
    // simply matches nothing.
    QString key;
    for (const QChar c : typed) {
        if (c.isSpace() || c == QLatin1Char('-'))
            continue;
        key.append(c.toUpper());
    }
    return key;
}

QString sha256_hex(const QString &text)
{
    const QByteArray data = text.toUtf8();
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, reinterpret_cast<const unsigned char *>(data.constData()),
                       static_cast<unsigned long long>(data.size()));
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), sizeof digest).toHex());
}

QString TokenHasher::rekey(const QString &legacy) const
{
    // The MAC covers the hex text itself, not the bytes it stands for, so upper-case hex would
    // give a different result.
    const QByteArray data = legacy.toLatin1();
    unsigned char mac[crypto_auth_hmacsha256_BYTES];
    crypto_auth_hmacsha256_state state;
    // The multi-part calls take the key length explicitly, whereas the one-shot function assumes a
    // fixed size.
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char *>(_secret.constData()),
                                static_cast<size_t>(_secret.size()));
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char *>(data.constData()),
                                  static_cast<unsigned long long>(data.size()));
    crypto_auth_hmacsha256_final(&state, mac);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(mac), sizeof mac).toHex());
}

std::optional<QString> hash_password(const QString &password)
{
    const QByteArray data = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const HashSlot slot;
    // The string written to out includes a fresh salt and the cost parameters, so verifying needs
    // nothing else stored, and hashing one password twice gives different strings.
    if (crypto_pwhash_str_alg(out, data.constData(), static_cast<unsigned long long>(data.size()),
                              crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE,
                              crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return std::nullopt;
    return QString::fromLatin1(out);
}

bool verify_password(const QString &stored_hash, const QString &password)
{
    const QByteArray stored = stored_hash.toLatin1();
    const QByteArray data = password.toUtf8();
    const HashSlot slot;
    // A malformed stored hash or a lack of memory also yields false, so false does not prove that
    // the password was wrong.
    return crypto_pwhash_str_verify(stored.constData(), data.constData(),
                                    static_cast<unsigned long long>(data.size()))
        == 0;
}

} // namespace service::secrets
