#pragma once

#include <QString>

namespace client {

// The child device's pairing as kept in "child_session.json".
struct ChildSession {
    QString token;  // "" while the device is not paired
    QString server; // base address of the family service
};

// An address that older builds stored for the local development service;
// a session holding exactly this text is moved to the default address.
inline constexpr const char *OLD_LOOPBACK_URL = "http://127.0.0.1:8000";

// Reads the session file over `fallback`: a missing or unreadable file, or
// one that is no JSON object, leaves `fallback` as it is; a missing
// "token" reads as "", a missing "server" keeps the fallback's address.
ChildSession read_session(const QString &file, const ChildSession &fallback,
                          const QString &default_url);

// Writes the whole session, readable and writable by its owner only, in
// one step (the old file stays whole until the new one is complete).
// Answers false when nothing could be written.
bool write_session(const QString &file, const ChildSession &session);

} // namespace client
