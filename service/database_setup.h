#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QString>

namespace service {

struct DatabaseConfig;
class Storage;

// Whether a missing SQLite file may be made anew although its secret file
// shows that one existed (the operator's --create).
enum class CreatePolicy { first_start_only, allowed };

// The server's secret (for TokenHasher), or why the service must not start.
using DatabaseSetup = zelmora::Result<QByteArray>;

// The secret file's path: `asked` when given, else beside an SQLite file
// ("<database>.secret"); PostgreSQL has no file to sit beside, so there it
// must be given (the executable defaults it to its data directory).
QString secret_path_for(const DatabaseConfig &config, const QString &asked);

// Everything before the first request, on the calling thread: reads the
// secret (or makes it on a first start), refuses a database that has gone
// missing or lost its secret, and migrates the schema.
//
// The secret file is the mark that a database existed: an SQLite file that
// is missing while its secret is there was removed or moved, and is not
// silently made again (unless `create` allows it). A database whose hashes
// are keyed but whose secret is missing is refused too: without it no
// token or key could be checked.
DatabaseSetup prepare_database(const DatabaseConfig &config, const Storage &storage, const QString &secret_path,
                               CreatePolicy create, qint64 now, const QString &connection_name);

} // namespace service
