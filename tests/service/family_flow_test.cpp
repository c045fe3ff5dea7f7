// The family loop end to end over HTTP: create, add child, key, pair,
// assign a list, submit, approve, balance, reward, order, deliver, school
// award; a second parent joins; everything survives a restart.
#include "service_fixture.h"

#include <QFile>

namespace service_test {
namespace {

using FamilyFlowTest = ServiceTest;

// One family is taken through every step, and both dashboards are read again after each change.
// The chore balance goes 0, 55, 25 and the school balance 0, 7, 2; later numbers depend on all the
// steps before them, so a step added or moved shifts them.
TEST_P(FamilyFlowTest, WholeLoopMovesStarsAndShowsEachStep)
{
    const Family family = create_family("Ивановы", "мама");
    const qint64 masha = add_child(family.token, "Маша");
    const QString child = pair_child(family.token, masha);
    ASSERT_FALSE(child.isEmpty());

    // Each title becomes a rule and a task of its own: two here and one in the weekly call give
    // the 3 tasks and 3 rules counted below. The bar and the number stay part of the title, as the
    // lookup by the full text shows.
    assign(family.token, masha, {"Убрать стол | 15", "Полить цветы"}, "daily", 15);
    assign(family.token, masha, {"Пропылесосить"}, "weekly", 40);
    // The last argument picks the balance a reward is paid from. One reward of each kind lets the
    // test see that an order touches its own balance only.
    const qint64 cinema = add_reward(family.token, "Кино", 30, "chores");
    const qint64 book = add_reward(family.token, "Книга", 5, "school");

    QJsonObject dash = child_dashboard(child);
    EXPECT_EQ(dash.value("balance").toInteger(), 0);
    EXPECT_EQ(dash.value("school_balance").toInteger(), 0);
    const QJsonArray tasks = dash.value("tasks").toArray();
    ASSERT_EQ(tasks.size(), 3);
    const QJsonObject table = find_by(tasks, "title", "Убрать стол | 15");
    EXPECT_EQ(table.value("points").toInteger(), 15);
    EXPECT_EQ(table.value("status").toString(), "available");
    EXPECT_EQ(table.value("cadence").toString(), "daily");
    EXPECT_EQ(table.value("creator_name").toString(), "мама");
    EXPECT_EQ(find_by(tasks, "title", "Пропылесосить").value("cadence").toString(), "weekly");
    // An empty status means that the child has no open order for this reward.
    EXPECT_EQ(find_by(dash.value("rewards").toArray(), "id", cinema).value("status").toString(), "");

    const qint64 table_id = table.value("id").toInteger();
    const qint64 vacuum_id = find_by(tasks, "title", "Пропылесосить").value("id").toInteger();
    // "Полить цветы" is left unsubmitted on purpose. It must add nothing, so the balance after the
    // approvals is 55 and not 70.
    for (qint64 id : {table_id, vacuum_id})
        EXPECT_EQ(http->post("/api/tasks/" + std::to_string(id) + "/submit", {}, child).status, 200);
    EXPECT_EQ(find_by(child_dashboard(child).value("tasks").toArray(), "id", table_id).value("status").toString(),
              "submitted");

    QJsonObject parent = parent_dashboard(family.token);
    // The parent finds the task by the id the child's dashboard gave, so both sides refer to one
    // and the same record.
    const QJsonObject waiting = find_by(parent.value("tasks").toArray(), "id", table_id);
    EXPECT_EQ(waiting.value("status").toString(), "submitted");
    EXPECT_EQ(waiting.value("child_name").toString(), "Маша");
    EXPECT_EQ(parent.value("rules").toArray().size(), 3);
    EXPECT_EQ(find_by(parent.value("rules").toArray(), "title", "Полить цветы").value("creator_name").toString(), "мама");

    EXPECT_EQ(http->post("/api/tasks/" + std::to_string(table_id) + "/approve", {}, family.token).status, 200);
    EXPECT_EQ(http->post("/api/tasks/" + std::to_string(vacuum_id) + "/approve", {}, family.token).status, 200);
    dash = child_dashboard(child);
    // 15 for the table plus 40 for the vacuuming. Submitting is not what pays; the stars come with
    // the parent's approval.
    EXPECT_EQ(dash.value("balance").toInteger(), 55);
    EXPECT_EQ(find_by(dash.value("tasks").toArray(), "id", table_id).value("status").toString(), "approved");

    award(family.token, masha, 7);
    EXPECT_EQ(child_dashboard(child).value("school_balance").toInteger(), 7);

    // Redeeming takes the id of the reward. The balances cover both orders: 30 of 55 chore stars
    // here, 5 of 7 school stars for the book.
    const Reply order = http->post("/api/rewards/" + std::to_string(cinema) + "/redeem", {}, child);
    ASSERT_EQ(order.status, 201) << order.detail().toStdString();
    EXPECT_EQ(http->post("/api/rewards/" + std::to_string(book) + "/redeem", {}, child).status, 201);
    dash = child_dashboard(child);
    // Costs are reserved at once, each from its own balance.
    EXPECT_EQ(dash.value("balance").toInteger(), 25);
    // 7 - 5 = 2 here and 55 - 30 = 25 above. Had both orders been taken from one balance, neither
    // number would match.
    EXPECT_EQ(dash.value("school_balance").toInteger(), 2);
    EXPECT_EQ(find_by(dash.value("rewards").toArray(), "id", cinema).value("status").toString(), "requested");

    parent = parent_dashboard(family.token);
    const QJsonObject redemption = find_by(parent.value("redemptions").toArray(), "title", "Кино");
    EXPECT_EQ(redemption.value("status").toString(), "requested");
    // This is the id of the order, not of the reward. Delivery needs this one, while redeeming
    // used the reward's id.
    const qint64 redemption_id = redemption.value("id").toInteger();
    // The child's own card names the same open order (to cancel it).
    EXPECT_EQ(find_by(dash.value("rewards").toArray(), "id", cinema).value("redemption_id").toInteger(), redemption_id);
    EXPECT_EQ(http->post("/api/redemptions/" + std::to_string(redemption_id) + "/deliver", {}, family.token).status, 200);
    // A delivered order leaves the parent's list, so the lookup by its id comes back empty.
    EXPECT_TRUE(find_by(parent_dashboard(family.token).value("redemptions").toArray(), "id", redemption_id).isEmpty());
    dash = child_dashboard(child);
    EXPECT_EQ(find_by(dash.value("rewards").toArray(), "id", cinema).value("status").toString(), "");
    // The field must be absent, not just zero, once no order is open. The card then reads as it
    // did before the order.
    EXPECT_FALSE(find_by(dash.value("rewards").toArray(), "id", cinema).contains("redemption_id"));
    EXPECT_EQ(dash.value("balance").toInteger(), 25) << "delivery spends nothing more";
}

// The task goes from submitted to returned, to submitted again, to approved. Each request that
// does not fit the current state must get 409 and leave the state alone, or the steps after it
// would fail.
TEST_P(FamilyFlowTest, ReturnedTaskCanBeSubmittedAgainAndCreditsOnce)
{
    const Family family = create_family("Петровы");
    const qint64 kid = add_child(family.token, "Петя");
    const QString child = pair_child(family.token, kid);
    assign(family.token, kid, {"Кровать"}, "daily", 10);
    const std::string id = std::to_string(task_id(child, "Кровать"));

    EXPECT_EQ(http->post("/api/tasks/" + id + "/submit", {}, child).status, 200);
    // A task already waiting for the parent cannot be submitted a second time.
    EXPECT_EQ(http->post("/api/tasks/" + id + "/submit", {}, child).status, 409);
    EXPECT_EQ(http->post("/api/tasks/" + id + "/request-changes", {}, family.token).status, 200);
    EXPECT_EQ(http->post("/api/tasks/" + id + "/approve", {}, family.token).status, 409) << "not waiting any more";
    // The same task id is used again: returning a task reopens it and does not create a new one.
    EXPECT_EQ(http->post("/api/tasks/" + id + "/submit", {}, child).status, 200);
    EXPECT_EQ(http->post("/api/tasks/" + id + "/approve", {}, family.token).status, 200);
    EXPECT_EQ(http->post("/api/tasks/" + id + "/approve", {}, family.token).status, 409);
    // Two submissions were accepted but only one approval, so the credit is 10 and not 20.
    EXPECT_EQ(child_dashboard(child).value("balance").toInteger(), 10);
}

TEST_P(FamilyFlowTest, SecondParentJoinsWithKeyAndSignsIn)
{
    const Family family = create_family("Сидоровы", "мама", "first parent pw");
    const Reply key = http->post("/api/parent-invites", {}, family.token);
    ASSERT_EQ(key.status, 201);
    EXPECT_EQ(key.body.value("expires_in").toInteger(), 600);

    // The client sends the join key exactly as typed; spaces around it do
    // not matter.
    const Reply joined = http->post("/api/parents/join",
                                    {{"key", "  " + key.body.value("key").toString() + " "},
                                     {"name", "папа"},
                                     {"password", "second parent pw"}});
    ASSERT_EQ(joined.status, 201) << joined.detail().toStdString();
    // The join request names no family, so the key alone decides which one the new parent enters.
    EXPECT_EQ(joined.body.value("family_id").toInteger(), family.id);

    // The dashboard is read with the token from the join reply, which shows that joining also
    // signs the parent in. The checks by index below rely on parents being listed in the order
    // they joined.
    const QJsonArray parents = parent_dashboard(joined.body.value("token").toString()).value("parents").toArray();
    ASSERT_EQ(parents.size(), 2);
    EXPECT_EQ(parents[0].toObject().value("name").toString(), "мама");
    EXPECT_EQ(parents[1].toObject().value("name").toString(), "папа");

    // Family and parent names match whatever their letter case.
    const Reply login = http->post("/api/login", {{"name", "СИДОРОВЫ"}, {"parent_name", "Папа"}, {"password", "second parent pw"}});
    EXPECT_EQ(login.status, 200) << login.detail().toStdString();
    // The password is a real one of this family but belongs to the other parent, so it must not
    // open this account.
    const Reply wrong = http->post("/api/login", {{"name", "Сидоровы"}, {"parent_name", "папа"}, {"password", "first parent pw"}});
    EXPECT_EQ(wrong.status, 401);
    // One message covers family, parent and password, so the reply does not tell which of the
    // three was wrong.
    EXPECT_EQ(wrong.detail(), "Неверное название семьи, имя или пароль");
}

TEST_P(FamilyFlowTest, RestartKeepsFamiliesTokensAndBalances)
{
    const Family family = create_family("Кузнецовы", "мама", "kuznetsov-pw");
    const qint64 kid = add_child(family.token, "Оля");
    const QString child = pair_child(family.token, kid);
    assign(family.token, kid, {"Посуда"}, "daily", 12);
    const std::string id = std::to_string(task_id(child, "Посуда"));
    EXPECT_EQ(http->post("/api/tasks/" + id + "/submit", {}, child).status, 200);
    EXPECT_EQ(http->post("/api/tasks/" + id + "/approve", {}, family.token).status, 200);

    // The tokens used below were issued before this point and nobody signs in again first, so they
    // work only if the restarted service finds them in the database.
    restart();

    const QJsonObject dash = child_dashboard(child);
    EXPECT_EQ(dash.value("balance").toInteger(), 12);
    // The approved task must come back as approved. If it were offered again, the same work could
    // be credited twice.
    EXPECT_EQ(find_by(dash.value("tasks").toArray(), "title", "Посуда").value("status").toString(), "approved");
    EXPECT_EQ(parent_dashboard(family.token).value("children").toArray().size(), 1);
    EXPECT_EQ(http->post("/api/login", {{"name", "Кузнецовы"}, {"parent_name", "мама"}, {"password", "kuznetsov-pw"}}).status,
              200);
    // The lower-case spelling must collide with the stored name. SQLite's built-in case folding
    // covers ASCII only, so a Cyrillic name tests more than a Latin one would.
    EXPECT_EQ(http->post("/api/families", {{"name", "кузнецовы"}, {"parent_name", "x"}, {"password", "0123456789"}}).status,
              409);
}

TEST_P(FamilyFlowTest, SqliteFileIsReadableByTheServiceUserAlone)
{
    if (GetParam() != Backend::sqlite)
        GTEST_SKIP() << "an SQLite file only";
    // Creating a family makes the service write, so the write-ahead log exists by the time it is
    // examined.
    create_family("Тайновы");
    // Only read and write for group and others are tested. The owner's bits and the execute bits
    // are masked out and may have any value.
    const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    // The empty suffix is the database itself. The log matters as much, because recent commits
    // stay in it until they are moved into the main file.
    for (const QString &suffix : {QString(), QStringLiteral("-wal")}) {
        SCOPED_TRACE(suffix.toStdString());
        const QString path = database->sqlite_path() + suffix;
        // QFile::permissions reports no permissions for a file that does not exist, so without
        // this check a missing file would pass the next one.
        ASSERT_TRUE(QFile::exists(path));
        EXPECT_EQ(QFile::permissions(path) & others, QFile::Permissions());
    }
}

// No token is sent and no family is created, so the check answers without signing in and on an
// empty database.
TEST_P(FamilyFlowTest, HealthAnswers)
{
    const Reply health = http->get("/healthz");
    EXPECT_EQ(health.status, 200);
    EXPECT_EQ(health.body.value("status").toString(), "ok");
}

INSTANTIATE_TEST_SUITE_P(Backends, FamilyFlowTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
