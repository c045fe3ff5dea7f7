#pragma once

#include "common/result.h"

#include <QString>
#include <QStringList>

namespace service::backup {

// What one operation on an SQLite file did, in one line for the operator,
// or why it failed.
using Summary = zelmora::Result<QString>;

// Copies the database at `database_path` into `to` as it stood at one
// moment, while the service keeps reading and writing it (SQLite's online
// backup holds one read snapshot; in WAL mode writers do not wait for it).
// The copy is written beside `to` and renamed over it only when complete,
// so `to` is never half a database; it is a single file (no -wal) that only
// its owner can read, since it holds password and token hashes. The
// database's secret file ("<database>.secret", which keys those hashes)
// is copied beside it as "<to>.secret".
Summary copy(const QString &database_path, const QString &to);

// What `verify` found. `problems` make the file unfit to serve; `notes`
// are facts worth a line (an older schema that the service migrates).
struct Report {
    QStringList problems;
    QStringList notes;
    int schema_version = 0;
    qint64 families = 0;
    qint64 children = 0;
    bool ledger_checked = false;
    bool ok() const { return problems.isEmpty(); }
};

// Reads `path` without writing to it: SQLite's integrity and foreign-key
// checks, the schema version against the one this build serves, the secret
// file beside it where its hashes are keyed, and, where the database keeps
// a ledger, that each child's balances equal the sums of its ledger rows.
Report verify(const QString &path);

// Replaces the database at `database_path` with the backup `from`, after
// verifying the backup. Refuses while any process has the database open
// (a running service keeps its connections open), and holds the database
// exclusively until the copy is complete, so a service starting meanwhile
// waits or fails rather than reading half of it. The replacement is one
// SQLite transaction: a failure leaves the old database as it was. The
// backup's secret file replaces the database's once the pages are in.
Summary restore(const QString &from, const QString &database_path);

} // namespace service::backup
