// Changes as they happen: the family's change counter moves with every
// successful write and with a new period's tasks, never with a refusal;
// both dashboards carry it as an ETag and answer 304 while it holds;
// /api/changes answers at once when it moved and otherwise waits for it.
#include "service_fixture.h"

#include "service/family_forms.h"

#include <future>
#include <thread>
#include <vector>

namespace service_test {
namespace {

// Starts each test with one family, one paired child and one daily task not yet submitted.
// Submitting that task is the write most tests use to move the counter.
class ChangesTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // The base class may have skipped or failed, and its return does not end this function;
        // going on would use a fixture that is not set up.
        if (IsSkipped() || HasFatalFailure())
            return;
        family = create_family("Меняевы");
        kid = add_child(family.token, "Лена");
        child = pair_child(family.token, kid);
        assign(family.token, kid, {"Зубы"}, "daily", 5);
        // Kept as text because it is only ever used inside request paths.
        task = std::to_string(task_id(child, "Зубы"));
    }

    // Without `since` the endpoint answers at once with the current counter, so this reads the
    // value and does not wait. A failed request is recorded by EXPECT, and the function still
    // returns a number.
    qint64 change(const QString &token)
    {
        const Reply reply = http->get("/api/changes", token);
        EXPECT_EQ(reply.status, 200) << reply.detail().toStdString();
        return reply.body.value("change").toInteger();
    }

    Family family;
    qint64 kid = 0;
    QString child;
    std::string task;
};

TEST_P(ChangesTest, EveryWriteMovesTheCounterAndNoRefusalDoes)
{
    // The steps run in this order on one family and build on each other: the second submit is
    // refused because the first succeeded, and the approval needs the submitted task. Moving or
    // removing a row can change the status of later ones.
    const struct {
        const char *name;
        std::function<Reply()> request;
        int status;
        bool moves;
    } steps[] = {
        {"submit", [&] { return http->post("/api/tasks/" + task + "/submit", {}, child); }, 200, true},
        {"submit-again", [&] { return http->post("/api/tasks/" + task + "/submit", {}, child); }, 409, false},
        {"approve-unknown", [&] { return http->post("/api/tasks/999999/approve", {}, family.token); }, 404, false},
        {"approve", [&] { return http->post("/api/tasks/" + task + "/approve", {}, family.token); }, 200, true},
        {"reward-invalid", [&] { return http->post("/api/rewards", {{"title", ""}, {"cost", 1}, {"domain", "chores"}}, family.token); },
         422, false},
        {"reward", [&] { return http->post("/api/rewards", {{"title", "Мороженое"}, {"cost", 5}, {"domain", "chores"}}, family.token); },
         201, true},
        {"child-wrong-role", [&] { return http->post("/api/children", {{"name", "Х"}}, child); }, 403, false},
        {"rename", [&] { return http->post("/api/children/" + std::to_string(kid) + "/rename", {{"name", "Елена"}}, family.token); },
         200, true},
        {"pair-device", [&] {
             const Reply key = http->post("/api/children/" + std::to_string(kid) + "/invite", {}, family.token);
             return http->post("/api/pair", {{"key", key.body.value("key")}});
         },
         201, true},
        {"dashboard-read", [&] { return http->get("/api/parent/dashboard", family.token); }, 200, false},
    };
    for (const auto &step : steps) {
        SCOPED_TRACE(step.name);
        // The counter is read with the parent's token before the step and with the child's after
        // it, so the test also shows that both roles see one family counter.
        const qint64 before = change(family.token);
        const Reply reply = step.request();
        EXPECT_EQ(reply.status, step.status) << reply.detail().toStdString();
        const qint64 after = change(child);
        // Only growth is required, not a step of exactly one, since a single step such as
        // `pair-device` may move the counter more than once.
        if (step.moves)
            EXPECT_GT(after, before);
        else
            EXPECT_EQ(after, before);
    }
}

