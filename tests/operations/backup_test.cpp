// Backups of a running family service's SQLite database: a copy taken
// while parents keep writing is whole and consistent, a restored copy
// serves the families it held, a database in use is never overwritten, and
// the check finds what makes a file unfit to serve.
#include "service_fixture.h"

#include "service/backup.h"
#include "service/storage.h"
#include "test_files.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <atomic>
#include <thread>
#include <vector>

namespace service_test {
namespace {

using service::backup::copy;
using service::backup::restore;
using service::backup::verify;

// Runs SQL on an SQLite file through Qt Sql, as a hand-made damage would.
void run_sql(const QString &path, const QStringList &statements)
{
    const QString name = QStringLiteral("backup-test-sql");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        ASSERT_TRUE(db.open());
        for (const QString &sql : statements) {
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(sql)) << sql.toStdString();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

qint64 count_in(const QString &path, const QString &table)
{
    const QString name = QStringLiteral("backup-test-count");
    qint64 count = -1;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) && query.next())
                count = query.value(0).toLongLong();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return count;
}

class BackupTest : public ServiceTest {
protected:
    QTemporaryDir scratch;
    QString file(const char *name) const { return scratch.filePath(QString::fromLatin1(name)); }
};

TEST_P(BackupTest, CopiesTakenWhileParentsWriteAreConsistentAndARestoredCopyServes)
{
    const Family family = create_family(QStringLiteral("Ивановы"));
    std::vector<qint64> children;
    for (const char *name : {"Ира", "Тёма", "Лёва"})
        children.push_back(add_child(family.token, QString::fromUtf8(name)));

    // Writers award school points as fast as the service takes them, while
    // backups are taken one after another.
    std::atomic<bool> writing{true};
    std::atomic<int> awarded{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < 3; ++w) {
        writers.emplace_back([&, w] {
            ServiceClient client(server->port());
            while (writing) {
                const Reply reply = client.post("/api/school-awards",
                                                {{"child_id", children[w]}, {"description", "проект"}, {"points", 1}},
                                                family.token);
                if (reply.status == 201)
                    ++awarded;
            }
        });
    }
    QStringList backups;
    for (int i = 0; i < 5; ++i) {
        while (awarded < 20 * (i + 1))
            std::this_thread::yield();
        const QString to = file("family.backup");
        const auto copied = copy(database->sqlite_path(), to);
        ASSERT_TRUE(copied.ok()) << copied.error().detail.toStdString();
        const auto report = verify(to);
        EXPECT_TRUE(report.ok()) << report.problems.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(report.families, 1);
        EXPECT_EQ(report.children, 3);
        // Every award row of the snapshot is in its child's balance: the
        // copy is one moment, not pages from different moments.
        const QString name = QStringLiteral("backup-test-sum");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(to);
            ASSERT_TRUE(db.open());
            QSqlQuery query(db);
            ASSERT_TRUE(query.exec(QStringLiteral(
                "SELECT c.school_earned, (SELECT COALESCE(SUM(points), 0) FROM school_awards a WHERE a.child_id = c.id)"
                " FROM children c")));
            while (query.next())
                EXPECT_EQ(query.value(0).toLongLong(), query.value(1).toLongLong());
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        // Kept with its secret, which keys the stored token hashes.
        const QString kept = file("family.backup.") + QString::number(i);
        ASSERT_TRUE(QFile::exists(to + QStringLiteral(".secret")));
        QFile::copy(to, kept);
        QFile::copy(to + QStringLiteral(".secret"), kept + QStringLiteral(".secret"));
        backups << kept;
    }
    writing = false;
    for (auto &writer : writers)
        writer.join();
    EXPECT_FALSE(QFile::exists(file("family.backup.partial")));

    // The last backup, restored into a fresh file, serves the family: its
    // parent's session from before the backup still signs in.
    const QString restored = file("restored.db");
    const auto put_back = restore(backups.last(), restored);
    ASSERT_TRUE(put_back.ok()) << put_back.error().detail.toStdString();
    EXPECT_EQ(QFile::permissions(restored) & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    // The same hand-stepped clock: sessions are judged by their age.
    service::ServerSettings settings;
    settings.database = QStringLiteral("sqlite:") + restored;
    settings.clock = clock;
    settings.threads = 2;
    service::FamilyServer second(settings);
    const auto started = second.start();
    ASSERT_TRUE(started.ok()) << started.error().detail.toStdString();
    const Reply dashboard = ServiceClient(started.value()).get("/api/parent/dashboard", family.token);
    ASSERT_EQ(dashboard.status, 200) << dashboard.detail().toStdString();
    EXPECT_EQ(dashboard.body.value("children").toArray().size(), 3);
    second.stop();
}

TEST_P(BackupTest, RestoreRefusesADatabaseInUseAndLeavesItAsItWas)
{
    create_family(QStringLiteral("Ивановы"));
    const QString backup_file = file("one.backup");
    ASSERT_TRUE(copy(database->sqlite_path(), backup_file).ok());
    create_family(QStringLiteral("Петровы"));

    // The service is running, with its connections open but idle.
    const auto refused = restore(backup_file, database->sqlite_path());
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().detail.contains(QLatin1String("in use"))) << refused.error().detail.toStdString();
    const Reply answer = http->get("/healthz");
    EXPECT_EQ(answer.status, 200);
    server->stop();
    EXPECT_EQ(count_in(database->sqlite_path(), QStringLiteral("families")), 2);

    // Stopped, it is replaced by the backup.
    const auto restored = restore(backup_file, database->sqlite_path());
    ASSERT_TRUE(restored.ok()) << restored.error().detail.toStdString();
    EXPECT_EQ(count_in(database->sqlite_path(), QStringLiteral("families")), 1);
}

TEST_P(BackupTest, ABackupThatFailsItsCheckIsNotRestored)
{
    create_family(QStringLiteral("Ивановы"));
    server->stop();
    const QString broken = file("broken.backup");
    test_support::write_file(broken, QByteArray("SQLite format 3") + QByteArray(5000, 'x'));
    const auto refused = restore(broken, database->sqlite_path());
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().detail.contains(QLatin1String("fails its check"))) << refused.error().detail.toStdString();
    EXPECT_EQ(count_in(database->sqlite_path(), QStringLiteral("families")), 1);
    EXPECT_TRUE(verify(database->sqlite_path()).ok());
}

