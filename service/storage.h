#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <chrono>
#include <memory>
#include <optional>

class QSqlError;

namespace service {

class WriterQueue;

enum class BackendKind { sqlite, postgres };

struct DatabaseConfig {
    BackendKind kind = BackendKind::sqlite;
    QString target; // file path for SQLite, libpq conninfo or URI for PostgreSQL
};

// "sqlite:PATH", "postgres:CONNINFO", "postgresql://..." or "postgres://...";
// nullopt for anything else.
std::optional<DatabaseConfig> parse_database(const QString &text);

// What differs between the two databases. Every query the service runs is
// the same SQL on both; only connecting, column types of the schema, how a
// write transaction begins and how a duplicate is reported differ.
class Storage {
public:
    virtual ~Storage() = default;

    // Opens a connection named `name`, owned by the calling thread (Qt Sql
    // cannot move connections between threads). Empty string on success.
    virtual QString open(const QString &name) const = 0;
    // Statements creating schema version `version` from version-1.
    virtual QStringList migration(int version) const = 0;
    // Starts a transaction that takes the write lock at once, so two writers
    // never both read and then fail to upgrade.
    virtual QString begin_write() const = 0;
    // Run inside the migration transaction so concurrent starts of several
    // service instances migrate one at a time; empty when not needed.
    virtual QString migration_lock() const = 0;
    virtual bool is_unique_violation(const QSqlError &error) const = 0;
    // Another transaction holds what this one needs (busy, locked,
    // deadlock): worth running the transaction again.
    virtual bool is_busy(const QSqlError &error) const = 0;

    // Workers (each with its own connection) that keep this database busy
    // from a process that may use `cores` cores.
    virtual int worker_threads(int cores) const = 0;
    // Where the database admits one writer at a time (SQLite), the writers
    // of this process queue here, in turn; null where writers run side by
    // side (PostgreSQL).
    virtual WriterQueue *writer_queue() const { return nullptr; }
    // How long a write may wait for the database (its turn, a busy lock)
    // before the request is refused with 503 and Retry-After.
    std::chrono::milliseconds write_patience{2000};
    // Takes note of the database as it is now (for SQLite the file's
    // identity), once the schema is ready and before any request; the
    // empty string on success.
    virtual QString pin() { return QString(); }
    // Why writes must not go on (the file was removed or replaced, it or
    // its folder cannot be written), for the operator; empty when sound.
    // Cheap enough to ask before every write.
    virtual QString write_refusal() const { return QString(); }

    static constexpr int SCHEMA_VERSION = 3;
    // The version from which stored token and key hashes are keyed.
    static constexpr int KEYED_HASHES_VERSION = 2;
};

std::unique_ptr<Storage> make_storage(const DatabaseConfig &config);

} // namespace service
