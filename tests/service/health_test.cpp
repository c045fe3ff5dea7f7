// The SQLite file under the running service: removed, replaced or made
// read-only, it is reported by /healthz and writes are refused rather than
// answered into a file nobody will read again.
#include "service_fixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <sys/stat.h>

namespace service_test {
namespace {

// Both paths are worked out from the current database on every call. The first test replaces that
// database for each fault, so a stored path would point to the old one.
class HealthTest : public ServiceTest {
protected:
    QString path() const { return database->sqlite_path(); }
    QString folder() const { return QFileInfo(path()).absolutePath(); }
};

// Each fault gets a new database and a restarted server, is first seen healthy and is then damaged
// while the server runs, so one fault cannot hide behind another.
TEST_P(HealthTest, ADamagedDatabaseIsReportedAndRefusesWrites)
{
    // The reason is a fragment that the reported text must contain, not the whole message. The
    // damage functions return void because the ASSERT macros inside them need that.
    const struct {
        const char *name;
        std::function<void(const QString &path, const QString &folder)> damage;
        const char *reason;
    } faults[] = {
        {"file-removed",
         [](const QString &path, const QString &) {
             // On POSIX systems a removed file stays usable to a process that has it open, so the
             // server's own writes would still succeed without reaching any file on disk.
             for (const char *suffix : {"", "-wal", "-shm"})
                 ASSERT_TRUE(QFile::remove(path + suffix));
         },
         "was removed"},
        {"file-replaced",
         [](const QString &path, const QString &) {
             // The new file has the same content and path but is another file on disk, so checking
             // that the path exists would not notice. The removal comes first because
             // QFile::rename does not overwrite.
             ASSERT_TRUE(QFile::copy(path, path + ".copy"));
             ASSERT_TRUE(QFile::remove(path));
             ASSERT_TRUE(QFile::rename(path + ".copy", path));
         },
         "was replaced"},
        {"log-removed", [](const QString &path, const QString &) { ASSERT_TRUE(QFile::remove(path + "-wal")); },
         "write-ahead log"},
        {"file-read-only", [](const QString &path, const QString &) { ASSERT_EQ(::chmod(QFile::encodeName(path), 0400), 0); },
         "file"},
        {"folder-read-only",
         [](const QString &, const QString &folder) { ASSERT_EQ(::chmod(QFile::encodeName(folder), 0500), 0); }, "folder"},
    };
    for (const auto &fault : faults) {
        SCOPED_TRACE(fault.name);
        // The server has to let go of the old database before the next line replaces it.
        server->stop();
        QString why_not;
        database = TestDatabase::make(Backend::sqlite, &why_not);
        // A fatal failure inside a helper ends only that helper. This macro ends the test as well,
        // so no request goes to a server that did not start.
        ASSERT_NO_FATAL_FAILURE(restart());
        const Family family = create_family("Здоровые");
        const Reply sound = http->get("/healthz");
        EXPECT_EQ(sound.status, 200);
        // The whole body is compared, so a healthy answer must not carry a reason.
        EXPECT_EQ(sound.body, (QJsonObject{{"status", "ok"}}));

        ASSERT_NO_FATAL_FAILURE(fault.damage(path(), folder()));
        const Reply health = http->get("/healthz");
        EXPECT_EQ(health.status, 503);
        EXPECT_EQ(health.body.value("status").toString(), "unavailable");
        EXPECT_TRUE(health.body.value("reason").toString().contains(fault.reason))
            << health.body.value("reason").toString().toStdString();
        const Reply write = http->post("/api/children", {{"name", "Потерянный"}}, family.token);
        EXPECT_EQ(write.status, 503);
        EXPECT_EQ(write.detail(), "Сервер сейчас не может сохранять данные, попробуйте позже");
        // The refusal is presented as temporary, so the client must be told how long to wait.
        EXPECT_GT(write.retry_after, 0);
        EXPECT_EQ(http->get("/api/parent/dashboard", family.token).status, 200) << "reading goes on";
        EXPECT_EQ(http->post("/api/login", {{"name", "Здоровые"}, {"parent_name", "мама"}, {"password", "wrong-password"}})
                      .status,
                  503)
            << "a guess that cannot be counted is not checked";
        ::chmod(QFile::encodeName(folder()), 0700);
        // After "file-removed" there is no file whose mode could be restored. The folder gets its
        // mode back first, since entries cannot be removed from a folder without write permission.
        if (QFile::exists(path()))
            ::chmod(QFile::encodeName(path()), 0600);
    }
}

TEST_P(HealthTest, AMissingDatabaseIsMadeAgainOnlyWhenAskedTo)
{
    const Family family = create_family("Пропавшие");
    server->stop();
    // The results are not checked, because SQLite normally deletes the two side files itself when
    // the last connection closes.
    for (const char *suffix : {"", "-wal", "-shm"})
        QFile::remove(path() + suffix);

    // The server is built here and not through restart(), because its start is expected to fail
    // and the error is examined.
    service::FamilyServer refused(settings());
    const service::StartResult started = refused.start();
    EXPECT_FALSE(started.ok());
    EXPECT_TRUE(started.error().detail.contains("is missing")) << started.error().detail.toStdString();
    EXPECT_FALSE(QFile::exists(path())) << "no empty database was made in its place";

    service::ServerSettings create = settings();
    create.create = true;
    service::FamilyServer fresh(create);
    ASSERT_TRUE(fresh.start().ok());
    // The old token is unknown to the new database, which shows that it starts empty. A separate
    // client is used because this server listens on its own port.
    EXPECT_EQ(ServiceClient(fresh.port()).get("/api/parent/dashboard", family.token).status, 401);
}

// The faults are done to files on disk, so only the SQLite backend applies.
INSTANTIATE_TEST_SUITE_P(Backends, HealthTest, ::testing::Values(Backend::sqlite), backend_name);

} // namespace
} // namespace service_test