TEST_P(ChangesTest, DashboardsAnswer304WhileNothingChanged)
{
    // The second pass runs after the award made by the first, so each pass fetches its own
    // starting tag.
    for (const auto &[path, token] : {std::pair<std::string, QString>{"/api/parent/dashboard", family.token},
                                      std::pair<std::string, QString>{"/api/child/dashboard", child}}) {
        SCOPED_TRACE(path);
        const Reply first = http->get(path, token);
        ASSERT_EQ(first.status, 200);
        ASSERT_FALSE(first.etag.empty());

        // Sending back the tag just received must give a 304 with no body and the same tag, so the
        // client can keep its copy and go on using that tag.
        const Reply same = http->get_if_changed(path, token, first.etag);
        EXPECT_EQ(same.status, 304);
        EXPECT_EQ(same.body_size, 0u);
        EXPECT_EQ(same.etag, first.etag);
        // The header may list several tags; the matching one stands second here, so comparing the
        // whole header as one string would fail.
        EXPECT_EQ(http->get_if_changed(path, token, "\"other\", " + first.etag).status, 304) << "one of a list";
        EXPECT_EQ(http->get_if_changed(path, token, "\"stale\"").status, 200);

        // One award is enough to outdate both dashboards, because the same tag must stop matching
        // for the parent and for the child.
        ASSERT_EQ(http->post("/api/school-awards", {{"child_id", kid}, {"description", ""}, {"points", 1}}, family.token).status,
                  201);
        const Reply changed = http->get_if_changed(path, token, first.etag);
        EXPECT_EQ(changed.status, 200);
        EXPECT_NE(changed.etag, first.etag);
        EXPECT_FALSE(changed.body.isEmpty());
    }
}

TEST_P(ChangesTest, NewDayChangesTheTagAndANewPeriodsTasksMoveTheCounter)
{
    const Reply today = http->get("/api/child/dashboard", child);
    const qint64 before = change(child);
    // Moves the fixture's clock by 86400 seconds, one full day, without any real waiting.
    clock->advance(24 * 3600);
    // Nothing was written overnight, yet yesterday's copy is out of date.
    const Reply tomorrow = http->get_if_changed("/api/child/dashboard", child, today.etag);
    // A tag built only from writes would still match here and give 304, so the day has to be part
    // of what decides it.
    EXPECT_EQ(tomorrow.status, 200);
    EXPECT_GT(change(family.token), before) << "the new day's task was made";
    // The inner request finishes first and supplies the tag for the outer one. The 304 shows that
    // the tag settles after the change of day and that reading the dashboard does not move it.
    EXPECT_EQ(http->get_if_changed("/api/parent/dashboard", family.token,
                                   http->get("/api/parent/dashboard", family.token).etag)
                  .status,
              304);
}

TEST_P(ChangesTest, ChangesAnswerAtOnceWhenBehindAndWakeOnAChange)
{
    const qint64 now = change(child);
    // A `since` one below the counter means the client has already missed a change, so the answer
    // comes at once although the request allows a wait.
    const Reply behind = http->get("/api/changes?since=" + std::to_string(now - 1) + "&wait=30", child);
    EXPECT_EQ(behind.status, 200);
    EXPECT_EQ(behind.body.value("change").toInteger(), now);

    // Held until the parent acts: the answer carries the moved counter.
    auto waiting = std::async(std::launch::async, [&] {
        // The request may reach the server before or after the submit below. Both orders give a
        // counter above `now`, by waking the wait or by answering it at once, so no sleep is
        // needed between them.
        return http->get("/api/changes?since=" + std::to_string(now) + "&wait=600", child);
    });
    ASSERT_EQ(http->post("/api/tasks/" + task + "/submit", {}, child).status, 200);
    const Reply woken = waiting.get();
    EXPECT_EQ(woken.status, 200);
    EXPECT_GT(woken.body.value("change").toInteger(), now);

    // With nothing happening the wait ends with the same counter.
    const qint64 current = change(family.token);
    // The counter was read again after the submit, so this request is up to date and can only end
    // by its one-second limit.
    const Reply quiet = http->get("/api/changes?since=" + std::to_string(current) + "&wait=1", family.token);
    EXPECT_EQ(quiet.status, 200);
    EXPECT_EQ(quiet.body.value("change").toInteger(), current);
}

TEST_P(ChangesTest, WaitersHoldNoWorker)
{
    // Three times as many waiters as the fixture's four workers.
    const qint64 now = change(child);
    std::vector<std::future<Reply>> waiting;
    for (int i = 0; i < 12; ++i) {
        // Capturing by reference is fine because `now` is declared before the vector: the futures
        // are destroyed first, and each one joins its thread.
        waiting.push_back(std::async(std::launch::async, [&] {
            return http->get("/api/changes?since=" + std::to_string(now) + "&wait=600", child);
        }));
    }
    // Everything else is still answered, writes included.
    EXPECT_EQ(http->get("/healthz").status, 200);
    EXPECT_EQ(http->get("/api/parent/dashboard", family.token).status, 200);
    // A wait of zero seconds only asks whether the result is ready. `timeout` means the request is
    // still open, as it should be before the write.
    for (const auto &w : waiting)
        EXPECT_EQ(w.wait_for(std::chrono::seconds(0)), std::future_status::timeout) << "nothing changed yet";
    ASSERT_EQ(http->post("/api/tasks/" + task + "/submit", {}, child).status, 200);
    // A single submit has to release all twelve, each with the moved counter.
    for (auto &w : waiting) {
        const Reply woken = w.get();
        EXPECT_EQ(woken.status, 200);
        EXPECT_GT(woken.body.value("change").toInteger(), now);
    }
}

