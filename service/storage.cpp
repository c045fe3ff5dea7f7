#include "storage.h"

#include "family_schema.h"
#include "writer_queue.h"

#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <cstdio>
#include <iterator>
#include <mutex>
#include <span>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service {

namespace {

// The schema, written once; %ID% and %INT% become each database's types.
const char *const SCHEMA_V1[] = {
    "CREATE TABLE families ("
    " id %ID%, name TEXT NOT NULL, name_key TEXT NOT NULL UNIQUE, created_at %INT% NOT NULL)",
    "CREATE TABLE parents ("
    " id %ID%, family_id %INT% NOT NULL REFERENCES families(id), name TEXT NOT NULL,"
    " name_key TEXT NOT NULL, password_hash TEXT NOT NULL, created_at %INT% NOT NULL,"
    " UNIQUE (family_id, name_key))",
    "CREATE TABLE parent_sessions ("
    " id %ID%, parent_id %INT% NOT NULL REFERENCES parents(id), token_hash TEXT NOT NULL UNIQUE,"
    " created_at %INT% NOT NULL)",
    "CREATE TABLE children ("
    " id %ID%, family_id %INT% NOT NULL REFERENCES families(id), name TEXT NOT NULL,"
    " chores_earned %INT% NOT NULL DEFAULT 0, chores_spent %INT% NOT NULL DEFAULT 0,"
    " school_earned %INT% NOT NULL DEFAULT 0, school_spent %INT% NOT NULL DEFAULT 0,"
    " created_at %INT% NOT NULL)",
    "CREATE INDEX children_family ON children (family_id)",
    "CREATE TABLE devices ("
    " id %ID%, child_id %INT% NOT NULL REFERENCES children(id), token_hash TEXT NOT NULL UNIQUE,"
    " created_at %INT% NOT NULL, revoked_at %INT%)",
    "CREATE INDEX devices_child ON devices (child_id)",
    // purpose: 'pair' (child_id set) or 'join'.
    "CREATE TABLE access_keys ("
    " id %ID%, key_hash TEXT NOT NULL UNIQUE, purpose TEXT NOT NULL,"
    " family_id %INT% NOT NULL REFERENCES families(id), child_id %INT% REFERENCES children(id),"
    " created_by %INT% NOT NULL REFERENCES parents(id), expires_at %INT% NOT NULL, used_at %INT%)",
    "CREATE TABLE rules ("
    " id %ID%, family_id %INT% NOT NULL REFERENCES families(id),"
    " child_id %INT% NOT NULL REFERENCES children(id), title TEXT NOT NULL, points %INT% NOT NULL,"
    " cadence TEXT NOT NULL, creator_id %INT% NOT NULL REFERENCES parents(id), created_at %INT% NOT NULL)",
    "CREATE INDEX rules_child ON rules (child_id)",
    // status: 'available', 'submitted' or 'approved'. A task whose period is
    // no longer its rule's current one has lapsed, whatever its status.
    "CREATE TABLE tasks ("
    " id %ID%, rule_id %INT% NOT NULL REFERENCES rules(id), family_id %INT% NOT NULL,"
    " child_id %INT% NOT NULL, period TEXT NOT NULL, status TEXT NOT NULL,"
    " created_at %INT% NOT NULL, submitted_at %INT%, decided_at %INT%,"
    " UNIQUE (rule_id, period))",
    "CREATE INDEX tasks_child_period ON tasks (child_id, period)",
    "CREATE INDEX tasks_family_period ON tasks (family_id, period)",
    "CREATE TABLE rewards ("
    " id %ID%, family_id %INT% NOT NULL REFERENCES families(id), title TEXT NOT NULL,"
    " cost %INT% NOT NULL, domain TEXT NOT NULL, created_by %INT% NOT NULL, created_at %INT% NOT NULL)",
    "CREATE INDEX rewards_family ON rewards (family_id)",
    // status: 'requested' (cost reserved) or 'delivered'.
    "CREATE TABLE redemptions ("
    " id %ID%, family_id %INT% NOT NULL, reward_id %INT% NOT NULL REFERENCES rewards(id),"
    " child_id %INT% NOT NULL REFERENCES children(id), title TEXT NOT NULL, cost %INT% NOT NULL,"
    " domain TEXT NOT NULL, status TEXT NOT NULL, ordered_at %INT% NOT NULL, delivered_at %INT%)",
    "CREATE INDEX redemptions_family ON redemptions (family_id, status)",
    // A child holds at most one open order per reward, even under races.
    "CREATE UNIQUE INDEX redemptions_open ON redemptions (reward_id, child_id) WHERE status = 'requested'",
    "CREATE TABLE school_awards ("
    " id %ID%, family_id %INT% NOT NULL, child_id %INT% NOT NULL REFERENCES children(id),"
    " parent_id %INT% NOT NULL, description TEXT NOT NULL, points %INT% NOT NULL,"
    " created_at %INT% NOT NULL)",
    // Failed sign-in, pairing and join attempts, by bucket ("login-ip:...").
    "CREATE TABLE auth_failures (bucket TEXT NOT NULL, at %INT% NOT NULL)",
    "CREATE INDEX auth_failures_bucket ON auth_failures (bucket, at)",
};

// Sign-in hardening: attempt limits as one counter row per party (counted
// and decided in one statement), sliding parent sessions. Stored token and
// key hashes are keyed with the server's secret in the same step; that
// part runs in C++ (schema.cpp), since SQL cannot compute the keyed hash.
const char *const SCHEMA_V2[] = {
    // One row per bucket: attempts since it last went quiet, the time of
    // the last admitted one and the delay that must pass after it.
    "CREATE TABLE auth_limits ("
    " bucket TEXT PRIMARY KEY, attempts %INT% NOT NULL, last_at %INT% NOT NULL, delay %INT% NOT NULL)",
    "DROP TABLE auth_failures",
    // Filled with the migration's time by schema.cpp, so no session that
    // worked before the upgrade has lapsed after it.
    "ALTER TABLE parent_sessions ADD COLUMN last_used_at %INT% NOT NULL DEFAULT 0",
};

QStringList schema(int version, const QString &id_type, const QString &int_type)
{
    QStringList out;
    if (version == 3)
        return family_schema_v3(id_type, int_type);
    const auto statements = [version]() -> std::pair<const char *const *, size_t> {
        if (version == 1)
            return {SCHEMA_V1, std::size(SCHEMA_V1)};
        if (version == 2)
            return {SCHEMA_V2, std::size(SCHEMA_V2)};
        return {nullptr, 0};
    }();
    for (const char *statement : std::span(statements.first, statements.second)) {
        QString sql = QString::fromUtf8(statement);
        sql.replace(QLatin1String("%ID%"), id_type);
        sql.replace(QLatin1String("%INT%"), int_type);
        out.append(sql);
    }
    return out;
}

// Writable for this process: permitted (access), and not marked read-only
// (no write bit at all), which the superuser would otherwise write through.
bool writable(const QByteArray &path)
{
    struct stat info {};
    return ::stat(path.constData(), &info) == 0 && (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0
        && ::access(path.constData(), W_OK) == 0;
}

// SQLite counts every allocation in process-wide statistics behind one
// mutex, which all workers then queue on; the service never reads them.
// This only takes effect before the library's first use in the process,
// hence before Qt's driver (linked to the same libsqlite3) opens anything.
void switch_off_sqlite_statistics()
{
    static std::once_flag once;
    std::call_once(once, [] {
        if (::sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0) != SQLITE_OK)
            std::fprintf(stderr, "database: SQLite was in use before the service configured it;"
                                 " its memory statistics stay on\n");
    });
}

class SqliteStorage final : public Storage {
public:
    explicit SqliteStorage(QString path)
        : _path(std::move(path)), _file(QFile::encodeName(_path)),
          _folder(QFile::encodeName(QFileInfo(_path).absolutePath()))
    {
        switch_off_sqlite_statistics();
    }

