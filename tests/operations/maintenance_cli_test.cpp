// The maintenance commands as an operator types them: exit codes and what
// each says, on a database made by the real service.
#include "service_fixture.h"

#include <QProcess>
#include <QTemporaryDir>

namespace service_test {
namespace {

// The default code of -1 stands for a run without a usable exit code, so a timeout or a crash can
// never equal the 0, 1 or 2 that the cases expect.
struct Outcome {
    int code = -1;
    QString output;
};

Outcome run(const QStringList &arguments)
{
    QProcess process;
    // Merged, so a case finds its text whether the command writes it to standard output or to
    // standard error.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral(ZELMORA_SERVICE_BINARY), arguments);
    // After 60 seconds the default Outcome is returned. Leaving the function then destroys the
    // QProcess, which kills a command that is still running.
    if (!process.waitForFinished(60000))
        return {};
    // An exit code means something only after a normal exit, so a crash is turned into -1 here.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll())};
}

struct Case {
    const char *name;
    QStringList arguments; // "@DB@", "@BACKUP@" and "@DIR@" stand for the test's files
    int code;
    const char *says;
};

class MaintenanceCommandTest : public ::testing::TestWithParam<Case> {};

TEST_P(MaintenanceCommandTest, AnswersWithItsExitCodeAndSaysWhy)
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("family.db"));
    {
        // The block stops and destroys the server before any command runs, so the database is
        // complete and no longer held. It has one family and no child, which is where "1 families,
        // 0 children" in the backup case comes from.
        service::FamilyServer server(database);
        ASSERT_TRUE(server.start().ok());
        const Reply made = ServiceClient(server.port()).post(
            "/api/families", {{"name", "Ивановы"}, {"parent_name", "мама"}, {"password", "correct horse"}});
        ASSERT_EQ(made.status, 201);
        server.stop();
    }
    QStringList arguments;
    // Taken by value, because replace() edits in place and the parameter is const. With
    // "sqlite:@DB@" only the marker changes and the prefix stays, so URLs and plain paths both
    // pass through.
    for (QString argument : GetParam().arguments) {
        argument.replace(QLatin1String("@BACKUP@"), dir.filePath(QStringLiteral("family.backup")));
        argument.replace(QLatin1String("@DB@"), database);
        argument.replace(QLatin1String("@DIR@"), dir.path());
        arguments << argument;
    }
    // The case's name decides its setup: one that needs an existing backup must have a name
    // starting with "restore". Other cases start without the backup file.
    if (QString::fromLatin1(GetParam().name).startsWith(QLatin1String("restore"))) {
        ASSERT_EQ(run({"backup", "--database", database, "--to", dir.filePath(QStringLiteral("family.backup"))}).code, 0);
    }

    const Outcome done = run(arguments);
    EXPECT_EQ(done.code, GetParam().code) << done.output.toStdString();
    EXPECT_TRUE(done.output.contains(QString::fromUtf8(GetParam().says))) << done.output.toStdString();
}

// In these rows 2 answers a command line that is itself wrong, 1 a well-formed command that could
// not do its work or found a problem, and 0 success.
const Case CASES[] = {
    {"backup", {"backup", "--database", "sqlite:@DB@", "--to", "@BACKUP@"}, 0, "1 families, 0 children"},
    {"backup_plain_path", {"backup", "--db", "@DB@", "--to", "@BACKUP@"}, 0, "backup: "},
    {"backup_without_target", {"backup", "--database", "sqlite:@DB@"}, 2, "backup needs --database URL --to FILE"},
    {"backup_of_nothing", {"backup", "--database", "sqlite:@DIR@/none.db", "--to", "@BACKUP@"}, 1, "no database file"},
    {"backup_of_postgres", {"backup", "--database", "postgresql://zelmora@db/zelmora", "--to", "@BACKUP@"}, 1,
     "pg_dump"},
    {"check_database", {"check", "--database", "sqlite:@DB@"}, 0, "check: ok"},
    {"check_not_a_database", {"check", "@DIR@"}, 1, "problem: "},
    {"check_two_things", {"check", "--database", "@DB@", "@BACKUP@"}, 2, "check needs one database"},
    {"restore_into_fresh", {"restore", "--from", "@BACKUP@", "--database", "sqlite:@DIR@/fresh.db"}, 0, "restore: "},
    {"restore_unknown_option", {"restore", "--from", "@BACKUP@", "--into", "@DB@"}, 2, "unknown option: --into"},
};

// The names become parts of test names, where GoogleTest accepts only letters, digits and
// underscores, and they must be unique.
INSTANTIATE_TEST_SUITE_P(Commands, MaintenanceCommandTest, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<Case> &info) { return std::string(info.param.name); });

// A running service process keeps its database: restore is refused.
TEST(MaintenanceCommandTest, RestoreIsRefusedWhileTheServiceProcessRuns)
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("family.db"));
    QProcess service;
    service.setProcessChannelMode(QProcess::MergedChannels);
    // Port 0 lets the system pick a free port, so this service cannot collide with another on the
    // same machine.
    service.start(QStringLiteral(ZELMORA_SERVICE_BINARY),
                  {"--listen", "127.0.0.1:0", "--database", QStringLiteral("sqlite:") + database, "--threads", "2",
                   "--quiet"});
    ASSERT_TRUE(service.waitForStarted(10000));
    QByteArray seen;
    // The output may arrive in pieces, so it is gathered until the phrase is whole.
    // waitForReadyRead() gives false after 20 seconds of silence or when the process ends, and the
    // assertion below then shows what was seen.
    while (!seen.contains("listening on") && service.waitForReadyRead(20000))
        seen += service.readAll();
    ASSERT_TRUE(seen.contains("listening on")) << seen.toStdString();

    const QString backup = dir.filePath(QStringLiteral("family.backup"));
    // A backup is allowed while the service runs; only the restore onto the same file is refused.
    ASSERT_EQ(run({"backup", "--database", database, "--to", backup}).code, 0);
    const Outcome refused = run({"restore", "--from", backup, "--database", database});
    EXPECT_EQ(refused.code, 1);
    EXPECT_TRUE(refused.output.contains(QLatin1String("is in use"))) << refused.output.toStdString();

    service.terminate();
    ASSERT_TRUE(service.waitForFinished(20000));
    // The same command succeeds once the process has gone, so the refusal came from its use of the
    // database and not from the backup or the arguments.
    EXPECT_EQ(run({"restore", "--from", backup, "--database", database}).code, 0);
}

} // namespace
} // namespace service_test
