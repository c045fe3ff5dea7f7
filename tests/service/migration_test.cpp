// A database made by the service before the ledger (schema version 1, with
// its rows as that version wrote them) is brought to the current schema at
// start: every family, balance, token and key keeps working, and the
// ledger built from the old rows adds up to the balances.
#include "service_fixture.h"

#include "service/secrets.h"
#include "service/storage.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace service_test {
namespace {

// Times in the database and in ManualClock are seconds since the epoch, so rows can be dated by
// subtracting days from START_TIME.
constexpr qint64 DAY = 24 * 3600;

// The tokens and the pairing key are kept here in plain text because the test sends them over
// HTTP; the database gets just their SHA-256 hashes. The two ids stay 0 until write_version_one
// fills them from the rows it inserted.
struct OldFamily {
    QString parent_token = QStringLiteral("old-parent-token-0123456789abcdef");
    QString child_token = QStringLiteral("old-child-token-0123456789abcdef");
    QString pairing_key = QStringLiteral("ABCDEFGHJK");
    qint64 child_id = 0;
    qint64 submitted_task = 0;
};

// Writes schema version 1 and a family's rows into the empty database, as
// the service of that version left them.
QString write_version_one(const QString &url, OldFamily *family)
{
    const auto config = service::parse_database(url);
    const auto storage = service::make_storage(*config);
    const QString name = QStringLiteral("version-one");
    // An empty string means success. A failed open() already fills it, and then none of the
    // statements below run.
    QString error = storage->open(name);
    {
        // The false argument fetches the connection that storage->open() made without opening it
        // again. The enclosing block makes db and the queries go away before removeDatabase() is
        // called.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        // Runs one statement and returns the first column of its first row, which is the new id
        // for INSERT ... RETURNING id. Statements that return no row give 0.
        auto exec = [&](const QString &sql, const QVariantList &values = {}) -> qint64 {
            // The first failure is kept and turns all later calls into no-ops. The ids they return
            // are then 0, but no later statement runs to store them.
            if (!error.isEmpty())
                return 0;
            QSqlQuery query(db);
            // PostgreSQL prepares no DDL: statements without values run as they are.
            bool ran = false;
            if (values.isEmpty()) {
                ran = query.exec(sql);
            } else {
                query.prepare(sql);
                for (const QVariant &value : values)
                    query.addBindValue(value);
                ran = query.exec();
            }
            if (!ran) {
                // The SQL is added to the driver's message so that the assertion in SetUp shows
                // which of the many statements failed.
                error = query.lastError().text() + QStringLiteral(" in ") + sql;
                return 0;
            }
            return query.next() ? query.value(0).toLongLong() : 0;
        };
        exec(QStringLiteral("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
        // The statements come from the storage object, so each backend gets its own SQL for
        // version 1. The rows below must therefore fit the columns of migration 1, not those of
        // the current schema.
        for (const QString &statement : storage->migration(1))
            exec(statement);
        exec(QStringLiteral("INSERT INTO schema_version (version) VALUES (1)"));

        // The server's clock starts at the same START_TIME, so the ages and expiry times written
        // here hold exactly when the service first looks at them.
        const qint64 now = START_TIME;
        const QString hash = service::secrets::hash_password(QStringLiteral("old-password-1")).value_or(QString());
        // name_key is the lower-case form of the name. The test relies on it twice: signing in as
        // "старые" works, and registering "СТАРЫЕ" is refused as a duplicate.
        const qint64 f = exec("INSERT INTO families (name, name_key, created_at) VALUES ('Старые', 'старые', ?) RETURNING id",
                              {now - 9 * DAY});
        const qint64 p = exec("INSERT INTO parents (family_id, name, name_key, password_hash, created_at)"
                              " VALUES (?, 'мама', 'мама', ?, ?) RETURNING id",
                              {f, hash, now - 9 * DAY});
        exec("INSERT INTO parent_sessions (parent_id, token_hash, created_at) VALUES (?, ?, ?) RETURNING id",
             {p, service::secrets::sha256_hex(family->parent_token), now - DAY});
        // 10 + 20 points approved, 15 spent on chores; 9 school, 5 spent.
        const qint64 c = exec("INSERT INTO children (family_id, name, chores_earned, chores_spent, school_earned, school_spent,"
                              " created_at) VALUES (?, 'Витя', 30, 15, 9, 5, ?) RETURNING id",
                              {f, now - 9 * DAY});
        family->child_id = c;
        exec("INSERT INTO devices (child_id, token_hash, created_at) VALUES (?, ?, ?) RETURNING id",
             {c, service::secrets::sha256_hex(family->child_token), now - 8 * DAY});
        // The key expires 300 seconds after START_TIME. The test does not move the clock, so the
        // key is still valid when it is used for pairing.
        exec("INSERT INTO access_keys (key_hash, purpose, family_id, child_id, created_by, expires_at)"
             " VALUES (?, 'pair', ?, ?, ?, ?) RETURNING id",
             {service::secrets::sha256_hex(family->pairing_key), f, c, p, now + 300});
        // The two rules carry the points behind the stored total: one approved daily task (10) and
        // one approved weekly task (20) make chores_earned 30.
        const qint64 daily = exec("INSERT INTO rules (family_id, child_id, title, points, cadence, creator_id, created_at)"
                                  " VALUES (?, ?, 'Посуда', 10, 'daily', ?, ?) RETURNING id",
                                  {f, c, p, now - 3 * DAY});
        const qint64 weekly = exec("INSERT INTO rules (family_id, child_id, title, points, cadence, creator_id, created_at)"
                                   " VALUES (?, ?, 'Пылесос', 20, 'weekly', ?, ?) RETURNING id",
                                   {f, c, p, now - 3 * DAY});
        exec("INSERT INTO tasks (rule_id, family_id, child_id, period, status, created_at, submitted_at, decided_at)"
             " VALUES (?, ?, ?, '2026-03-03', 'approved', ?, ?, ?) RETURNING id",
             {daily, f, c, now - DAY, now - DAY + 60, now - DAY + 120});
        // Today's daily task is handed in but not decided, so its 10 points are not in
        // chores_earned. The test approves it later and expects the balance to rise by exactly
        // that amount.
        family->submitted_task = exec("INSERT INTO tasks (rule_id, family_id, child_id, period, status, created_at, submitted_at)"
                                      " VALUES (?, ?, ?, '2026-03-04', 'submitted', ?, ?) RETURNING id",
                                      {daily, f, c, now - 3600, now - 1800});
        exec("INSERT INTO tasks (rule_id, family_id, child_id, period, status, created_at, submitted_at, decided_at)"
             " VALUES (?, ?, ?, '2026-W10', 'approved', ?, ?, ?) RETURNING id",
             {weekly, f, c, now - 2 * DAY, now - 2 * DAY + 60, now - 2 * DAY + 90});
        const qint64 film = exec("INSERT INTO rewards (family_id, title, cost, domain, created_by, created_at)"
                                 " VALUES (?, 'Мультик', 15, 'chores', ?, ?) RETURNING id",
                                 {f, p, now - 5 * DAY});
        const qint64 sticker = exec("INSERT INTO rewards (family_id, title, cost, domain, created_by, created_at)"
                                    " VALUES (?, 'Наклейка', 5, 'school', ?, ?) RETURNING id",
                                    {f, p, now - 5 * DAY});
        exec("INSERT INTO school_awards (family_id, child_id, parent_id, description, points, created_at)"
             " VALUES (?, ?, ?, 'Контрольная', 9, ?) RETURNING id",
             {f, c, p, now - 4 * DAY});
        // A delivered order has two moments, ordered and delivered ten minutes later, and the
        // ledger is expected to show an entry for both.
        exec("INSERT INTO redemptions (family_id, reward_id, child_id, title, cost, domain, status, ordered_at, delivered_at)"
             " VALUES (?, ?, ?, 'Наклейка', 5, 'school', 'delivered', ?, ?) RETURNING id",
             {f, sticker, c, now - 3 * DAY, now - 3 * DAY + 600});
        // The 15 points of this order are already in chores_spent although it is just requested.
        // Points are taken when ordering, so this row yields an "ordered" entry and no "delivered"
        // one.
        exec("INSERT INTO redemptions (family_id, reward_id, child_id, title, cost, domain, status, ordered_at)"
             " VALUES (?, ?, ?, 'Мультик', 15, 'chores', 'requested', ?) RETURNING id",
             {f, film, c, now - 600});
        db.close();
    }
    // Qt wants a connection removed after the last QSqlDatabase and QSqlQuery using it are gone,
    // which is why this stands outside the block.
    QSqlDatabase::removeDatabase(name);
    return error;
}

// Prepares the old database but starts no server. Starting is left to start(), so that a test can
// do it more than once on the same database.
class MigrationTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override
    {
        QString why_not;
        database = TestDatabase::make(GetParam(), &why_not);
        // GTEST_SKIP returns from SetUp and the test body is not run, so nothing later has to cope
        // with a null database.
        if (!database)
            GTEST_SKIP() << why_not.toStdString();
        ASSERT_TRUE(service::secrets::initialise());
        const QString error = write_version_one(database->url(), &old);
        ASSERT_TRUE(error.isEmpty()) << error.toStdString();
    }

    // The assertion in here leaves just this function, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE. A second call replaces both server and client; the test stops the
    // old server first.
    void start()
    {
        service::ServerSettings settings;
        settings.database = database->url();
        settings.time_zone = QStringLiteral("UTC");
        // The clock belongs to the fixture and is shared with the server, so time does not jump
        // when a second server takes over.
        settings.clock = clock;
        settings.threads = 4;
        settings.secret_file = database->secret_file();
        server = std::make_unique<service::FamilyServer>(settings);
        const auto started = server->start();
        ASSERT_TRUE(started.ok()) << started.error().detail.toStdString();
        http = std::make_unique<ServiceClient>(started.value());
    }

    // Members are destroyed in reverse order: the client goes first, then the server, and the
    // database it works on last.
    std::unique_ptr<TestDatabase> database;
    std::shared_ptr<service::ManualClock> clock = std::make_shared<service::ManualClock>(START_TIME);
    std::unique_ptr<service::FamilyServer> server;
    std::unique_ptr<ServiceClient> http;
    OldFamily old;
};

TEST_P(MigrationTest, OldFamilyKeepsBalancesTokensAndKeysAndGetsItsLedger)
{
    ASSERT_NO_FATAL_FAILURE(start());

    const Reply parent = http->get("/api/parent/dashboard", old.parent_token);
    ASSERT_EQ(parent.status, 200) << parent.detail().toStdString();
    const QJsonObject kid = find_by(parent.body.value("children").toArray(), "id", old.child_id);
    // Balances are earned minus spent: 30 - 15 = 15 for chores and 9 - 5 = 4 for school.
    EXPECT_EQ(kid.value("balance").toInteger(), 15);
    EXPECT_EQ(kid.value("school_balance").toInteger(), 4);
    EXPECT_EQ(kid.value("waiting_tasks").toInteger(), 1);
    EXPECT_EQ(kid.value("waiting_orders").toInteger(), 1);
    // The old INSERT names no status for the rule, so "active" has to come from the schema or the
    // migration.
    EXPECT_EQ(find_by(parent.body.value("rules").toArray(), "title", "Посуда").value("status").toString(), "active");

    const Reply child = http->get("/api/child/dashboard", old.child_token);
    ASSERT_EQ(child.status, 200) << child.detail().toStdString();
    const QJsonObject today = find_by(child.body.value("tasks").toArray(), "id", old.submitted_task);
    EXPECT_EQ(today.value("title").toString(), "Посуда");
    EXPECT_EQ(today.value("points").toInteger(), 10);
    EXPECT_EQ(today.value("status").toString(), "submitted");

    // The old rows, in the order they happened, as the ledger.
    const QJsonArray entries = http->get("/api/history", old.child_token).body.value("entries").toArray();
    QStringList kinds;
    qint64 chores = 0, school = 0;
    for (const QJsonValue &value : entries) {
        const QJsonObject entry = value.toObject();
        // The history lists the newest entry first; prepending turns it round, so kinds reads from
        // oldest to newest.
        kinds.prepend(entry.value("kind").toString());
        (entry.value("domain").toString() == "school" ? school : chores) += entry.value("amount").toInteger();
    }
    // By date: the award four days ago, the sticker ordered and delivered three days ago, the
    // weekly task approved two days ago, the daily one yesterday, and the film ordered ten minutes
    // ago.
    EXPECT_EQ(kinds, QStringList({"school_award", "ordered", "delivered", "approved", "approved", "ordered"}));
    // Chores add up as 20 + 10 - 15 = 15, school as 9 - 5 = 4. The "delivered" entry must not
    // count again, or the sticker would be paid for twice.
    EXPECT_EQ(chores, 15);
    EXPECT_EQ(school, 4);
    // The newest entry is the film order, so its running balance must equal the chores balance on
    // the dashboard, without the school points mixed in.
    EXPECT_EQ(entries[0].toObject().value("balance_after").toInteger(), 15);

    // The old family goes on as any other.
    ASSERT_EQ(http->post("/api/tasks/" + std::to_string(old.submitted_task) + "/approve", {}, old.parent_token).status, 200);
    // 15 from the old rows plus the 10 of the task just approved. The history must agree, with its
    // newest entry ending at the same 25.
    EXPECT_EQ(http->get("/api/child/dashboard", old.child_token).body.value("balance").toInteger(), 25);
    EXPECT_EQ(http->get("/api/history?limit=1", old.child_token).body.value("entries").toArray()[0].toObject().value("balance_after").toInteger(),
              25);
    EXPECT_EQ(http->post("/api/pair", {{"key", old.pairing_key}}).status, 201) << "a key handed out before still pairs";
    // Both names differ in letter case from the stored ones or their keys, and the password is
    // checked against the hash written into the old row.
    EXPECT_EQ(http->post("/api/login", {{"name", "старые"}, {"parent_name", "Мама"}, {"password", "old-password-1"}}).status, 200);
    EXPECT_EQ(http->post("/api/families", {{"name", "СТАРЫЕ"}, {"parent_name", "x"}, {"password", "0123456789"}}).status, 409);

    // A second start finds nothing left to migrate and changes nothing.
    server->stop();
    ASSERT_NO_FATAL_FAILURE(start());
    // entries was read before the approval, which accounts for the one extra row. Building the
    // ledger a second time would add the old rows again and show up here.
    EXPECT_EQ(http->get("/api/history", old.child_token).body.value("entries").toArray().size(), entries.size() + 1);
    EXPECT_EQ(http->get("/api/child/dashboard", old.child_token).body.value("balance").toInteger(), 25);
}

INSTANTIATE_TEST_SUITE_P(Backends, MigrationTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
