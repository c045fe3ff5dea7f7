#include "schema.h"

#include "storage.h"

#include <QSqlError>
#include <QSqlQuery>

namespace service {

namespace {

QString migrate_open(const Storage &storage, QSqlDatabase &db)
{
    auto exec = [&db](const QString &sql) -> QString {
        QSqlQuery query(db);
        if (!query.exec(sql))
            return query.lastError().text() + QStringLiteral(" (") + sql.left(60) + QStringLiteral(")");
        return QString();
    };

    if (QString error = exec(storage.begin_write()); !error.isEmpty())
        return error;
    auto fail = [&](const QString &error) {
        exec(QStringLiteral("ROLLBACK"));
        return error;
    };

    if (const QString lock = storage.migration_lock(); !lock.isEmpty()) {
        if (QString error = exec(lock); !error.isEmpty())
            return fail(error);
    }
    if (QString error = exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
        !error.isEmpty())
        return fail(error);

    int current = 0;
    {
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")))
            return fail(query.lastError().text());
        if (query.next())
            current = query.value(0).toInt();
    }
    if (current > Storage::SCHEMA_VERSION)
        return fail(QStringLiteral("the database was written by a newer service (schema %1)").arg(current));

    for (int version = current + 1; version <= Storage::SCHEMA_VERSION; ++version) {
        for (const QString &statement : storage.migration(version)) {
            if (QString error = exec(statement); !error.isEmpty())
                return fail(error);
        }
        QSqlQuery record(db);
        record.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        record.addBindValue(version);
        if (!record.exec())
            return fail(record.lastError().text());
    }
    return exec(QStringLiteral("COMMIT"));
}

} // namespace

QString migrate(const Storage &storage, const QString &connection_name)
{
    QString error = storage.open(connection_name);
    if (error.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(connection_name, false);
        error = migrate_open(storage, db);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_name);
    return error;
}

} // namespace service
