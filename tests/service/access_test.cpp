// Who may do what: tokens, roles, family scoping, revoked devices.
#include "service_fixture.h"

namespace service_test {
namespace {

// Two families, each with a paired child, a task waiting for approval, a
// reward and an open order, so every kind of id exists on both sides.
class AccessTest : public ServiceTest {
protected:
    // Holds what the tests need to address one family: the parent's token inside `family`, the
    // child's own token, and the ids that go into request paths and bodies.
    struct Side {
        Family family;
        qint64 child = 0;
        QString child_token;
        qint64 task = 0;
        qint64 reward = 0;
        qint64 redemption = 0;
    };

    void SetUp() override
    {
        ServiceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns only from that function, so it is
        // checked here before the fixture's client is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Both sides go through the same steps, so a request that works for one and fails for the
        // other can differ only in whose token and ids it carries.
        a = make_side("Альфа");
        b = make_side("Бета");
    }

    // The order matters: the child is paired before it can submit with its token, and stars are
    // awarded before the order that spends them. The result is one submitted task, one requested
    // order and a school balance of 50 - 5 = 45, which later tests count on.
    Side make_side(const QString &name)
    {
        Side side;
        side.family = create_family(name);
        side.child = add_child(side.family.token, name + " ребёнок");
        side.child_token = pair_child(side.family.token, side.child);
        assign(side.family.token, side.child, {"Дело", "Ещё дело"}, "daily", 10);
        side.task = task_id(side.child_token, "Дело");
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns a `Side`.
        EXPECT_EQ(http->post("/api/tasks/" + std::to_string(side.task) + "/submit", {}, side.child_token).status, 200);
        award(side.family.token, side.child, 50);
        side.reward = add_reward(side.family.token, "Приз", 5, "school");
        const Reply order = http->post("/api/rewards/" + std::to_string(side.reward) + "/redeem", {}, side.child_token);
        EXPECT_EQ(order.status, 201);
        side.redemption = order.body.value("id").toInteger();
        return side;
    }

