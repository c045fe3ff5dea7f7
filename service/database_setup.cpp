/*
 * Gets the database and its secret file ready before the service starts, and turns what stands in
 * the way into an error for the operator. prepare_database() compares which of the two files
 * exist, then reads the secret or makes one, and hands it to the schema migration as the hashing
 * key. The secret is settled on disk before the schema changes, so keyed hashes are not written
 * under a secret that could be lost in a crash. Failing system calls are reported through errno,
 * which has to survive any cleanup in between.
 */
#include "database_setup.h"

#include "schema.h"
#include "secrets.h"
#include "storage.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

namespace service {

namespace {

zelmora::Error refuse(const QString &why)
{
    return zelmora::fail(QStringLiteral("database"), why);
}

zelmora::Error system_error(const QString &what, const QString &path)
{
    // The three-argument arg() fills all places in one pass, so a path that itself contains "%3"
    // is left as it is.
    return refuse(QStringLiteral("%1 %2: %3").arg(what, path, QString::fromLocal8Bit(std::strerror(errno))));
}

// The secret as stored: exactly SECRET_BYTES raw bytes in a file that only
// its owner may read.
DatabaseSetup read_secret(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return system_error(QStringLiteral("cannot read the secret file"), path);
    struct stat info {};
    DatabaseSetup secret = QByteArray(secrets::SECRET_BYTES, '\0');
    // Checks and read use the open descriptor, so they concern the same file even if the path is
    // replaced meanwhile. Any group or other bit refuses the file: 0600 and 0400 pass, 0640 does
    // not. The size is compared as well because read() alone would not notice a file that is too
    // long.
    if (::fstat(fd, &info) != 0)
        secret = system_error(QStringLiteral("cannot read the secret file"), path);
    else if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        secret = refuse(QStringLiteral("the secret file %1 may be read by others: allow its owner alone (chmod 600)").arg(path));
    else if (info.st_size != secrets::SECRET_BYTES
             || ::read(fd, secret->data(), static_cast<size_t>(secrets::SECRET_BYTES)) != secrets::SECRET_BYTES)
        secret = refuse(QStringLiteral("the secret file %1 is damaged: it must hold exactly %2 bytes")
                            .arg(path)
                            .arg(secrets::SECRET_BYTES));
    ::close(fd);
    return secret;
}

// Writes a fresh secret where none is. Made under a temporary name and
// linked into place, so two instances starting at once never see half a
// secret and never overwrite each other's: the second one reads the first.
DatabaseSetup create_secret(const QString &path)
{
    QByteArray data(secrets::SECRET_BYTES, '\0');
    randombytes_buf(data.data(), static_cast<size_t>(data.size()));
    const QByteArray name = QFile::encodeName(path);
    // Kept in the same folder because link() cannot cross file systems; the process id keeps two
    // starting instances from sharing the name.
    const QByteArray temporary = name + ".new-" + QByteArray::number(::getpid());
    // The mode is set at creation, so the file is at no moment open to others, and the linked name
    // shares it and passes the check in read_secret().
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return system_error(QStringLiteral("cannot write the secret file"), path);
    // Synced before it is linked, so that after a power cut the final name does not stand for
    // missing bytes.
    const bool written = ::write(fd, data.constData(), static_cast<size_t>(data.size())) == data.size() && ::fsync(fd) == 0;
    ::close(fd);
    if (!written) {
        // The message is built before unlink(), which may change errno.
        const zelmora::Error error = system_error(QStringLiteral("cannot write the secret file"), path);
        ::unlink(temporary.constData());
        return error;
    }
    // Unlike rename(), link() fails with EEXIST when the name is taken instead of replacing the
    // file.
    const int linked = ::link(temporary.constData(), name.constData());
    const int link_errno = errno;
    ::unlink(temporary.constData());
    if (linked != 0) {
        if (link_errno == EEXIST)
            return read_secret(path);
        errno = link_errno;
        return system_error(QStringLiteral("cannot write the secret file"), path);
    }
    // The new name is only durable once its folder is.
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    if (const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); dir >= 0) {
        (void)::fsync(dir);
        ::close(dir);
    }
    return data;
}

} // namespace

QString secret_path_for(const DatabaseConfig &config, const QString &asked)
{
    if (!asked.isEmpty())
        return asked;
    // For example, a target of "/data/app.db" gives "/data/app.db.secret".
    if (config.kind == BackendKind::sqlite)
        return config.target + QStringLiteral(".secret");
    // Empty is no error yet; prepare_database() refuses it.
    return QString();
}

DatabaseSetup prepare_database(const DatabaseConfig &config, const Storage &storage, const QString &secret_path,
                               CreatePolicy create, qint64 now, const QString &connection_name)
{
    if (secret_path.isEmpty())
        return refuse(QStringLiteral("PostgreSQL needs a secret file (--secret-file PATH)"));
    const bool has_secret = QFileInfo::exists(secret_path);
    // Stays true for PostgreSQL, whose schema version is then asked from the server.
    bool database_exists = true;
    if (config.kind == BackendKind::sqlite) {
        // Looked up before schema_version() or migrate() run, as SQLite by default creates a
        // missing file when it is opened.
        database_exists = QFileInfo::exists(config.target);
        if (!database_exists && has_secret && create != CreatePolicy::allowed)
            return refuse(
                QStringLiteral("the database %1 is missing, but its secret file %2 is there: the database was removed or "
                               "moved. Put it back, or start with --create to begin with an empty database")
                    .arg(config.target, secret_path));
    }

    DatabaseSetup secret = QByteArray();
    if (has_secret) {
        secret = read_secret(secret_path);
    } else {
        int version = 0;
        if (database_exists) {
            const zelmora::Result<int> stored = schema_version(storage, connection_name);
            if (!stored)
                return stored.error();
            version = stored.value();
        }
        // An older schema without a secret may go on: its hashes are not keyed yet, so a new
        // secret makes nothing unreadable. A missing database keeps version 0.
        if (version >= Storage::KEYED_HASHES_VERSION)
            return refuse(QStringLiteral("the secret file %1 is missing: without it no stored token or key can "
                                         "be checked. Put it back beside the database")
                              .arg(secret_path));
        secret = create_secret(secret_path);
    }
    if (!secret)
        return secret;
    if (const zelmora::Status migrated = migrate(storage, connection_name, secrets::TokenHasher(secret.value()), now);
        !migrated)
        return migrated.error();
    return secret;
}

} // namespace service
