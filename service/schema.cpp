/*
 * Upgrades a database step by step inside one transaction, and reads back which schema version it
 * holds. migrate opens a named connection, passes it to migrate_open, then closes and unregisters
 * it. migrate_open locks, reads the highest recorded version and applies the later ones in
 * ascending order, recording each as it goes. At one version, two data steps in C++ follow the
 * SQL: stored hashes are keyed and names are composed. A step that fails ends the upgrade with a
 * ROLLBACK and its error goes back to the caller.
 */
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

zelmora::Error database_error(const QString &why)
{
    return zelmora::fail(QStringLiteral("database"), why);
}

// The part of the keyed-hashes step that SQL cannot do: every stored
// token and key hash (plain SHA-256 until now) becomes its keyed form,
// and every session counts as used at the upgrade, so all tokens, keys
// and devices keep working.
zelmora::Status key_stored_hashes(QSqlDatabase &db, const secrets::TokenHasher &hasher, qint64 now)
{
    QSqlQuery dated(db);
    dated.prepare(QStringLiteral("UPDATE parent_sessions SET last_used_at = ?"));
    dated.addBindValue(now);
    if (!dated.exec())
        return database_error(dated.lastError().text());
    // Table and column names cannot be bound as placeholders, so they are spliced into the SQL
    // text; they must stay constants from this list.
    const std::pair<const char *, const char *> columns[] = {
        {"parent_sessions", "token_hash"},
        {"devices", "token_hash"},
        {"access_keys", "key_hash"},
    };
    for (const auto &[table, column] : columns) {
        // The rows are read into memory first, so the SELECT is finished before its own table is
        // updated.
        std::vector<std::pair<qint64, QString>> rows;
        QSqlQuery read(db);
        if (!read.exec(QStringLiteral("SELECT id, %1 FROM %2").arg(QLatin1String(column), QLatin1String(table))))
            return database_error(read.lastError().text());
        while (read.next())
            rows.emplace_back(read.value(0).toLongLong(), read.value(1).toString());
        read.finish();
        QSqlQuery update(db);
        update.prepare(QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(QLatin1String(table), QLatin1String(column)));
        for (const auto &[id, legacy] : rows) {
            // hash() ends in this same rekey, so a token presented later gives exactly the value
            // written here. Keying is not idempotent: a second pass would key the keyed value and
            // no token would match any more.
            update.addBindValue(hasher.rekey(legacy));
            // Values are bound in placeholder order, hash then id. After exec the next
            // addBindValue starts at the first placeholder again, so one prepared statement serves
            // all rows.
            update.addBindValue(id);
            if (!update.exec())
                return database_error(update.lastError().text());
        }
    }
    return zelmora::Unit{};
}

// Names are now read in composed form (NFC), so a family or parent name
// stored decomposed by an older build is composed too, with its key;
// otherwise it could no longer be signed in with. A name whose composed
// key another row already holds keeps its old form, as both could not be
// told apart.
zelmora::Status compose_names(QSqlDatabase &db, const char *table, const char *scope)
{
    // scope is kept as text whatever its column type: the constant 0 for families, the family_id
    // for parents.
    struct Row {
        qint64 id;
        QString scope;
        QString name;
        QString key;
    };
    std::vector<Row> rows;
    // Holds "scope|key" for the rows read, so a clash counts within one scope: the key "anna" in
    // families 7 and 8 gives "7|anna" and "8|anna", which do not collide.
    QSet<QString> taken;
    QSqlQuery read(db);
    if (!read.exec(QStringLiteral("SELECT id, %1, name, name_key FROM %2").arg(QLatin1String(scope), QLatin1String(table))))
        return database_error(read.lastError().text());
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
        // The key is compared as well as the name, so a row whose name is already composed but
        // whose key is out of date is still rewritten.
        if (composed == row.name && key == row.key)
            continue;
        const QString scoped = row.scope + QLatin1Char('|') + key;
        // A row's own key is in the set too. Without the first test, a row whose name changes but
        // whose key does not would clash with itself and be skipped.
        if (key != row.key && taken.contains(scoped)) {
            std::fprintf(stderr, "database: %s %lld keeps its decomposed name: its composed form is taken\n", table,
                         static_cast<long long>(row.id));
            continue;
        }
        // Claims the key for this row, so a later row composing to the same one is skipped instead
        // of breaking uniqueness. The old key stays in the set, which can cause a skip but not a
        // duplicate.
        taken.insert(scoped);
        update.addBindValue(composed);
        update.addBindValue(key);
        update.addBindValue(row.id);
        if (!update.exec())
            return database_error(update.lastError().text());
    }
    return zelmora::Unit{};
}