    // Readers run side by side and writers one at a time, all on this
    // machine's cores: a worker per core keeps them busy, and two more
    // stand in for those waiting on a commit's disk sync.
    int worker_threads(int cores) const override { return cores + 2; }

    WriterQueue *writer_queue() const override { return &_writers; }

    QString pin() override
    {
        struct stat info {};
        if (::stat(_file.constData(), &info) != 0)
            return QStringLiteral("cannot find the database file ") + _path;
        _device = info.st_dev;
        _inode = info.st_ino;
        return QString();
    }

    // A removed or replaced file goes on answering through the connections
    // that hold it open, but nothing written there would be found again at
    // the next start; so writes stop instead.
    QString write_refusal() const override
    {
        QString reason;
        struct stat info {};
        if (::stat(_file.constData(), &info) != 0)
            reason = QStringLiteral("the database file %1 was removed").arg(_path);
        else if (_inode != 0 && (info.st_ino != _inode || info.st_dev != _device))
            reason = QStringLiteral("the database file %1 was replaced by another file").arg(_path);
        else if (!QFile::exists(_path + QStringLiteral("-wal")))
            reason = QStringLiteral("the write-ahead log %1-wal was removed").arg(_path);
        else if (!writable(_file))
            reason = QStringLiteral("the database file %1 cannot be written").arg(_path);
        else if (!writable(_folder))
            reason = QStringLiteral("the database folder %1 cannot be written").arg(QString::fromLocal8Bit(_folder));
        // Told once per change, not once per refused request.
        if (reason.isEmpty() != _reported_sound.exchange(reason.isEmpty()))
            std::fprintf(stderr, "database: %s\n",
                         reason.isEmpty() ? "writable again" : qPrintable(reason + QStringLiteral(": writes are refused")));
        return reason;
    }

