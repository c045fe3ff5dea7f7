// Parent sessions end after thirty idle days or at sign-out; stored token
// and key hashes are keyed with the server's secret; a database of the
// first schema keeps every family, token, device and key when it is
// upgraded. Time moves only by the test's clock.
#include "service_fixture.h"

#include "service/secrets.h"
#include "service/storage.h"

#include <QFile>
#include <QFileInfo>

namespace service_test {
namespace {

using SessionsTest = ServiceTest;

// In seconds, the unit of the test's clock and of the stored times.
constexpr qint64 DAY = 24 * 3600;

// Two sign-ins of one parent give two sessions, and sign-out must end the one whose token is
// presented. Ending all of the parent's sessions would fail the check on the other token.
TEST_P(SessionsTest, SignOutEndsThePresentedTokenAlone)
{
    // The parent name and password are spelled out because the login below has to repeat them
    // exactly.
    const Family family = create_family("Выходящие", "мама", "sign-out-password");
    const Reply second = http->post("/api/login", {{"name", "Выходящие"}, {"parent_name", "мама"}, {"password", "sign-out-password"}});
    ASSERT_EQ(second.status, 200);
    const QString other = second.body.value("token").toString();

    const Reply out = http->post("/api/logout", {}, family.token);
    EXPECT_EQ(out.status, 200);
    EXPECT_EQ(out.body, (QJsonObject{{"status", "signed-out"}}));
    EXPECT_EQ(http->get("/api/parent/dashboard", family.token).status, 401);
    EXPECT_EQ(http->get("/api/parent/dashboard", other).status, 200) << "the parent's other device stays signed in";

    EXPECT_EQ(http->post("/api/logout", {}, family.token).status, 401) << "a token ends once";
    EXPECT_EQ(http->post("/api/logout", {}, "no-such-token").status, 401);
    EXPECT_EQ(http->post("/api/logout").status, 401);
    // From here on the second token does the parent's work, since the first one is already dead. A
    // device token is recognised, so it gets 403 (known but not permitted), while the unknown,
    // spent and absent tokens above get 401.
    const qint64 kid = add_child(other, "Юля");
    EXPECT_EQ(http->post("/api/logout", {}, pair_child(other, kid)).status, 403) << "a device is disconnected by a parent";
}

// The first half pins how coarsely the last use is recorded, the second half that the thirty days
// count from that record and not from sign-in.
TEST_P(SessionsTest, SessionsLapseAfterThirtyIdleDaysAndUseKeepsThemAlive)
{
    const Family family = create_family("Долгие", "мама", "long-lived-password");
    // Reads the first row without an ORDER BY, so it means something only while the table holds a
    // single session. With no row it gives 0, which fails the comparisons below.
    auto last_use = [&] {
        return column(QStringLiteral("SELECT last_used_at FROM parent_sessions")).value(0).toLongLong();
    };
    // Creating the family already stamps a last use; the first dashboard request is not what fills
    // it in.
    EXPECT_EQ(last_use(), START_TIME);
    clock->advance(59);
    ASSERT_EQ(http->get("/api/parent/dashboard", family.token).status, 200);
    EXPECT_EQ(last_use(), START_TIME) << "written at most once a minute";
    // 59 + 1 makes exactly 60 seconds since the stored time, so the limit itself is enough for a
    // new write. The request at 59 seconds must not have moved the stored time, or this one would
    // come too early to write.
    clock->advance(1);
    ASSERT_EQ(http->get("/api/parent/dashboard", family.token).status, 200);
    EXPECT_EQ(last_use(), START_TIME + 60);

    // Three steps of 29 days reach 87 days after sign-in. Each request must renew the session:
    // without that the second one would already find it 58 days idle.
    for (int month = 0; month < 3; ++month) {
        clock->advance(29 * DAY);
        ASSERT_EQ(http->get("/api/parent/dashboard", family.token).status, 200) << "used within thirty days, month " << month;
    }
    // The last request of the loop stored its own time, so the idle time here is exactly 30 days:
    // the session has ended at the limit, not one second after it.
    clock->advance(30 * DAY);
    const Reply lapsed = http->get("/api/parent/dashboard", family.token);
    EXPECT_EQ(lapsed.status, 401);
    EXPECT_EQ(lapsed.detail(), "Нужно войти заново");
    EXPECT_EQ(http->post("/api/login", {{"name", "Долгие"}, {"parent_name", "мама"}, {"password", "long-lived-password"}}).status,
              200);
    // The one row left belongs to the login just made. The count does not tell whether the refused
    // request or the new login removed the old row, only that it is gone by now.
    EXPECT_EQ(column(QStringLiteral("SELECT id FROM parent_sessions")).size(), 1) << "the lapsed session was cleared";
}

TEST_P(SessionsTest, StoredHashesAreKeyedWithTheServersSecret)
{
    const Family family = create_family("Тайные", "мама", "secret-password");
    const qint64 kid = add_child(family.token, "Тая");
    // This key is never redeemed in the test, so its hash must still be in access_keys when the
    // tables are read below.
    const Reply key = http->post("/api/children/" + std::to_string(kid) + "/invite", {}, family.token);
    const QString pending = key.body.value("key").toString();
    const QString device = pair_child(family.token, kid);

    // An empty secret_file() means the default place beside the SQLite file: for family.db that is
    // family.db.secret.
    const QString path = database->secret_file().isEmpty() ? database->sqlite_path() + ".secret" : database->secret_file();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray secret = file.readAll();
    EXPECT_EQ(secret.size(), 32);
    // Masks out the owner's read and write bits; whatever remains, be it a group, other or execute
    // bit, fails the comparison.
    EXPECT_EQ(QFileInfo(path).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions()) << "the owner alone reads it";

    // Built from the file's bytes alone, so a match below shows that the file holds the very key
    // the server hashes with.
    const service::secrets::TokenHasher hasher(secret);
    const QStringList stored = column("SELECT token_hash FROM parent_sessions UNION ALL SELECT token_hash FROM devices"
                                      " UNION ALL SELECT key_hash FROM access_keys");
    // One secret from each of the three tables: a parent session, a device and a key. Each must be
    // found as its keyed hash and not as its plain digest.
    for (const QString &secret_text : {family.token, device, pending}) {
        SCOPED_TRACE(secret_text.toStdString());
        EXPECT_FALSE(stored.contains(service::secrets::sha256_hex(secret_text))) << "no plain SHA-256 is stored";
        EXPECT_TRUE(stored.contains(hasher.hash(secret_text)));
    }
}

TEST_P(SessionsTest, UpgradeFromTheFirstSchemaKeepsFamiliesTokensDevicesAndKeys)
{
    // The test hashes a password and tokens itself further down, so it makes sure of the
    // initialisation here.
    ASSERT_TRUE(service::secrets::initialise());
    // Replacing the database below destroys the previous one, so the server has to let go of it
    // first.
    server->stop();
    QString why_not;
    database = TestDatabase::make(GetParam(), &why_not);
    ASSERT_TRUE(database) << why_not.toStdString();

    // A database as the first schema made it, tokens and keys stored as
    // plain SHA-256, a session signed in three months ago.
    const auto storage = service::make_storage(*service::parse_database(database->url()));
    // Gives only the statements of the first schema. The rows added below may therefore name only
    // columns that this schema has.
    QStringList statements = storage->migration(1);
    const QString password_hash = service::secrets::hash_password("old-password").value_or(QString());
    const QString parent_token = "old-parent-token-0123456789";
    const QString device_token = "old-device-token-0123456789";
    const QString key = "ABCDEFGHJK";
    auto sha = [](const QString &text) { return service::secrets::sha256_hex(text); };
    // The recorded version 1 is what leaves the later migrations to be run at the start. The
    // literal ids 1 and 2 further down rely on fresh tables numbering their rows from 1 in
    // insertion order, so the order of these inserts matters.
    statements << "CREATE TABLE schema_version (version INTEGER NOT NULL)"
               << "INSERT INTO schema_version (version) VALUES (1)"
               << QStringLiteral("INSERT INTO families (name, name_key, created_at) VALUES ('Старые', 'старые', %1)").arg(START_TIME - 90 * DAY)
               << QStringLiteral("INSERT INTO parents (family_id, name, name_key, password_hash, created_at)"
                                 " VALUES (1, 'мама', 'мама', '%1', %2)").arg(password_hash).arg(START_TIME - 90 * DAY)
               << QStringLiteral("INSERT INTO parent_sessions (parent_id, token_hash, created_at) VALUES (1, '%1', %2)")
                      .arg(sha(parent_token)).arg(START_TIME - 90 * DAY)
               << QStringLiteral("INSERT INTO children (family_id, name, created_at) VALUES (1, 'Петя', %1)").arg(START_TIME - DAY)
               << QStringLiteral("INSERT INTO devices (child_id, token_hash, created_at) VALUES (1, '%1', %2)")
                      .arg(sha(device_token)).arg(START_TIME - DAY)
               << QStringLiteral("INSERT INTO access_keys (key_hash, purpose, family_id, child_id, created_by, expires_at)"
                                 " VALUES ('%1', 'pair', 1, 1, 1, %2)").arg(sha(key)).arg(START_TIME + 300)
               << QStringLiteral("INSERT INTO auth_failures (bucket, at) VALUES ('login-ip:127.0.0.1', %1)").arg(START_TIME)
               // A name sent decomposed (и with a combining breve) was
               // stored as it came.
               << QStringLiteral("INSERT INTO families (name, name_key, created_at) VALUES ('%1', '%2', 0)")
                      .arg(QString::fromUtf16(u"Ма\u0438\u0306ские"), QString::fromUtf16(u"ма\u0438\u0306ские"))
               << QStringLiteral("INSERT INTO parents (family_id, name, name_key, password_hash, created_at)"
                                 " VALUES (2, 'папа', 'папа', '%1', 0)").arg(password_hash);
    ASSERT_EQ(execute(statements), QString());

    // An ASSERT failing inside restart() returns only from restart(); the macro ends this test as
    // well.
    ASSERT_NO_FATAL_FAILURE(restart());
    // The newest schema version; a further migration raises this number.
    EXPECT_EQ(column("SELECT MAX(version) FROM schema_version"), QStringList{"3"});
    // The session was created 90 days ago, well past the idle limit, so the upgrade must not count
    // its idle time from the creation time.
    EXPECT_EQ(http->get("/api/parent/dashboard", parent_token).status, 200) << "the old parent token";
    const Reply child = http->get("/api/child/dashboard", device_token);
    EXPECT_EQ(child.status, 200) << "the old device token";
    EXPECT_EQ(child.body.value("child").toObject().value("name").toString(), "Петя");
    // The stored hash was made from ABCDEFGHJK. The typed form matches only once its case is
    // folded and the dash dropped, and the key has 300 seconds left because the clock has not
    // moved.
    EXPECT_EQ(http->post("/api/pair", {{"key", "abcde-fghjk"}}).status, 201) << "the pending key";
    EXPECT_EQ(http->post("/api/login", {{"name", "старые"}, {"parent_name", "Мама"}, {"password", "old-password"}}).status, 200);
    // Sent with the single letter U+0439, while the row was stored with U+0438 and U+0306. The two
    // look alike but differ as strings, so the lookup succeeds only if the upgrade rewrote the
    // stored key.
    EXPECT_EQ(http->post("/api/login",
                         {{"name", QString::fromUtf16(u"Ма\u0439ские")}, {"parent_name", "папа"}, {"password", "old-password"}})
                  .status,
              200)
        << "a decomposed name was composed at the upgrade";
    const QStringList stored = column("SELECT token_hash FROM parent_sessions UNION ALL SELECT token_hash FROM devices"
                                      " UNION ALL SELECT key_hash FROM access_keys");
    // Accepting the old tokens is not enough: their plain digests must also be gone from the
    // tables.
    for (const QString &old : {parent_token, device_token, key})
        EXPECT_FALSE(stored.contains(sha(old))) << old.toStdString();

    // And the secret made at the upgrade is the one read at the next start.
    ASSERT_NO_FATAL_FAILURE(restart());
    EXPECT_EQ(http->get("/api/parent/dashboard", parent_token).status, 200);
}

TEST_P(SessionsTest, ADatabaseWhoseSecretIsMissingIsNotStarted)
{
    server->stop();
    const QString path = database->secret_file().isEmpty() ? database->sqlite_path() + ".secret" : database->secret_file();
    // Moved aside rather than deleted, because the stored hashes can be matched only with these
    // same bytes, which are put back below.
    ASSERT_TRUE(QFile::rename(path, path + ".away"));
    service::FamilyServer again(settings());
    const service::StartResult started = again.start();
    EXPECT_FALSE(started.ok());
    EXPECT_TRUE(started.error().detail.contains("secret file")) << started.error().detail.toStdString();
    // A fresh secret would let the service start, but no stored token or key hash would match any
    // more.
    EXPECT_FALSE(QFile::exists(path)) << "no new secret replaces the lost one";
    ASSERT_TRUE(QFile::rename(path + ".away", path));
    // With the secret back, the same database starts again, so the refused start did no lasting
    // harm.
    ASSERT_NO_FATAL_FAILURE(restart());
}

INSTANTIATE_TEST_SUITE_P(Backends, SessionsTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