zelmora::Status migrate_open(const Storage &storage, QSqlDatabase &db, const secrets::TokenHasher &hasher, qint64 now)
{
    // Runs one statement without parameters. The error carries the first 60 characters of the SQL,
    // enough to tell which migration statement failed.
    auto exec = [&db](const QString &sql) -> zelmora::Status {
        QSqlQuery query(db);
        if (!query.exec(sql))
            return database_error(query.lastError().text() + QStringLiteral(" (") + sql.left(60) + QStringLiteral(")"));
        return zelmora::Unit{};
    };

    // A failed begin returns directly, not through fail, as there is no transaction to roll back
    // yet.
    if (zelmora::Status begun = exec(storage.begin_write()); !begun)
        return begun;
    // The result of ROLLBACK is dropped on purpose, so the caller sees the error that stopped the
    // upgrade and not a later one.
    auto fail = [&](zelmora::Status failed) {
        (void)exec(QStringLiteral("ROLLBACK"));
        return failed;
    };

    // The lock must come before the version is read: a version read earlier could be out of date
    // once another instance has finished its own upgrade. An empty statement means that this
    // storage asks for no extra lock.
    if (const QString lock = storage.migration_lock(); !lock.isEmpty()) {
        if (zelmora::Status locked = exec(lock); !locked)
            return fail(std::move(locked));
    }
    if (zelmora::Status made = exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)"));
        !made)
        return fail(std::move(made));

    int current = 0;
    {
        // On an empty table MAX yields one row holding NULL, which toInt turns into 0, so a new
        // database starts at version 1. The block ends the query before the schema is changed.
        QSqlQuery query(db);
        if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")))
            return fail(database_error(query.lastError().text()));
        if (query.next())
            current = query.value(0).toInt();
    }
    if (current > Storage::SCHEMA_VERSION)
        return fail(database_error(QStringLiteral("the database was written by a newer service (schema %1)").arg(current)));

    // With version 3 recorded and SCHEMA_VERSION at 5, this runs 4 and then 5. When both are equal
    // the loop is skipped and the commit follows at once.
    for (int version = current + 1; version <= Storage::SCHEMA_VERSION; ++version) {
        for (const QString &statement : storage.migration(version)) {
            if (zelmora::Status done = exec(statement); !done)
                return fail(std::move(done));
        }
        // Comes after this version's own SQL and before the version is recorded. A database that
        // has already recorded it does not enter again, which is what keeps hashes from being
        // keyed twice.
        if (version == Storage::KEYED_HASHES_VERSION) {
            if (zelmora::Status keyed = key_stored_hashes(db, hasher, now); !keyed)
                return fail(std::move(keyed));
            // Families have no scope of their own: every name is unique.
            for (const auto &[table, scope] : {std::pair{"families", "0"}, std::pair{"parents", "family_id"}}) {
                if (zelmora::Status composed = compose_names(db, table, scope); !composed)
                    return fail(std::move(composed));
            }
        }
        // Adds a row instead of changing one, which is why the readers take MAX(version).
        QSqlQuery record(db);
        record.prepare(QStringLiteral("INSERT INTO schema_version (version) VALUES (?)"));
        record.addBindValue(version);
        if (!record.exec())
            return fail(database_error(record.lastError().text()));
    }
    return exec(QStringLiteral("COMMIT"));
}

} // namespace

// connection_name must not be in use elsewhere, since the connection registered under it is
// removed at the end, whatever the outcome.
zelmora::Status migrate(const Storage &storage, const QString &connection_name, const secrets::TokenHasher &hasher,
                        qint64 now)
{
    zelmora::Status migrated = zelmora::Unit{};
    if (const QString error = storage.open(connection_name); !error.isEmpty()) {
        migrated = database_error(error);
    } else {
        // The false means that the connection is looked up without being opened, as storage.open
        // has done that. The handle lives in this block so that it is gone before removeDatabase,
        // as Qt requires.
        QSqlDatabase db = QSqlDatabase::database(connection_name, false);
        migrated = migrate_open(storage, db, hasher, now);
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_name);
    return migrated;
}

// Unlike migrate, this runs no statement that changes the database and takes no migration lock.
zelmora::Result<int> schema_version(const Storage &storage, const QString &connection_name)
{
    zelmora::Result<int> version = 0;
    if (const QString error = storage.open(connection_name); !error.isEmpty()) {
        version = database_error(error);
    } else {
        QSqlDatabase db = QSqlDatabase::database(connection_name, false);
        // No table yet is an empty database, not an error.
        if (db.tables().contains(QStringLiteral("schema_version"))) {
            QSqlQuery query(db);
            // A table without rows gives NULL and so 0, the same reading as in migrate_open.
            if (!query.exec(QStringLiteral("SELECT MAX(version) FROM schema_version")))
                version = database_error(query.lastError().text());
            else if (query.next())
                version = query.value(0).toInt();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(connection_name);
    return version;
}

} // namespace service