INSTANTIATE_TEST_SUITE_P(Sqlite, BackupTest, ::testing::Values(Backend::sqlite), backend_name);

// What the check says of a damaged or foreign file. Each case starts from a
// healthy database made by the service and does one thing to it.
struct Damage {
    const char *name;
    QStringList statements;     // run on the database, or
    bool truncate = false;      // cut the file in half, or
    bool foreign = false;       // replace it with a database of another program
    bool lose_secret = false;   // remove the secret file beside it
    const char *problem;        // part of the first problem reported; null: none
};

class CheckTest : public ::testing::TestWithParam<Damage> {};

TEST_P(CheckTest, FindsWhatMakesAFileUnfitToServe)
{
    const Damage &damage = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("family.db"));
    {
        service::FamilyServer server(path);
        ASSERT_TRUE(server.start().ok());
        ServiceClient http(server.port());
        const Reply family = http.post("/api/families", {{"name", "Ивановы"}, {"parent_name", "мама"}, {"password", "correct horse"}});
        ASSERT_EQ(family.status, 201);
        const Reply child = http.post("/api/children", {{"name", "Ира"}}, family.body.value("token").toString());
        ASSERT_EQ(child.status, 201);
        server.stop();
    }
    if (damage.foreign) {
        QFile::remove(path);
        run_sql(path, {QStringLiteral("CREATE TABLE notes (text TEXT)")});
    }
    if (!damage.statements.isEmpty())
        run_sql(path, damage.statements);
    if (damage.truncate) {
        // Through a backup, which is one file without a -wal beside it.
        const QString whole = dir.filePath(QStringLiteral("whole.db"));
        ASSERT_TRUE(copy(path, whole).ok());
        QFile file(whole);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.resize(file.size() / 2));
        file.close();
        QFile::remove(path);
        QFile::rename(whole, path);
    }

    if (damage.lose_secret) {
        ASSERT_TRUE(QFile::remove(path + QStringLiteral(".secret")));
    }

    const auto report = verify(path);
    if (!damage.problem) {
        EXPECT_TRUE(report.ok()) << report.problems.join(QLatin1Char('\n')).toStdString();
        return;
    }
    ASSERT_FALSE(report.ok());
    EXPECT_TRUE(report.problems.join(QLatin1Char('\n')).contains(QString::fromUtf8(damage.problem)))
        << report.problems.join(QLatin1Char('\n')).toStdString();
}

const Damage DAMAGES[] = {
    {"healthy", {}, false, false, false, nullptr},
    {"secret-lost", {}, false, false, true, "no secret file"},
    {"truncated", {}, true, false, false, "integrity"},
    {"foreign", {}, false, true, false, "not a family service database"},
    {"newer-schema", {QStringLiteral("INSERT INTO schema_version (version) VALUES (99)")}, false, false,
     false, "newer service"},
    {"broken-reference",
     {QStringLiteral("PRAGMA foreign_keys=OFF"), QStringLiteral("UPDATE children SET family_id = 777")}, false, false,
     false, "refers to a missing families row"},
    {"ledger-matches",
     {QStringLiteral("UPDATE children SET school_earned = 7"),
      QStringLiteral("INSERT INTO ledger (family_id, child_id, at, kind, title, amount, domain, balance_after)"
                     " SELECT family_id, id, 0, 'school_award', 'пятёрка', 7, 'school', 7 FROM children")},
     false, false, false, nullptr},
    {"ledger-differs",
     {QStringLiteral("UPDATE children SET chores_earned = 10"),
      QStringLiteral("INSERT INTO ledger (family_id, child_id, at, kind, title, amount, domain, balance_after)"
                     " SELECT family_id, id, 0, 'approved', 'посуда', 5, 'chores', 5 FROM children")},
     false, false, false, "chores balance 10, but its ledger rows add up to 5"},
};

INSTANTIATE_TEST_SUITE_P(Damages, CheckTest, ::testing::ValuesIn(DAMAGES),
                         [](const ::testing::TestParamInfo<Damage> &info) {
                             std::string name = info.param.name;
                             for (char &c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

} // namespace
} // namespace service_test
