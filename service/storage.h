#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QSqlError;

namespace service {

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

    static constexpr int SCHEMA_VERSION = 2;
};

std::unique_ptr<Storage> make_storage(const DatabaseConfig &config);

} // namespace service
