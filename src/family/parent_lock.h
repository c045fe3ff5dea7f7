#pragma once

// A parent's sign-in kept on a shared device: the parent token and the
// service it belongs to in an owner-only file of the per-user data
// directory, and, when the parent set one, a PIN asked before the dashboard
// opens. The PIN is kept only as a salted Argon2id hash; wrong PINs are
// counted in the same file, so a restart does not give new tries.

#include <QString>
#include <optional>

namespace client {

struct StoredSignIn {
    QString token;  // never logged or shown
    QString server; // base address of the family service
    QString pin_hash; // libsodium's self-describing string; "" without a PIN
    int wrong_pins = 0; // since the last right one

    bool has_pin() const { return !pin_hash.isEmpty(); }
};

// Wrong PINs in a row after which the stored sign-in is dropped.
inline constexpr int PIN_TRIES = 3;
inline constexpr int PIN_MIN_DIGITS = 4;
inline constexpr int PIN_MAX_DIGITS = 8;

// Four to eight ASCII digits, nothing else.
bool is_pin(const QString &text);

// A fresh salted hash of `pin`; nothing when libsodium cannot start or hash
// (out of memory).
std::optional<QString> hash_pin(const QString &pin);
bool pin_matches(const QString &pin_hash, const QString &pin);

class ParentLock {
public:
    explicit ParentLock(QString file) : _file(std::move(file)) {}

    const QString &file() const { return _file; }

    // The stored sign-in. A file that cannot be read, is no JSON object, or
    // holds no token, no service address, a malformed hash or an out-of-range
    // count reads as none and is removed, so it never comes back.
    std::optional<StoredSignIn> load() const;
    // Writes it whole, owner-only. False when nothing could be written.
    [[nodiscard]] bool save(const StoredSignIn &sign_in) const;
    void forget() const;

    // NoSignIn: nothing (or a sign-in without a PIN) is stored any more.
    enum class PinAnswer { Right, Wrong, LockedOut, NoSignIn };
    struct PinResult {
        PinAnswer answer;
        int tries_left = 0;                // after a wrong PIN
        std::optional<StoredSignIn> sign_in; // for a right PIN
    };
    // Checks `pin` against the stored hash and counts a wrong one in the
    // file. The last allowed wrong PIN, or a count that cannot be written
    // (the tries would not be counted), removes the file: LockedOut.
    PinResult try_pin(const QString &pin) const;

private:
    QString _file;
};

} // namespace client