    QString open(const QString &name) const override
    {
        const bool fresh = !QFile::exists(_path);
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(_path);
        // Writers queue behind each other instead of failing at once; a
        // transaction still refused after this runs again (Db::write).
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (!db.open())
            return db.lastError().text();
        // The file holds password and token hashes: the service's user
        // alone reads it. SQLite gives its -wal and -shm files the same mode.
        if (fresh && !QFile::setPermissions(_path, QFile::ReadOwner | QFile::WriteOwner))
            return QStringLiteral("cannot make the database file private: ") + _path;
        // WAL: readers never wait for the writer. FULL: a commit that was
        // answered survives a crash of the process or of the machine.
        for (const char *pragma : {"PRAGMA journal_mode=WAL", "PRAGMA synchronous=FULL", "PRAGMA foreign_keys=ON"}) {
            QSqlQuery query(db);
            if (!query.exec(QString::fromLatin1(pragma)))
                return query.lastError().text();
        }
        return QString();
    }

    QStringList migration(int version) const override
    {
        return schema(version, QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT"), QStringLiteral("INTEGER"));
    }

    QString begin_write() const override { return QStringLiteral("BEGIN IMMEDIATE"); }
    QString migration_lock() const override { return QString(); }

    bool is_unique_violation(const QSqlError &error) const override
    {
        // SQLITE_CONSTRAINT_UNIQUE (2067) and the primary-key variant (1555);
        // older builds report the bare SQLITE_CONSTRAINT (19).
        const QString code = error.nativeErrorCode();
        return code == QLatin1String("2067") || code == QLatin1String("1555") || code == QLatin1String("19");
    }

    bool is_busy(const QSqlError &error) const override
    {
        // SQLITE_BUSY (5) and SQLITE_LOCKED (6) with all their extended
        // codes, such as SQLITE_BUSY_SNAPSHOT (517).
        bool ok = false;
        const int code = error.nativeErrorCode().toInt(&ok);
        return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
    }

private:
    QString _path;
    QByteArray _file;
    QByteArray _folder;
    dev_t _device = 0;
    ino_t _inode = 0;
    mutable std::atomic<bool> _reported_sound{true};
    mutable WriterQueue _writers;
};

using PgParams = QMap<QString, QString>;

// libpq's "key=value key2='quoted \\' value'" form.
std::optional<PgParams> parse_conninfo(const QString &text)
{
    PgParams params;
    int i = 0;
    const int n = text.size();
    auto skip_space = [&] {
        while (i < n && text.at(i).isSpace())
            ++i;
    };
    for (;;) {
        skip_space();
        if (i >= n)
            return params;
        QString key;
        while (i < n && text.at(i) != QLatin1Char('=') && !text.at(i).isSpace())
            key.append(text.at(i++));
        skip_space();
        if (key.isEmpty() || i >= n || text.at(i) != QLatin1Char('='))
            return std::nullopt;
        ++i;
        skip_space();
        QString value;
        if (i < n && text.at(i) == QLatin1Char('\'')) {
            ++i;
            bool closed = false;
            while (i < n) {
                const QChar c = text.at(i++);
                if (c == QLatin1Char('\\') && i < n) {
                    value.append(text.at(i++));
                } else if (c == QLatin1Char('\'')) {
                    closed = true;
                    break;
                } else {
                    value.append(c);
                }
            }
            if (!closed)
                return std::nullopt;
        } else {
            while (i < n && !text.at(i).isSpace()) {
                const QChar c = text.at(i++);
                if (c == QLatin1Char('\\') && i < n)
                    value.append(text.at(i++));
                else
                    value.append(c);
            }
        }
        params.insert(key, value);
    }
}

// postgresql://user:password@host:port/dbname?key=value
std::optional<PgParams> parse_uri(const QString &text)
{
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    PgParams params;
    if (!url.host().isEmpty())
        params.insert(QStringLiteral("host"), url.host());
    if (url.port() > 0)
        params.insert(QStringLiteral("port"), QString::number(url.port()));
    if (!url.userName().isEmpty())
        params.insert(QStringLiteral("user"), url.userName());
    if (!url.password().isEmpty())
        params.insert(QStringLiteral("password"), url.password());
    const QString path = url.path().mid(1);
    if (!path.isEmpty())
        params.insert(QStringLiteral("dbname"), path);
    for (const auto &item : QUrlQuery(url).queryItems(QUrl::FullyDecoded))
        params.insert(item.first, item.second);
    return params;
}

class PostgresStorage final : public Storage {
public:
    explicit PostgresStorage(QString conninfo) : _conninfo(std::move(conninfo)) {}