TEST_P(ChangesTest, StopAnswersParkedWaitersAtOnce)
{
    const qint64 now = change(child);
    auto waiting = std::async(std::launch::async, [&] {
        return http->get("/api/changes?since=" + std::to_string(now) + "&wait=600", child);
    });
    // Parked once the health check behind it was answered on the same
    // workers; a stop must not wait ten minutes for it.
    EXPECT_EQ(http->get("/healthz").status, 200);
    server->stop();
    const Reply answered = waiting.get();
    // Two endings are accepted: a normal answer whose counter has not moved, or a status of 0,
    // which is let through without further checks.
    if (answered.status != 0) {
        EXPECT_EQ(answered.status, 200);
        EXPECT_EQ(answered.body.value("change").toInteger(), now);
    }
}

TEST_P(ChangesTest, ChangesRefusals)
{
    // Each row has one fault only: the rows about `wait` carry a valid `since`, and the row
    // without a token has a valid query, so the expected message can have only one cause.
    const struct {
        const char *name;
        std::string path;
        QString token;
        int status;
        const char *detail;
    } cases[] = {
        {"since-text", "/api/changes?since=abc", family.token, 422, "since: целое число"},
        {"since-fraction", "/api/changes?since=1.5", child, 422, "since: целое число"},
        {"wait-text", "/api/changes?since=1&wait=soon", child, 422, "wait: целое число секунд"},
        {"wait-negative", "/api/changes?since=1&wait=-1", child, 422, "wait: целое число секунд"},
        {"no-token", "/api/changes?since=1", QString(), 401, "Нужно войти заново"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = http->get(c.path, c.token);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.detail(), QString::fromUtf8(c.detail));
    }
}

TEST_P(ChangesTest, InstancesOnOneDatabaseWakeEachOthersWaiters)
{
    // The same database and settings as the first instance.
    service::FamilyServer second(settings());
    // The waiter is held by this second instance while the write goes to the first, so the change
    // has to cross from one to the other.
    const service::StartResult started = second.start();
    ASSERT_TRUE(started.ok()) << started.error().detail.toStdString();
    const ServiceClient other(started.value());

    const qint64 now = change(child);
    auto waiting = std::async(std::launch::async, [&] {
        return other.get("/api/changes?since=" + std::to_string(now) + "&wait=600", child);
    });
    ASSERT_EQ(http->post("/api/tasks/" + task + "/submit", {}, child).status, 200);
    EXPECT_GT(waiting.get().body.value("change").toInteger(), now);
    // The stop comes after the waiter's answer was collected, so it cannot be what woke it.
    second.stop();
}

INSTANTIATE_TEST_SUITE_P(Backends, ChangesTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

// Checks the query parser alone, with no server or database, so it is a plain TEST outside the
// backend runs.
TEST(ChangesQueryTest, ReadsSinceAndCutsTheWait)
{
    // An absent `since` reads as no value, which differs from `0`. An absent `wait` is 0, and
    // anything above 30 is cut to 30: 31 and 100000 both give 30. Empty text, a leading space and
    // a fraction are refused.
    const struct {
        service::Query query;
        bool ok;
        std::optional<qint64> since;
        int wait;
    } cases[] = {
        {{}, true, std::nullopt, 0},
        {{{"since", "7"}}, true, 7, 0},
        {{{"since", "7"}, {"wait", "30"}}, true, 7, 30},
        {{{"since", "7"}, {"wait", "31"}}, true, 7, 30},
        {{{"since", "7"}, {"wait", "100000"}}, true, 7, 30},
        {{{"since", "0"}, {"wait", "0"}}, true, 0, 0},
        {{{"since", ""}}, false, std::nullopt, 0},
        {{{"since", " 7"}}, false, std::nullopt, 0},
        {{{"since", "7"}, {"wait", "2.5"}}, false, std::nullopt, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(QStringList(c.query.keys()).join(',').toStdString() + "=" + QStringList(c.query.values()).join(',').toStdString());
        const auto read = service::read_changes_query(c.query);
        ASSERT_EQ(read.ok(), c.ok);
        // A refused query has no values to read, so `since` and `wait` in those rows are not
        // compared.
        if (!read)
            continue;
        EXPECT_EQ(read->since, c.since);
        EXPECT_EQ(read->wait_seconds, c.wait);
    }
}

} // namespace
} // namespace service_test
