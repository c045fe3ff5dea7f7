#pragma once

#include <QString>

namespace service {

class Storage;
namespace secrets {
class TokenHasher;
}

// Brings the database to the current schema version, creating it when
// empty. Runs on the calling thread with a connection of its own; the
// empty string means success. `hasher` re-keys the token and key hashes
// of an older database; `now` dates its sessions' last use.
QString migrate(const Storage &storage, const QString &connection_name, const secrets::TokenHasher &hasher, qint64 now);

// The database's schema version (0 when it has none yet).
QString schema_version(const Storage &storage, const QString &connection_name, int *version);

} // namespace service
