#pragma once

#include <QString>

namespace service {

class Storage;

// Brings the database to the current schema version, creating it when
// empty. Runs on the calling thread with a connection of its own; the
// empty string means success.
QString migrate(const Storage &storage, const QString &connection_name);

} // namespace service
