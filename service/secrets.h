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

// SHA-256 as lower-case hex; what tokens and keys are stored as.
QString sha256_hex(const QString &text);

// Argon2id in libsodium's self-describing string form; nullopt when the
// machine cannot spare the memory.
std::optional<QString> hash_password(const QString &password);
bool verify_password(const QString &stored_hash, const QString &password);

} // namespace service::secrets
