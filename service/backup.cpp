/*
 * Copies a live SQLite database into a single backup file, checks such a file, and puts one back
 * in place of the database. The database and its ".secret" file travel as a pair, because the
 * stored token hashes can only be checked with that secret. Backing up builds a partial file
 * beside the target and renames it once it is complete. Restoring first runs the check, then takes
 * an exclusive lock, stages the secret, copies the pages, closes the database and only then moves
 * the secret into place. Failures come back as error values, and a check collects its findings in
 * a report.
 */
#include "backup.h"

#include "secrets.h"
#include "storage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <memory>
#include <sqlite3.h>
#include <unistd.h>

namespace service::backup {

namespace {

// Enough lines to see what is wrong without flooding a terminal.
constexpr int MAX_LISTED = 20;

// sqlite3_close_v2 puts off the real close while a statement or backup job is still open, so file
// locks go only once those are finished too.
struct CloseConnection {
    void operator()(sqlite3 *db) const { sqlite3_close_v2(db); }
};
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

struct FinishStatement {
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinishStatement>;

// Restore failures carry the "backup" tag as well; only the text tells the operations apart.
zelmora::Error backup_error(const QString &why)
{
    return zelmora::fail(QStringLiteral("backup"), why);
}

// Opens `path` with `flags`.
zelmora::Result<Connection> open_file(const QString &path, int flags)
{
    sqlite3 *raw = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails. Taking ownership before looking
    // at rc closes it on the error path too, after its message has been read.
    Connection db(raw);
    if (rc != SQLITE_OK)
        return backup_error(
            QStringLiteral("cannot open %1: %2").arg(path, QString::fromUtf8(raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc))));
    sqlite3_extended_result_codes(db.get(), 1);
    return db;
}

// The message belongs to the latest call on this connection, so it has to be fetched before
// another call replaces it.
QString last_error(sqlite3 *db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Runs `sql` (with an optional text parameter) and hands every row to
// `row`; on failure the error holds SQLite's text.
zelmora::Status each_row(sqlite3 *db, const char *sql, const std::function<void(sqlite3_stmt *)> &row,
                         const QString &parameter = QString())
{
    sqlite3_stmt *raw = nullptr;
    // Only the first statement of `sql` is prepared and anything after it is ignored, which is why
    // callers pass one statement at a time.
    if (sqlite3_prepare_v2(db, sql, -1, &raw, nullptr) != SQLITE_OK)
        return backup_error(last_error(db));
    Statement statement(raw);
    // A null string means there is nothing to bind; an empty but non-null one is still bound.
    if (!parameter.isNull()) {
        const QByteArray text = parameter.toUtf8();
        // SQLITE_TRANSIENT makes SQLite take its own copy: `text` is gone at the closing brace,
        // before the first step reads the parameter.
        sqlite3_bind_text(raw, 1, text.constData(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
    int rc = SQLITE_ROW;
    // Rows reach the callback as they are read, so a failure halfway leaves the caller with what
    // the earlier rows already did. Column pointers are valid only until the next step, so a
    // callback must copy what it keeps.
    while ((rc = sqlite3_step(raw)) == SQLITE_ROW)
        row(raw);
    if (rc != SQLITE_DONE)
        return backup_error(last_error(db));
    return zelmora::Unit{};
}

zelmora::Status exec(sqlite3 *db, const char *sql)
{
    return each_row(db, sql, [](sqlite3_stmt *) {});
}

// Numbers are converted to text by SQLite, as with the row ids of the foreign key check; a NULL
// column gives a null string.
QString column_text(sqlite3_stmt *statement, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? QString::fromUtf8(text) : QString();
}

bool has_table(sqlite3 *db, const QString &name)
{
    bool found = false;
    (void)each_row(db, "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?",
                   [&](sqlite3_stmt *) { found = true; }, name);
    return found;
}

QSet<QString> columns_of(sqlite3 *db, const QString &table)
{
    QSet<QString> names;
    (void)each_row(db, "SELECT name FROM pragma_table_info(?)",
                   [&](sqlite3_stmt *row) { names.insert(column_text(row, 0)); }, table);
    return names;
}

// Stays 0 when the query fails or yields NULL: MAX(version) over an empty schema_version table
// therefore reads as schema 0.
qint64 count_rows(sqlite3 *db, const char *sql)
{
    qint64 count = 0;
    (void)each_row(db, sql, [&](sqlite3_stmt *row) { count = sqlite3_column_int64(row, 0); });
    return count;
}

// Creates an empty file only its owner can read: the database holds
// password and token hashes, and SQLite would create it with the umask's mode.
zelmora::Status create_private_file(const QString &path)
{
    // O_TRUNC empties whatever is at `path`, so callers pass only a partial name or a path they
    // found vacant. SQLite accepts a file of zero bytes as an empty database.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return backup_error(QStringLiteral("cannot create %1").arg(path));
    ::close(fd);
    return zelmora::Unit{};
}

// Flushes `path` to the disk, so the rename that publishes it cannot
// outrun its contents after a power cut.
bool sync_file(const QString &path)
{
    // Reading rights are enough for fsync, and a folder can be opened no other way; copy() passes
    // a folder here as well.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

QString secret_of(const QString &database_path)
{
    return database_path + QStringLiteral(".secret");
}

// Copies the secret file `from` to `to` through a private temporary file
// beside it; `publish` false leaves it at "<to>.partial" for the caller to
// rename once the database is in place.
zelmora::Status copy_secret(const QString &from, const QString &to, bool publish)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return backup_error(QStringLiteral("cannot read the secret file ") + from);
    const QByteArray secret = source.readAll();
    // Only the length is checked: a cut-off or overlong file is refused before anything is
    // written.
    if (secret.size() != secrets::SECRET_BYTES)
        return backup_error(QStringLiteral("the secret file %1 is damaged").arg(from));
    const QString partial = to + QStringLiteral(".partial");
    const int fd = ::open(QFile::encodeName(partial).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return backup_error(QStringLiteral("cannot write ") + partial);
    // A short write counts as a failure, and fsync is tried only after all bytes were accepted.
    const bool written = ::write(fd, secret.constData(), static_cast<size_t>(secret.size())) == secret.size() &&
                         ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        QFile::remove(partial);
        return backup_error(QStringLiteral("cannot write ") + partial);
    }
    if (publish && std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0) {
        QFile::remove(partial);
        return backup_error(QStringLiteral("cannot move the secret file to ") + to);
    }
    return zelmora::Unit{};
}

// Copies every page of `from` into `to` in one step: the source is read in
// one snapshot and the destination written in one transaction. The number
// of pages copied.
zelmora::Result<int> copy_pages(sqlite3 *from, sqlite3 *to)
{
    // When no job can be started, SQLite leaves the reason on the destination connection, hence
    // last_error(to).
    sqlite3_backup *job = sqlite3_backup_init(to, "main", from, "main");
    if (!job)
        return backup_error(last_error(to));
    int rc = SQLITE_OK;
    // A writer holding the source (only outside WAL mode) makes a step
    // answer BUSY after the busy timeout; a few more tries, then give up.
    for (int attempt = 0; attempt < 50; ++attempt) {
        // -1 asks for all remaining pages at once, so a finished copy answers SQLITE_DONE, not
        // SQLITE_OK.
        rc = sqlite3_backup_step(job, -1);
        if (rc != SQLITE_BUSY && rc != SQLITE_LOCKED)
            break;
        // Fifty pauses of 100 ms add at most 5 seconds to whatever the busy timeouts take.
        sqlite3_sleep(100);
    }
    // The page count has to be read before the job is freed. Finishing an incomplete job rolls the
    // destination back, which restore() relies on when it reports the database as unchanged.
    const int pages = sqlite3_backup_pagecount(job);
    sqlite3_backup_finish(job);
    if (rc != SQLITE_DONE)
        return backup_error(QString::fromUtf8(sqlite3_errstr(rc)) + QStringLiteral(": ") + last_error(to));
    return pages;
}

// Holds each child's stored totals against the ledger: earned minus spent must equal the sum of
// the amounts in the same domain. With 50 earned and 20 spent, rows of +50 and -20 add up to 30
// and match.
void check_ledger(sqlite3 *db, Report &report)
{
    if (!has_table(db, QStringLiteral("ledger")))
        return;
    const QSet<QString> ledger = columns_of(db, QStringLiteral("ledger"));
    const QSet<QString> children = columns_of(db, QStringLiteral("children"));
    // The columns are looked up first, because a missing one would make the query below fail and
    // turn an unfamiliar layout into a reported problem instead of a note.
    const bool known = ledger.contains(QStringLiteral("child_id")) && ledger.contains(QStringLiteral("amount")) &&
                       ledger.contains(QStringLiteral("domain")) &&
                       children.contains(QStringLiteral("chores_earned")) &&
                       children.contains(QStringLiteral("chores_spent")) &&
                       children.contains(QStringLiteral("school_earned")) &&
                       children.contains(QStringLiteral("school_spent"));
    if (!known) {
        report.notes << QStringLiteral("a ledger table is present in a form this check does not know; sums not compared");
        return;
    }
    int wrong = 0;
    // SUM over no rows is NULL; COALESCE makes it 0, so a child without ledger rows must have a
    // balance of 0.
    const zelmora::Status read = each_row(
        db,
        "SELECT c.id, c.chores_earned - c.chores_spent, c.school_earned - c.school_spent,"
        " (SELECT COALESCE(SUM(l.amount), 0) FROM ledger l WHERE l.child_id = c.id AND l.domain = 'chores'),"
        " (SELECT COALESCE(SUM(l.amount), 0) FROM ledger l WHERE l.child_id = c.id AND l.domain = 'school')"
        " FROM children c ORDER BY c.id",
        [&](sqlite3_stmt *row) {
            const qint64 child = sqlite3_column_int64(row, 0);
            // The domain number is an offset into the row: balances sit in columns 1 and 2, sums
            // in 3 and 4, so school (1) compares column 2 with column 4.
            for (const int domain : {0, 1}) {
                const qint64 balance = sqlite3_column_int64(row, 1 + domain);
                const qint64 sum = sqlite3_column_int64(row, 3 + domain);
                if (balance == sum)
                    continue;
                // Counting goes on past the limit so the rest can be summed up: 23 differences
                // give 20 lines and "3 more".
                if (++wrong <= MAX_LISTED)
                    report.problems << QStringLiteral("child %1: %2 balance %3, but its ledger rows add up to %4")
                                           .arg(child)
                                           .arg(domain == 0 ? QLatin1String("chores") : QLatin1String("school"))
                                           .arg(balance)
                                           .arg(sum);
            }
        });
    if (!read) {
        report.problems << QStringLiteral("ledger: ") + read.error().detail;
        return;
    }
    if (wrong > MAX_LISTED)
        report.problems << QStringLiteral("… and %1 more ledger differences").arg(wrong - MAX_LISTED);
    // Says that the sums were compared, not that they agreed; differences are in the problems.
    report.ledger_checked = true;
}

} // namespace

Summary copy(const QString &database_path, const QString &to)
{
    if (!QFileInfo(database_path).isFile())
        return backup_error(QStringLiteral("no database file at ") + database_path);
    // Canonical paths see through symbolic links and relative spellings. They are empty for a
    // missing file, so existence is tested first.
    if (QFileInfo(to).exists() && QFileInfo(to).canonicalFilePath() == QFileInfo(database_path).canonicalFilePath())
        return backup_error(QStringLiteral("the backup cannot replace the database itself"));
    QElapsedTimer timer;
    timer.start();

    ZELMORA_TRY(Connection source, open_file(database_path, SQLITE_OPEN_READONLY));
    sqlite3_busy_timeout(source.get(), 10000);

    // Written beside the target and renamed over it when complete.
    const QString partial = to + QStringLiteral(".partial");
    // The open below does not pass SQLITE_OPEN_CREATE, so the file has to exist by then.
    if (const zelmora::Status created = create_private_file(partial); !created)
        return created.error();
    // For failures between creating the partial file and renaming it: an earlier backup at `to`
    // stays as it was.
    auto discard = [&](const QString &why) {
        QFile::remove(partial);
        return backup_error(why);
    };
    int pages = 0;
    {
        // The block closes the target before the flush and the rename, so SQLite has finished with
        // the file by then.
        const auto target = open_file(partial, SQLITE_OPEN_READWRITE);
        if (!target)
            return discard(target.error().detail);
        const auto copied = copy_pages(source.get(), target->get());
        if (!copied)
            return discard(QStringLiteral("backup failed: ") + copied.error().detail);
        pages = copied.value();
        // A copy of a WAL database is marked WAL too; a backup is one file
        // that any reader, even on a read-only medium, can open as it is.
        if (const zelmora::Status mode = exec(target->get(), "PRAGMA journal_mode=DELETE"); !mode)
            return discard(mode.error().detail);
    }
    source.reset();
    if (!sync_file(partial))
        return discard(QStringLiteral("cannot flush ") + partial);
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(to).constData()) != 0)
        return discard(QStringLiteral("cannot move the backup to ") + to);
    // Stored token and key hashes are keyed by the server's secret: a copy
    // without it could not check a single one.
    QString with_secret;
    if (QFileInfo::exists(secret_of(database_path))) {
        if (const zelmora::Status copied = copy_secret(secret_of(database_path), secret_of(to), true); !copied)
            return copied.error();
        with_secret = QStringLiteral(", its secret to ") + secret_of(to);
    }
    // A rename changes the folder, not the file, so the folder is flushed too, after both renames.
    sync_file(QFileInfo(to).absolutePath());
    // The size is rounded up to whole KiB: 4097 bytes are shown as 5.
    const qint64 bytes = QFileInfo(to).size();
    return QStringLiteral("backup: %1 pages (%2 KiB) copied to %3%4 in %5 ms")
                    .arg(pages)
                    .arg((bytes + 1023) / 1024)
                    .arg(to, with_secret)
                    .arg(timer.elapsed());
}

// Findings that speak against using the file go to problems, mere remarks to notes. restore()
// quotes only the first problem, so the order of the checks decides what its user reads.
Report verify(const QString &path)
{
    Report report;
    if (!QFileInfo(path).isFile()) {
        report.problems << QStringLiteral("no database file at ") + path;
        return report;
    }
    auto opened = open_file(path, SQLITE_OPEN_READONLY);
    if (!opened) {
        report.problems << opened.error().detail;
        return report;
    }
    const Connection db = std::move(opened).value();
    sqlite3_busy_timeout(db.get(), 10000);

    QStringList integrity;
    // The 20 is the same limit as MAX_LISTED, but written into the SQL: changing one does not
    // change the other.
    const zelmora::Status checked = each_row(db.get(), "PRAGMA integrity_check(20)",
                                             [&](sqlite3_stmt *row) { integrity << column_text(row, 0); });
    if (!checked) {
        report.problems << QStringLiteral("integrity: ") + checked.error().detail;
        return report;
    }
    // A sound file answers with the single row "ok". After anything else the checks stop, since
    // queries on damaged pages prove nothing.
    if (integrity != QStringList{QStringLiteral("ok")}) {
        for (const QString &line : integrity)
            report.problems << QStringLiteral("integrity: ") + line;
        return report;
    }
    int broken = 0;
    // SQLite enforces foreign keys only on connections that ask for it, so a file that passes the
    // integrity check can still hold orphaned rows.
    const zelmora::Status references = each_row(db.get(), "PRAGMA foreign_key_check", [&](sqlite3_stmt *row) {
        if (++broken <= MAX_LISTED)
            report.problems << QStringLiteral("%1 row %2 refers to a missing %3 row")
                                   .arg(column_text(row, 0), column_text(row, 1), column_text(row, 2));
    });
    if (!references)
        report.problems << references.error().detail;
    if (broken > MAX_LISTED)
        report.problems << QStringLiteral("… and %1 more broken references").arg(broken - MAX_LISTED);

    if (!has_table(db.get(), QStringLiteral("schema_version"))) {
        report.problems << QStringLiteral("no schema_version table: not a family service database");
        return report;
    }
    report.schema_version = static_cast<int>(count_rows(db.get(), "SELECT MAX(version) FROM schema_version"));
    // If the service is at schema 7, a file at 8 is a problem and one at 6 only a note.
    if (report.schema_version > Storage::SCHEMA_VERSION)
        report.problems << QStringLiteral("schema %1 was written by a newer service (this one serves %2)")
                               .arg(report.schema_version)
                               .arg(Storage::SCHEMA_VERSION);
    else if (report.schema_version < Storage::SCHEMA_VERSION)
        report.notes << QStringLiteral("schema %1 is older than this service's %2; the service migrates it on start")
                            .arg(report.schema_version)
                            .arg(Storage::SCHEMA_VERSION);
    // Files from before keyed hashes pass without a secret.
    if (report.schema_version >= Storage::KEYED_HASHES_VERSION) {
        const QFileInfo secret(secret_of(path));
        if (!secret.isFile())
            report.problems << QStringLiteral("no secret file %1 beside it: none of its tokens and keys could be checked")
                                   .arg(secret_of(path));
        else if (secret.size() != secrets::SECRET_BYTES)
            report.problems << QStringLiteral("the secret file %1 is damaged").arg(secret_of(path));
    }
    if (has_table(db.get(), QStringLiteral("families")))
        report.families = count_rows(db.get(), "SELECT COUNT(*) FROM families");
    if (has_table(db.get(), QStringLiteral("children")))
        report.children = count_rows(db.get(), "SELECT COUNT(*) FROM children");
    check_ledger(db.get(), report);
    return report;
}

Summary restore(const QString &from, const QString &database_path)
{
    const Report checked = verify(from);
    if (!checked.ok())
        return backup_error(QStringLiteral("the backup %1 fails its check: %2").arg(from, checked.problems.first()));
    const QFileInfo target(database_path);
    if (target.exists() && target.canonicalFilePath() == QFileInfo(from).canonicalFilePath())
        return backup_error(QStringLiteral("the backup and the database are the same file"));
    if (!target.absoluteDir().exists())
        return backup_error(QStringLiteral("no folder %1 for the database").arg(target.absolutePath()));
    // Only for a missing database: the call would empty an existing one.
    if (!target.exists()) {
        if (const zelmora::Status created = create_private_file(database_path); !created)
            return created.error();
    }

    ZELMORA_TRY(Connection db, open_file(database_path, SQLITE_OPEN_READWRITE));
    // No waiting: any other connection, even an idle one of a running
    // service, makes the exclusive lock fail at once. In exclusive locking
    // mode the lock is kept until this connection closes, after the copy.
    sqlite3_busy_timeout(db.get(), 0);
    const QString in_use = QStringLiteral("the database %1 is in use: stop the service (and anything else that has it open) first")
                               .arg(database_path);
    if (!exec(db.get(), "PRAGMA locking_mode=EXCLUSIVE") || !exec(db.get(), "BEGIN EXCLUSIVE"))
        return backup_error(in_use);
    // A backup job cannot start while its destination has a transaction open. The commit ends the
    // transaction, and the exclusive locking mode keeps the file locked all the same.
    if (const zelmora::Status committed = exec(db.get(), "COMMIT"); !committed)
        return committed.error();

    // The backup's secret goes in beside the database only with it: staged
    // first, renamed once the pages are in.
    const bool keyed = QFileInfo::exists(secret_of(from));
    // Must be the very name copy_secret() stages under, or the clean-up and the final rename would
    // miss the file.
    const QString secret_partial = secret_of(database_path) + QStringLiteral(".partial");
    if (keyed) {
        if (const zelmora::Status staged = copy_secret(secret_of(from), secret_of(database_path), false); !staged)
            return staged.error();
    }
    auto source = open_file(from, SQLITE_OPEN_READONLY);
    if (!source) {
        QFile::remove(secret_partial);
        return source.error();
    }
    const auto copied = copy_pages(source->get(), db.get());
    if (!copied) {
        QFile::remove(secret_partial);
        // copy_pages() returns only text, so the code is read from the destination connection,
        // where finishing the job left it.
        if (sqlite3_errcode(db.get()) == SQLITE_BUSY)
            return backup_error(in_use);
        return backup_error(QStringLiteral("restore failed, the database is unchanged: ") + copied.error().detail);
    }
    const int pages = copied.value();
    source->reset();
    // Closing ends the exclusive lock and completes the database file before its secret is
    // swapped.
    db.reset();
    // Here the staged file is kept on failure, unlike above: the new pages are already in, and
    // their hashes need this secret.
    if (keyed && std::rename(QFile::encodeName(secret_partial).constData(),
                             QFile::encodeName(secret_of(database_path)).constData()) != 0)
        return backup_error(QStringLiteral("the database is restored, but its secret could not be moved from %1 to "
                                           "%2: move it by hand before starting the service")
                                .arg(secret_partial, secret_of(database_path)));
    // The family and child counts come from the check of the backup, not from a fresh look at the
    // restored database.
    return QStringLiteral("restore: %1 pages from %2 into %3 (%4 families, %5 children, schema %6)")
                    .arg(pages)
                    .arg(from, database_path)
                    .arg(checked.families)
                    .arg(checked.children)
                    .arg(checked.schema_version);
}

} // namespace service::backup
