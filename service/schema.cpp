#include "schema.h"

#include "forms.h"
#include "secrets.h"
#include "storage.h"

#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>
#include <utility>
#include <vector>

namespace service {

namespace {

// The part of the keyed-hashes step that SQL cannot do: every stored
// token and key hash (plain SHA-256 until now) becomes its keyed form,
// and every session counts as used at the upgrade, so all tokens, keys
// and devices keep working.
QString key_stored_hashes(QSqlDatabase &db, const secrets::TokenHasher &hasher, qint64 now)
{
    QSqlQuery dated(db);
    dated.prepare(QStringLiteral("UPDATE parent_sessions SET last_used_at = ?"));
    dated.addBindValue(now);
    if (!dated.exec())
        return dated.lastError().text();
    const std::pair<const char *, const char *> columns[] = {
        {"parent_sessions", "token_hash"},
        {"devices", "token_hash"},
        {"access_keys", "key_hash"},
    };
    for (const auto &[table, column] : columns) {
        std::vector<std::pair<qint64, QString>> rows;
        QSqlQuery read(db);
        if (!read.exec(QStringLiteral("SELECT id, %1 FROM %2").arg(QLatin1String(column), QLatin1String(table))))
            return read.lastError().text();
        while (read.next())
            rows.emplace_back(read.value(0).toLongLong(), read.value(1).toString());
        read.finish();
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(QLatin1String(table), QLatin1String(column)));
        for (const auto &[id, legacy] : rows) {
            update.addBindValue(hasher.rekey(legacy));
            update.addBindValue(id);
            if (!update.exec())
                return update.lastError().text();
        }
    }
    return QString();
}

// Names are now read in composed form (NFC), so a family or parent name
// stored decomposed by an older build is composed too, with its key;
// otherwise it could no longer be signed in with. A name whose composed
// key another row already holds keeps its old form, as both could not be
// told apart.
QString compose_names(QSqlDatabase &db, const char *table, const char *scope)
{
    struct Row {
        qint64 id;
        QString scope;
        QString name;
        QString key;
    };
    std::vector<Row> rows;
    QSet<QString> taken;
    QSqlQuery read(db);
    if (!read.exec(QStringLiteral("SELECT id, %1, name, name_key FROM %2").arg(QLatin1String(scope), QLatin1String(table))))
        return read.lastError().text();
    while (read.next()) {
        rows.push_back(Row{read.value(0).toLongLong(), read.value(1).toString(), read.value(2).toString(),
                           read.value(3).toString()});
        taken.insert(rows.back().scope + QLatin1Char('|') + rows.back().key);
    }
    read.finish();
    QSqlQuery update(db);
    update.prepare(QStringLiteral("UPDATE %1 SET name = ?, name_key = ? WHERE id = ?").arg(QLatin1String(table)));
    for (const Row &row : rows) {
        const QString composed = row.name.normalized(QString::NormalizationForm_C);
        const QString key = name_key(composed);
        if (composed == row.name && key == row.key)
            continue;
        const QString scoped = row.scope + QLatin1Char('|') + key;
        if (key != row.key && taken.contains(scoped)) {
            std::fprintf(stderr, "database: %s %lld keeps its decomposed name: its composed form is taken\n", table,
                         static_cast<long long>(row.id));
            continue;
        }
        taken.insert(scoped);
        update.addBindValue(composed);
        update.addBindValue(key);
        update.addBindValue(row.id);
        if (!update.exec())
            return update.lastError().text();
    }
    return QString();
}

QString migrate_open(const Storage &storage, QSqlDatabase &db, const secrets::TokenHasher &hasher, qint64 now)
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
        if (version == Storage::KEYED_HASHES_VERSION) {
            if (QString error = key_stored_hashes(db, hasher, now); !error.isEmpty())
                return fail(error);
            // Families have no scope of their own: every name is unique.
            for (const auto &[table, scope] : {std::pair{"families", "0"}, std::pair{"parents", "family_id"}}) {
                if (QString error = compose_names(db, table, scope); !error.isEmpty())
                    return fail(error);
            }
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

QString migrate(const Storage &storage, const QString &connection_name, const secrets::TokenHasher &hasher, qint64 now)
{
    QString error = storage.open(connection_name);
    if (error.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(connection_name, false);
        error = migrate_open(storage, db, hasher, now);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_name);
    return error;
}

QString schema_version(const Storage &storage, const QString &connection_name, int *version)
{
    *version = 0;
    QString error = storage.open(connection_name);
    if (error.isEmpty()) {
        QSqlDatabase db = QSqlDatabase::database(connection_name, false);
        // No table yet is an empty database, not an error.
        if (db.tables().contains(QStringLiteral("schema_version"))) {
            QSqlQuery query(db);
            if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")))
                error = query.lastError().text();
            else if (query.next())
                *version = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_name);
    return error;
}

} // namespace service
