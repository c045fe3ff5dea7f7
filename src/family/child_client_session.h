#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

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

// Writes `text` whole into a file readable and writable by its owner only,
// in one step (the old file stays whole until the new one is complete).
// False when nothing could be written.
bool write_owner_only(const QString &file, const QByteArray &text);

// Writes the whole session, readable and writable by its owner only, in
// one step (the old file stays whole until the new one is complete).
// Answers false when nothing could be written.
bool write_session(const QString &file, const ChildSession &session);

// The last child dashboard received, kept in "child_dashboard.json" for a
// start without the service. It never holds the token.
struct KeptDashboard {
    QJsonObject dashboard;
    qint64 received_at = 0; // Unix seconds
};

// Nothing for a missing or unreadable file, one that is no JSON object, or
// one without a dashboard object and a positive whole "received_at".
std::optional<KeptDashboard> read_kept_dashboard(const QString &file);

// Writes it owner-only via ".tmp" like the session; a "token" member of the
// dashboard is left out. False when nothing could be written.
bool write_kept_dashboard(const QString &file, const KeptDashboard &kept);

} // namespace client