    // A worker spends most of a request waiting for the server's answers,
    // which are computed on the server's cores, not on ours.
    int worker_threads(int cores) const override { return 4 * cores; }

    QString open(const QString &name) const override
    {
        const bool uri = _conninfo.startsWith(QLatin1String("postgres://")) || _conninfo.startsWith(QLatin1String("postgresql://"));
        const auto parsed = uri ? parse_uri(_conninfo) : parse_conninfo(_conninfo);
        if (!parsed)
            return QStringLiteral("cannot read the PostgreSQL connection string");
        PgParams params = *parsed;
        // Keeps "relation already exists, skipping" and the like out of the
        // service's error output. Generic plans: every statement is kept
        // prepared and looks rows up by key, so planning it again for each
        // run's values (PostgreSQL's default for a statement's first runs,
        // and for good where the guesses differ) only costs the server.
        if (!params.contains(QStringLiteral("options")))
            params.insert(QStringLiteral("options"),
                          QStringLiteral("-c client_min_messages=warning -c plan_cache_mode=force_generic_plan"));
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        // The driver quotes these itself; every other libpq key goes through
        // the connect options, where ';' separates pairs.
        db.setHostName(params.take(QStringLiteral("host")));
        db.setDatabaseName(params.take(QStringLiteral("dbname")));
        db.setUserName(params.take(QStringLiteral("user")));
        db.setPassword(params.take(QStringLiteral("password")));
        if (params.contains(QStringLiteral("port")))
            db.setPort(params.take(QStringLiteral("port")).toInt());
        QStringList options;
        for (auto it = params.cbegin(); it != params.cend(); ++it) {
            if (it.key().contains(QLatin1Char(';')) || it.value().contains(QLatin1Char(';')))
                return QStringLiteral("PostgreSQL connection options may not contain ';'");
            QString value = it.value();
            value.replace(QLatin1String("\\"), QLatin1String("\\\\"));
            value.replace(QLatin1String("'"), QLatin1String("\\'"));
            options.append(it.key() + QStringLiteral("='") + value + QLatin1Char('\''));
        }
        db.setConnectOptions(options.join(QLatin1Char(';')));
        if (!db.open())
            return db.lastError().text();
        return QString();
    }

    QStringList migration(int version) const override
    {
        return schema(version, QStringLiteral("BIGSERIAL PRIMARY KEY"), QStringLiteral("BIGINT"));
    }

    QString begin_write() const override { return QStringLiteral("BEGIN"); }
    QString migration_lock() const override { return QStringLiteral("SELECT pg_advisory_xact_lock(72231)"); }

    bool is_unique_violation(const QSqlError &error) const override
    {
        return error.nativeErrorCode() == QLatin1String("23505");
    }

    bool is_busy(const QSqlError &error) const override
    {
        // serialization_failure, deadlock_detected, lock_not_available.
        const QString code = error.nativeErrorCode();
        return code == QLatin1String("40001") || code == QLatin1String("40P01") || code == QLatin1String("55P03");
    }

private:
    QString _conninfo;
};

} // namespace

std::optional<DatabaseConfig> parse_database(const QString &text)
{
    if (text.startsWith(QLatin1String("sqlite:"))) {
        const QString path = text.mid(7);
        if (path.isEmpty())
            return std::nullopt;
        return DatabaseConfig{BackendKind::sqlite, path};
    }
    if (text.startsWith(QLatin1String("postgresql://")) || text.startsWith(QLatin1String("postgres://")))
        return DatabaseConfig{BackendKind::postgres, text};
    if (text.startsWith(QLatin1String("postgres:"))) {
        const QString conninfo = text.mid(9);
        if (conninfo.isEmpty())
            return std::nullopt;
        return DatabaseConfig{BackendKind::postgres, conninfo};
    }
    return std::nullopt;
}

std::unique_ptr<Storage> make_storage(const DatabaseConfig &config)
{
    if (config.kind == BackendKind::postgres)
        return std::make_unique<PostgresStorage>(config.target);
    return std::make_unique<SqliteStorage>(config.target);
}

} // namespace service