    Side a, b;
};

// Every request carries A's valid parent token with an id that belongs to B. The expected answer
// is 404 and not 403, so another family's id looks the same as one that does not exist.
TEST_P(AccessTest, ParentActsOnlyOnOwnFamily)
{
    const std::string child_b = std::to_string(b.child);
    const std::string task_b = std::to_string(b.task);
    const std::string red_b = std::to_string(b.redemption);
    // The first five cases name B's object in the path, the last two in the JSON body, so the
    // ownership check has to cover both.
    const struct {
        std::string path;
        QJsonObject body;
    } cases[] = {
        {"/api/children/" + child_b + "/invite", {}},
        {"/api/children/" + child_b + "/revoke", {}},
        {"/api/tasks/" + task_b + "/approve", {}},
        {"/api/tasks/" + task_b + "/request-changes", {}},
        {"/api/redemptions/" + red_b + "/deliver", {}},
        {"/api/task-lists", {{"child_id", b.child}, {"titles", QJsonArray{"Чужое"}}, {"cadence", "daily"}, {"points", 5}}},
        {"/api/school-awards", {{"child_id", b.child}, {"description", "чужое"}, {"points", 5}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.path);
        const Reply reply = http->post(c.path, c.body, a.family.token);
        EXPECT_EQ(reply.status, 404);
        EXPECT_FALSE(reply.detail().isEmpty());
    }
    // Nothing of B changed: its child still paired, its task still waiting,
    // its order still open, its balance untouched.
    EXPECT_EQ(child_dashboard(b.child_token).value("school_balance").toInteger(), 45);
    const QJsonObject dash_b = parent_dashboard(b.family.token);
    EXPECT_EQ(find_by(dash_b.value("tasks").toArray(), "id", b.task).value("status").toString(), "submitted");
    EXPECT_EQ(find_by(dash_b.value("redemptions").toArray(), "id", b.redemption).value("status").toString(), "requested");
    // The two titles assigned in `make_side` give two rules; the refused task list would have
    // added a third.
    EXPECT_EQ(dash_b.value("rules").toArray().size(), 2);
    // A's own dashboard shows nothing of B.
    const QJsonObject dash_a = parent_dashboard(a.family.token);
    EXPECT_EQ(dash_a.value("children").toArray().size(), 1);
    EXPECT_TRUE(find_by(dash_a.value("tasks").toArray(), "id", b.task).isEmpty());
}

// The token is valid and the role is right in each request here, so only ownership of the task or
// reward can cause the 404.
TEST_P(AccessTest, ChildActsOnlyOnOwnTasksAndFamilyRewards)
{
    EXPECT_EQ(http->post("/api/tasks/" + std::to_string(b.task) + "/submit", {}, a.child_token).status, 404);
    EXPECT_EQ(http->post("/api/rewards/" + std::to_string(b.reward) + "/redeem", {}, a.child_token).status, 404);

    // A sibling's task in the same family is not the child's either.
    const qint64 sibling = add_child(a.family.token, "Брат");
    const QString sibling_token = pair_child(a.family.token, sibling);
    assign(a.family.token, sibling, {"Братское дело"}, "daily", 3);
    // The id is read with the sibling's own token, because the last check of this test expects
    // that A's first child does not see the task.
    const qint64 sibling_task = task_id(sibling_token, "Братское дело");
    EXPECT_EQ(http->post("/api/tasks/" + std::to_string(sibling_task) + "/submit", {}, a.child_token).status, 404);
    EXPECT_TRUE(find_by(child_dashboard(a.child_token).value("tasks").toArray(), "id", sibling_task).isEmpty());
}

TEST_P(AccessTest, EachRoleIsRefusedTheOthersEndpoints)
{
    const std::string task = std::to_string(a.task);
    const char *parent_only[] = {"/api/children", "/api/parent-invites", "/api/task-lists", "/api/rewards",
                                 "/api/school-awards"};
    for (const char *path : parent_only) {
        SCOPED_TRACE(path);
        // The body is empty, yet 403 is expected and not a complaint about fields, so the role has
        // to be decided before the content is judged.
        const Reply reply = http->post(path, {}, a.child_token);
        EXPECT_EQ(reply.status, 403);
        EXPECT_EQ(reply.detail(), "Это может сделать только родитель");
    }
    EXPECT_EQ(http->get("/api/parent/dashboard", a.child_token).status, 403);
    EXPECT_EQ(http->post("/api/tasks/" + task + "/approve", {}, a.child_token).status, 403);

    EXPECT_EQ(http->get("/api/child/dashboard", a.family.token).status, 403);
    // The task belongs to this parent's own family, which leaves the role as the only ground for
    // refusal.
    const Reply submit = http->post("/api/tasks/" + task + "/submit", {}, a.family.token);
    EXPECT_EQ(submit.status, 403);
    EXPECT_EQ(submit.detail(), "Это может сделать только ребёнок");
    EXPECT_EQ(http->post("/api/rewards/" + std::to_string(a.reward) + "/redeem", {}, a.family.token).status, 403);
}

TEST_P(AccessTest, MissingOrUnknownTokenIsRefusedOnEveryProtectedEndpoint)
{
    const char *gets[] = {"/api/child/dashboard", "/api/parent/dashboard"};
    const char *posts[] = {"/api/tasks/1/submit", "/api/rewards/1/redeem", "/api/children", "/api/children/1/invite",
                           "/api/children/1/revoke", "/api/parent-invites", "/api/task-lists", "/api/tasks/1/approve",
                           "/api/tasks/1/request-changes", "/api/rewards", "/api/school-awards",
                           "/api/redemptions/1/deliver"};
    // The three tokens are none at all, one that was never issued, and a real one with a character
    // added. The last would pass if tokens were compared by prefix only.
    for (const QString &token : {QString(), QStringLiteral("not-a-token"), a.family.token + "x"}) {
        for (const char *path : gets) {
            SCOPED_TRACE(path);
            const Reply reply = http->get(path, token);
            EXPECT_EQ(reply.status, 401);
            EXPECT_EQ(reply.detail(), "Нужно войти заново");
        }
        for (const char *path : posts) {
            SCOPED_TRACE(path);
            // The ids and empty bodies don't matter: 401 must come before any answer about an
            // unknown id or a bad field.
            EXPECT_EQ(http->post(path, {}, token).status, 401);
        }
    }
}

TEST_P(AccessTest, RevokingDisconnectsEveryDeviceOfThatChildOnly)
{
    // A second pairing adds a device and leaves the first one connected, so the parent's dashboard
    // counts 2.
    const QString second_device = pair_child(a.family.token, a.child);
    EXPECT_EQ(http->get("/api/child/dashboard", second_device).status, 200);
    EXPECT_EQ(find_by(parent_dashboard(a.family.token).value("children").toArray(), "id", a.child).value("devices").toInteger(), 2);

    const Reply revoked = http->post("/api/children/" + std::to_string(a.child) + "/revoke", {}, a.family.token);
    ASSERT_EQ(revoked.status, 200);
    EXPECT_EQ(revoked.body.value("revoked").toInteger(), 2);

    for (const QString &token : {a.child_token, second_device}) {
        // A revoked token gets 401, the same as an unknown one, and not the 403 of a wrong role.
        EXPECT_EQ(http->get("/api/child/dashboard", token).status, 401);
        EXPECT_EQ(http->post("/api/tasks/" + std::to_string(a.task) + "/submit", {}, token).status, 401);
    }
    EXPECT_EQ(http->get("/api/child/dashboard", b.child_token).status, 200);

    // The child can be paired again with a new key, and its stars stayed.
    const QString again = pair_child(a.family.token, a.child);
    // The balance belongs to the child and not to the device, so it is still 50 - 5 = 45 under the
    // new token.
    EXPECT_EQ(child_dashboard(again).value("school_balance").toInteger(), 45);
}

// Each TEST_P above runs once per backend, so a new test has to hold on both databases.
INSTANTIATE_TEST_SUITE_P(Backends, AccessTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
