#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// Passwords, bearer tokens and short keys. Only hashes reach the database.
namespace service::secrets {

// Must run once before anything below; safe to call again.
bool initialise();

// A fresh random 256-bit bearer token, URL-safe base64 without padding.
QString new_token();

// A fresh ten-letter key a person can type: 50 random bits from an
// alphabet without look-alike characters (no 0/O, 1/I).
QString new_key();

// What a typed key is compared as: surrounding space, inner spaces and
// dashes dropped, upper case.
QString normalise_key(const QString &typed);

// SHA-256 as lower-case hex; what tokens and keys were stored as before
// hashes were keyed.
QString sha256_hex(const QString &text);

inline constexpr int SECRET_BYTES = 32;

// What tokens and keys are stored as: HMAC-SHA-256, under the server's
// secret, of their SHA-256. A copy of the database alone then allows no
// offline guessing of a fifty-bit key; and a row stored as plain SHA-256
// by an older build is re-keyed without knowing the token itself.
class TokenHasher {
public:
    explicit TokenHasher(QByteArray secret) : _secret(std::move(secret)) {}
    // Lower-case hex, as stored.
    QString hash(const QString &token) const { return rekey(sha256_hex(token)); }
    // The stored form of a row that holds `legacy` (plain SHA-256 hex).
    QString rekey(const QString &legacy) const;

private:
    QByteArray _secret;
};

// Argon2id in libsodium's self-describing string form; nullopt when the
// machine cannot spare the memory.
std::optional<QString> hash_password(const QString &password);
bool verify_password(const QString &stored_hash, const QString &password);

} // namespace service::secrets
