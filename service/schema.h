#pragma once

#include "common/result.h"

#include <QString>

namespace service {

class Storage;
namespace secrets {
class TokenHasher;
}

// Brings the database to the current schema version, creating it when
// empty. Runs on the calling thread with a connection of its own.
// `hasher` re-keys the token and key hashes of an older database; `now`
// dates its sessions' last use.
zelmora::Status migrate(const Storage &storage, const QString &connection_name, const secrets::TokenHasher &hasher,
                        qint64 now);

// The database's schema version (0 when it has none yet).
zelmora::Result<int> schema_version(const Storage &storage, const QString &connection_name);

} // namespace service
