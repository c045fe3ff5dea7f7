// Managing what a family made: task rules (edit, pause, resume, delete, a
// task made once), rewards (edit, delete), children's names and goals; and
// every refusal of the new requests, with nothing changed by any of them.
#include "service_fixture.h"

#include <QJsonDocument>

namespace service_test {
namespace {

using ManageTest = ServiceTest;

// Puts an id into a request path: "/api/tasks/", 7 and "/submit" give "/api/tasks/7/submit".
std::string path_of(const char *head, qint64 id, const char *tail)
{
    return std::string(head) + std::to_string(id) + tail;
}

// One rule goes through its whole life over several days of the test clock. The steps build on
// each other: ids read in one step are used in later ones, and the final balance depends on the
// edit made at the start.
TEST_P(ManageTest, RulesAreListedEditedPausedResumedAndDeleted)
{
    const Family family = create_family("Правиловы");
    const qint64 kid = add_child(family.token, "Юра");
    const QString child = pair_child(family.token, kid);
    assign(family.token, kid, {"Посуда"}, "daily", 10);
    const QJsonObject rule = find_by(parent_dashboard(family.token).value("rules").toArray(), "title", "Посуда");
    const qint64 rule_id = rule.value("id").toInteger();
    // A rule that was not found would read as id 0; stopping here keeps the later requests from
    // being sent to a rule that does not exist.
    ASSERT_GT(rule_id, 0);
    EXPECT_EQ(rule.value("status").toString(), "active");

    // An edit reaches the next period; today's task keeps what the child saw.
    const Reply updated = http->post(path_of("/api/rules/", rule_id, "/update"), {{"title", "Тарелки"}, {"points", 20}},
                                     family.token);
    ASSERT_EQ(updated.status, 200) << updated.detail().toStdString();
    EXPECT_EQ(updated.body.value("id").toInteger(), rule_id);
    QJsonArray tasks = child_dashboard(child).value("tasks").toArray();
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].toObject().value("title").toString(), "Посуда");
    EXPECT_EQ(tasks[0].toObject().value("points").toInteger(), 10);
    // The rule is daily, so one day on the clock ends the period and the next dashboard shows a
    // task made from the edited rule: 20 points instead of 10.
    clock->advance(24 * 3600);
    tasks = child_dashboard(child).value("tasks").toArray();
    ASSERT_EQ(tasks.size(), 1);
    EXPECT_EQ(tasks[0].toObject().value("title").toString(), "Тарелки");
    EXPECT_EQ(tasks[0].toObject().value("points").toInteger(), 20);
    // Kept now, because a paused rule's task is gone from the dashboard and its id could no longer
    // be looked up there.
    const qint64 today = tasks[0].toObject().value("id").toInteger();

    // Paused: hidden, not submittable, and no new task the next day.
    const Reply paused = http->post(path_of("/api/rules/", rule_id, "/pause"), {}, family.token);
    EXPECT_EQ(paused.status, 200);
    EXPECT_EQ(paused.body.value("status").toString(), "paused");
    EXPECT_TRUE(child_dashboard(child).value("tasks").toArray().isEmpty());
    // Uses the id remembered from before the pause. The answer is 409 and not 404: the task is
    // still there, only held back, whereas a deleted rule's unsubmitted task gives 404 in the next
    // test.
    const Reply refused = http->post(path_of("/api/tasks/", today, "/submit"), {}, child);
    EXPECT_EQ(refused.status, 409);
    EXPECT_EQ(refused.detail(), "Это дело сейчас на паузе");
    // The pause hides the task from the child, but the parent still sees the rule with its status
    // and so can resume it.
    EXPECT_EQ(find_by(parent_dashboard(family.token).value("rules").toArray(), "id", rule_id).value("status").toString(), "paused");
    clock->advance(24 * 3600);
    EXPECT_TRUE(child_dashboard(child).value("tasks").toArray().isEmpty());

    // Resumed: the current period's task is there again.
    const Reply resumed = http->post(path_of("/api/rules/", rule_id, "/resume"), {}, family.token);
    EXPECT_EQ(resumed.body.value("status").toString(), "active");
    // Looked up again rather than reusing the earlier id, since a day has passed during the pause
    // and that id belonged to the day before.
    const qint64 current = task_id(child, "Тарелки");
    ASSERT_GT(current, 0);

    // A submitted task outlives pause and delete: it can still be approved.
    ASSERT_EQ(http->post(path_of("/api/tasks/", current, "/submit"), {}, child).status, 200);
    const Reply deleted = http->post(path_of("/api/rules/", rule_id, "/delete"), {}, family.token);
    EXPECT_EQ(deleted.body.value("status").toString(), "deleted");
    // Unlike a paused rule, a deleted one leaves the parent's list, while the task submitted under
    // it stays in the list below.
    EXPECT_TRUE(find_by(parent_dashboard(family.token).value("rules").toArray(), "id", rule_id).isEmpty());
    EXPECT_EQ(find_by(parent_dashboard(family.token).value("tasks").toArray(), "id", current).value("status").toString(),
              "submitted");
    EXPECT_EQ(http->post(path_of("/api/tasks/", current, "/approve"), {}, family.token).status, 200);
    // Only this one task was ever approved, so the balance is exactly the edited 20 points.
    EXPECT_EQ(child_dashboard(child).value("balance").toInteger(), 20);
    EXPECT_EQ(http->post(path_of("/api/rules/", rule_id, "/resume"), {}, family.token).status, 404) << "deleted is gone";
    clock->advance(24 * 3600);
    EXPECT_TRUE(child_dashboard(child).value("tasks").toArray().isEmpty());
}

// The counterpart of the deletion above: here the child has not submitted the task, so it goes
// together with its rule, for both child and parent.
TEST_P(ManageTest, DeletedRulesUnsubmittedTaskDisappears)
{
    const Family family = create_family("Удаловы");
    const qint64 kid = add_child(family.token, "Тоня");
    const QString child = pair_child(family.token, kid);
    assign(family.token, kid, {"Цветы"}, "weekly", 7);
    // The family has a single rule, so the first entry is the right one.
    const qint64 rule_id = parent_dashboard(family.token).value("rules").toArray()[0].toObject().value("id").toInteger();
    // Read before the deletion; afterwards the list is empty and the id could not be found.
    const qint64 task = task_id(child, "Цветы");
    ASSERT_EQ(http->post(path_of("/api/rules/", rule_id, "/delete"), {}, family.token).status, 200);
    EXPECT_TRUE(child_dashboard(child).value("tasks").toArray().isEmpty());
    EXPECT_TRUE(parent_dashboard(family.token).value("tasks").toArray().isEmpty());
    EXPECT_EQ(http->post(path_of("/api/tasks/", task, "/submit"), {}, child).status, 404);
}

// Checks both ends of a single task's life: 40 days without a new copy or a lapse, then its
// removal after approval.
TEST_P(ManageTest, TaskMadeOnceNeverLapsesAndGoesTheDayAfterItsApproval)
{
    const Family family = create_family("Разовые");
    const qint64 kid = add_child(family.token, "Ника");
    const QString child = pair_child(family.token, kid);
    assign(family.token, kid, {"Собрать пазл"}, "once", 30);
    const qint64 task = task_id(child, "Собрать пазл");
    ASSERT_GT(task, 0);
    EXPECT_EQ(find_by(child_dashboard(child).value("tasks").toArray(), "id", task).value("cadence").toString(), "once");

    // Weeks and a month go by (the parent signs in now and then).
    clock->advance(20 * 24 * 3600);
    parent_dashboard(family.token);
    clock->advance(20 * 24 * 3600);
    // Comparing ids and not just titles shows that it is the very same task; a copy made for a new
    // period would have the same title but another id.
    EXPECT_EQ(task_id(child, "Собрать пазл"), task) << "no new one, and the old one has not lapsed";
    ASSERT_EQ(http->post(path_of("/api/tasks/", task, "/submit"), {}, child).status, 200);
    ASSERT_EQ(http->post(path_of("/api/tasks/", task, "/approve"), {}, family.token).status, 200);
    clock->advance(3600);
    // One hour after the approval the child still sees the result. A day later, 25 hours after it,
    // the task is gone from both dashboards.
    EXPECT_EQ(find_by(child_dashboard(child).value("tasks").toArray(), "id", task).value("status").toString(), "approved");
    clock->advance(24 * 3600);
    EXPECT_TRUE(child_dashboard(child).value("tasks").toArray().isEmpty());
    EXPECT_TRUE(parent_dashboard(family.token).value("tasks").toArray().isEmpty());
    // The stars stay on the balance after the task that earned them has left the list.
    EXPECT_EQ(child_dashboard(child).value("balance").toInteger(), 30);
}

// Follows one reward as goal, order, edited and deleted item. The numbers run through the whole
// test: 25 school stars, less 20 for the order, leave 5, and the new price of 50 then leaves 45 to
// save.
TEST_P(ManageTest, RewardsAreEditedAndDeletedAndGoalsFollowThem)
{
    const Family family = create_family("Наградовы");
    const qint64 kid = add_child(family.token, "Рита");
    const QString child = pair_child(family.token, kid);
    award(family.token, kid, 25);
    // A reward of the school kind is paid from the school balance, which is where award() puts its
    // stars.
    const qint64 book = add_reward(family.token, "Книга", 20, "school");

    const Reply goal = http->post("/api/child/goal", {{"reward_id", book}}, child);
    ASSERT_EQ(goal.status, 200) << goal.detail().toStdString();
    EXPECT_EQ(goal.body.value("reward_id").toInteger(), book);
    QJsonObject mine = child_dashboard(child).value("goal").toObject();
    EXPECT_EQ(mine.value("title").toString(), "Книга");
    // With 25 stars for a price of 20 the gap is shown as 0, not as minus 5.
    EXPECT_EQ(mine.value("missing").toInteger(), 0);

    // Ordered before the price changes, so that the order and the reward can be told apart by
    // their cost afterwards: 20 against 50.
    const Reply order = http->post(path_of("/api/rewards/", book, "/redeem"), {}, child);
    ASSERT_EQ(order.status, 201);
    // A new price applies to new orders; the open one keeps its own.
    ASSERT_EQ(http->post(path_of("/api/rewards/", book, "/update"), {{"cost", 50}, {"title", "Большая книга"}}, family.token).status,
              200);
    // One snapshot serves the order, the reward and the child's entry, so all three are checked
    // against the same state.
    const QJsonObject parent = parent_dashboard(family.token);
    EXPECT_EQ(find_by(parent.value("redemptions").toArray(), "id", order.body.value("id")).value("cost").toInteger(), 20);
    EXPECT_EQ(find_by(parent.value("rewards").toArray(), "id", book).value("cost").toInteger(), 50);
    const QJsonObject kid_entry = find_by(parent.value("children").toArray(), "id", kid);
    EXPECT_EQ(kid_entry.value("waiting_orders").toInteger(), 1);
    EXPECT_EQ(kid_entry.value("goal").toObject().value("missing").toInteger(), 45) << "50 wanted, 5 left";
    // The child's own view has to agree with the parent's: the goal follows the reward's new title
    // and price without being chosen again.
    mine = child_dashboard(child).value("goal").toObject();
    EXPECT_EQ(mine.value("title").toString(), "Большая книга");
    EXPECT_EQ(mine.value("missing").toInteger(), 45);

    const Reply deleted = http->post(path_of("/api/rewards/", book, "/delete"), {}, family.token);
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(deleted.body.value("status").toString(), "deleted");
    const QJsonObject dash = child_dashboard(child);
    // A key left out of the reply would be undefined and not null in Qt's JSON, so this also
    // demands that the goal is sent explicitly as null.
    EXPECT_TRUE(dash.value("goal").isNull());
    EXPECT_TRUE(find_by(dash.value("rewards").toArray(), "id", book).isEmpty());
    EXPECT_TRUE(find_by(parent_dashboard(family.token).value("children").toArray(), "id", kid).value("goal").isNull());
    // New orders of the deleted reward are refused, while the order placed earlier keeps its own
    // record and can be delivered.
    EXPECT_EQ(http->post(path_of("/api/rewards/", book, "/redeem"), {}, child).status, 404);
    EXPECT_EQ(http->post(path_of("/api/redemptions/", order.body.value("id").toInteger(), "/deliver"), {}, family.token).status,
              200)
        << "a placed order can still be handed out";

    // An empty QJsonValue is sent as JSON null, which clears the goal. The goal already went with
    // the reward, so clearing when nothing is set succeeds too. Leaving the key out is another
    // matter and is refused with 422 in the refusals below.
    const Reply cleared = http->post("/api/child/goal", {{"reward_id", QJsonValue()}}, child);
    EXPECT_EQ(cleared.status, 200);
    EXPECT_TRUE(cleared.body.value("reward_id").isNull());
}

// The child is paired before the rename, and the same token is used after it: the new name reaches
// a device that is already signed in, and the id stays the same.
TEST_P(ManageTest, RenamedChildShowsItsNewNameEverywhere)
{
    const Family family = create_family("Именовы");
    const qint64 kid = add_child(family.token, "Саня");
    const QString child = pair_child(family.token, kid);
    // The blanks around the name are there to be trimmed; the dashboards must show it without
    // them.
    const Reply renamed = http->post(path_of("/api/children/", kid, "/rename"), {{"name", "  Александра "}}, family.token);
    ASSERT_EQ(renamed.status, 200);
    EXPECT_EQ(renamed.body.value("id").toInteger(), kid);
    EXPECT_EQ(child_dashboard(child).value("child").toObject().value("name").toString(), "Александра");
    EXPECT_EQ(find_by(parent_dashboard(family.token).value("children").toArray(), "id", kid).value("name").toString(),
              "Александра");
}

// The counters in a child's entry cover only what needs the parent's decision: of three tasks, the
// two submitted ones count and the untouched one does not.
TEST_P(ManageTest, ParentDashboardShowsBalancesAndWhatWaits)
{
    const Family family = create_family("Ожидаевы");
    const qint64 kid = add_child(family.token, "Вова");
    const QString child = pair_child(family.token, kid);
    assign(family.token, kid, {"Раз", "Два", "Три"}, "daily", 4);
    for (const char *title : {"Раз", "Два"})
        ASSERT_EQ(http->post(path_of("/api/tasks/", task_id(child, title), "/submit"), {}, child).status, 200);
    award(family.token, kid, 9);
    const QJsonObject entry = find_by(parent_dashboard(family.token).value("children").toArray(), "id", kid);
    EXPECT_EQ(entry.value("waiting_tasks").toInteger(), 2);
    EXPECT_EQ(entry.value("waiting_orders").toInteger(), 0);
    // Submitting pays nothing until the approval, so the 4 points per task are not here yet. The
    // award goes to the separate school balance and leaves this one at 0.
    EXPECT_EQ(entry.value("balance").toInteger(), 0);
    EXPECT_EQ(entry.value("school_balance").toInteger(), 9);
    EXPECT_TRUE(entry.value("goal").isNull());
    // The tasks are daily, so a day later both submissions belong to a past period and the count
    // falls from 2 to 0.
    clock->advance(24 * 3600);
    EXPECT_EQ(find_by(parent_dashboard(family.token).value("children").toArray(), "id", kid).value("waiting_tasks").toInteger(), 0)
        << "lapsed submissions no longer wait";
}

// Two families; the first has two children, each with a task and an order.
class RefusalsTest : public ServiceTest {
protected:
    // Builds everything through ordinary requests, in an order that matters: a child is paired
    // before its tasks can be read with its token, and gets its stars before it can place an
    // order.
    void SetUp() override
    {
        ServiceTest::SetUp();
        // Returning from the base SetUp() does not end this one, so a skipped or failed start has
        // to be caught here, before the first request.
        if (IsSkipped() || HasFatalFailure())
            return;
        home = create_family("Домашние");
        first = add_child(home.token, "Первый");
        second = add_child(home.token, "Вторая");
        first_token = pair_child(home.token, first);
        second_token = pair_child(home.token, second);
        // The two tasks have different titles because the first child's rule is picked out of the
        // family's list by its title below.
        assign(home.token, first, {"Дело первого"}, "daily", 5);
        assign(home.token, second, {"Дело второй"}, "daily", 5);
        first_task = task_id(first_token, "Дело первого");
        second_task = task_id(second_token, "Дело второй");
        const QJsonArray rules = parent_dashboard(home.token).value("rules").toArray();
        first_rule = find_by(rules, "title", "Дело первого").value("id").toInteger();
        reward = add_reward(home.token, "Раскраска", 5, "school");
        // Each child gets 10 stars and spends 5 on its order, so 5 remain. The test's last checks
        // rely on that number.
        award(home.token, first, 10);
        award(home.token, second, 10);
        first_order = http->post(path_of("/api/rewards/", reward, "/redeem"), {}, first_token).body.value("id").toInteger();
        second_order = http->post(path_of("/api/rewards/", reward, "/redeem"), {}, second_token).body.value("id").toInteger();

        // The second family's records really exist. A 404 for them therefore shows that ownership
        // is checked, which an invented id could not show.
        away = create_family("Чужие");
        stranger = add_child(away.token, "Чужой");
        stranger_token = pair_child(away.token, stranger);
        assign(away.token, stranger, {"Чужое дело"}, "daily", 5);
        stranger_task = task_id(stranger_token, "Чужое дело");
        stranger_rule = parent_dashboard(away.token).value("rules").toArray()[0].toObject().value("id").toInteger();
        // This reward is never ordered; it serves the cases that try to edit it or take it as a
        // goal. The order below is made on a separate reward costing 2 of the 5 stars awarded.
        stranger_reward = add_reward(away.token, "Чужая награда", 1, "chores");
        award(away.token, stranger, 5);
        stranger_order = http->post(path_of("/api/rewards/", add_reward(away.token, "Чужой приз", 2, "school"), "/redeem"), {},
                                    stranger_token)
                             .body.value("id")
                             .toInteger();
    }

    // The "first" and "second" values belong to two children of the home family, the "stranger"
    // values to the other family. All of them are filled once in SetUp() and only read by the
    // test.
    Family home, away;
    qint64 first = 0, second = 0, stranger = 0;
    QString first_token, second_token, stranger_token;
    qint64 first_task = 0, second_task = 0, stranger_task = 0;
    qint64 first_rule = 0, stranger_rule = 0;
    qint64 reward = 0, stranger_reward = 0;
    qint64 first_order = 0, second_order = 0, stranger_order = 0;
};

// Sends a table of requests that must all be refused and compares each status and message.
// Broadly, 404 stands for a record that is unknown or belongs to someone else, 403 for the wrong
// role, 422 for invalid input and 409 for a state that does not allow the action. A sibling's task
// or order gives 404 as well.
TEST_P(RefusalsTest, NewRequestsRefuseUnknownForeignWrongRoleAndInvalidInput)
{
    // Each text is exactly one character over its limit, 121 against 120 and 201 against 200, so a
    // limit that is off by one would show.
    const std::string long_title = QString(121, QChar(u'ы')).toStdString();
    const std::string long_reason = QString(201, QChar(u'ы')).toStdString();
    // A JSON list of the numbers 1 to 101, one more than a bulk approval takes. The ids need not
    // exist, since the length alone has to be refused.
    const std::string many_ids = [] {
        QJsonArray ids;
        for (int i = 1; i <= 101; ++i)
            ids.append(i);
        return QJsonDocument(ids).toJson(QJsonDocument::Compact).toStdString();
    }();
    const QString parent = home.token;
    // The body is raw JSON text, so a case can send a number as a string, a null or no key at all,
    // just as written. GET cases leave it empty and it is not sent. The name only marks the
    // failing row in the test output.
    const struct {
        const char *name;
        const char *method;
        std::string path;
        std::string body;
        QString token;
        int status;
        const char *detail;
    } cases[] = {
        {"rule-unknown", "POST", "/api/rules/999999/update", R"({"title":"x"})", parent, 404, "Повторяющееся дело не найдено"},
        {"rule-foreign", "POST", path_of("/api/rules/", stranger_rule, "/pause"), "{}", parent, 404, "Повторяющееся дело не найдено"},
        {"rule-child", "POST", path_of("/api/rules/", first_rule, "/delete"), "{}", first_token, 403,
         "Это может сделать только родитель"},
        {"rule-title-long", "POST", path_of("/api/rules/", first_rule, "/update"), R"({"title":")" + long_title + R"("})", parent,
         422, "Название: от 1 до 120 символов"},
        {"rule-points-zero", "POST", path_of("/api/rules/", first_rule, "/update"), R"({"points":0})", parent, 422,
         "Звёзды: целое число от 1 до 10000"},
        {"rule-nothing", "POST", path_of("/api/rules/", first_rule, "/update"), "{}", parent, 422, "Укажите, что изменить"},
        {"reward-foreign", "POST", path_of("/api/rewards/", stranger_reward, "/update"), R"({"cost":3})", parent, 404,
         "Награда не найдена"},
        {"reward-delete-unknown", "POST", "/api/rewards/888888/delete", "{}", parent, 404, "Награда не найдена"},
        {"reward-cost-text", "POST", path_of("/api/rewards/", reward, "/update"), R"({"cost":"3"})", parent, 422,
         "Цена: целое число от 1 до 10000"},
        {"reward-title-long", "POST", path_of("/api/rewards/", reward, "/update"), R"({"title":")" + long_title + R"("})", parent,
         422, "Название: от 1 до 120 символов"},
        {"reward-child", "POST", path_of("/api/rewards/", reward, "/delete"), "{}", first_token, 403,
         "Это может сделать только родитель"},
        {"rename-foreign", "POST", path_of("/api/children/", stranger, "/rename"), R"({"name":"Я"})", parent, 404,
         "Ребёнок не найден"},
        {"rename-blank", "POST", path_of("/api/children/", first, "/rename"), R"({"name":" "})", parent, 422,
         "Имя ребёнка: от 1 до 60 символов"},
        {"return-reason-long", "POST", path_of("/api/tasks/", first_task, "/request-changes"),
         R"({"reason":")" + long_reason + R"("})", parent, 422, "Причина: не длиннее 200 символов"},
        {"return-reason-number", "POST", path_of("/api/tasks/", first_task, "/request-changes"), R"({"reason":5})", parent, 422,
         "Причина: не длиннее 200 символов"},
        {"bulk-empty", "POST", "/api/tasks/approve", R"({"ids":[]})", parent, 422, "Выберите от 1 до 100 дел"},
        {"bulk-101", "POST", "/api/tasks/approve", R"({"ids":)" + many_ids + "}", parent, 422, "Выберите от 1 до 100 дел"},
        {"bulk-text-id", "POST", "/api/tasks/approve", R"({"ids":["1"]})", parent, 422, "Выберите от 1 до 100 дел"},
        {"bulk-child", "POST", "/api/tasks/approve", R"({"ids":[1]})", first_token, 403, "Это может сделать только родитель"},
        {"withdraw-sibling", "POST", path_of("/api/tasks/", second_task, "/withdraw"), "{}", first_token, 404, "Дело не найдено"},
        {"withdraw-foreign", "POST", path_of("/api/tasks/", stranger_task, "/withdraw"), "{}", first_token, 404,
         "Дело не найдено"},
        {"withdraw-parent", "POST", path_of("/api/tasks/", first_task, "/withdraw"), "{}", parent, 403,
         "Это может сделать только ребёнок"},
        {"withdraw-available", "POST", path_of("/api/tasks/", first_task, "/withdraw"), "{}", first_token, 409,
         "Это дело не ждёт проверки"},
        {"cancel-sibling", "POST", path_of("/api/redemptions/", second_order, "/cancel"), "{}", first_token, 404,
         "Заказ награды не найден"},
        {"cancel-foreign", "POST", path_of("/api/redemptions/", stranger_order, "/cancel"), "{}", first_token, 404,
         "Заказ награды не найден"},
        {"cancel-parent", "POST", path_of("/api/redemptions/", first_order, "/cancel"), "{}", parent, 403,
         "Это может сделать только ребёнок"},
        {"decline-foreign", "POST", path_of("/api/redemptions/", stranger_order, "/decline"), "{}", parent, 404,
         "Заказ награды не найден"},
        {"decline-reason-long", "POST", path_of("/api/redemptions/", first_order, "/decline"),
         R"({"reason":")" + long_reason + R"("})", parent, 422, "Причина: не длиннее 200 символов"},
        {"decline-child", "POST", path_of("/api/redemptions/", first_order, "/decline"), "{}", first_token, 403,
         "Это может сделать только родитель"},
        {"goal-foreign", "POST", "/api/child/goal", R"({"reward_id":)" + std::to_string(stranger_reward) + "}", first_token, 404,
         "Награда не найдена"},
        {"goal-text", "POST", "/api/child/goal", R"({"reward_id":"x"})", first_token, 422, "Цель: награда или ничего"},
        {"goal-missing", "POST", "/api/child/goal", "{}", first_token, 422, "Цель: награда или ничего"},
        {"goal-parent", "POST", "/api/child/goal", R"({"reward_id":null})", parent, 403, "Это может сделать только ребёнок"},
        {"history-sibling", "GET", "/api/history?child_id=" + std::to_string(second), "", first_token, 404, "Ребёнок не найден"},
        {"history-foreign", "GET", "/api/history?child_id=" + std::to_string(stranger), "", parent, 404, "Ребёнок не найден"},
        {"history-no-child", "GET", "/api/history", "", parent, 422, "Выберите ребёнка"},
        {"history-limit-0", "GET", "/api/history?limit=0", "", first_token, 422, "limit: целое число от 1 до 100"},
        {"history-limit-101", "GET", "/api/history?limit=101", "", first_token, 422, "limit: целое число от 1 до 100"},
        {"history-limit-text", "GET", "/api/history?limit=ten", "", first_token, 422, "limit: целое число от 1 до 100"},
        {"history-before-text", "GET", "/api/history?before=x", "", first_token, 422, "before: номер записи"},
        {"export-child", "GET", "/api/family/export", "", first_token, 403, "Это может сделать только родитель"},
        {"delete-child", "POST", "/api/family/delete", R"({"password":"correct horse"})", first_token, 403,
         "Это может сделать только родитель"},
        {"delete-no-password", "POST", "/api/family/delete", "{}", parent, 422, "Введите свой пароль"},
        {"delete-wrong-password", "POST", "/api/family/delete", R"({"password":"wrong horse"})", parent, 401, "Неверный пароль"},
        {"changes-no-token", "GET", "/api/changes", "", QString(), 401, "Нужно войти заново"},
    };
    // Reads the change number of both families, each with its own parent's token. Comparing the
    // pair also catches a request from one family that altered something in the other.
    const auto counters = [&] {
        return std::pair{http->get("/api/changes", home.token).body.value("change").toInteger(),
                         http->get("/api/changes", away.token).body.value("change").toInteger()};
    };
    // Taken after SetUp() has made its changes and before the first case, so any later difference
    // comes from the cases themselves.
    const auto before = counters();
    // The rows share one set of records and can stand in any order, because none of them may
    // change anything. The checks inside are non-fatal, so a failing row does not keep the
    // following ones from running.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Wrapped in a string_view to compare the text; comparing two plain char pointers would
        // compare their addresses.
        const Reply reply = std::string_view(c.method) == "GET" ? http->get(c.path, c.token)
                                                                : http->post_raw(c.path, c.body, c.token);
        EXPECT_EQ(reply.status, c.status);
        // The expected messages are Cyrillic text in UTF-8 and have to be decoded as such before
        // they are compared.
        EXPECT_EQ(reply.detail(), QString::fromUtf8(c.detail));
    }
    EXPECT_EQ(counters(), before) << "no refusal changed anything";
    // A second look besides the change numbers: the first child still has 10 less 5 stars, so no
    // refund was made, and both orders are still listed for the parent.
    EXPECT_EQ(child_dashboard(first_token).value("school_balance").toInteger(), 5);
    EXPECT_EQ(parent_dashboard(home.token).value("redemptions").toArray().size(), 2);
}

// A parameterised suite runs only where it is instantiated, so each fixture needs its own line;
// with the two backends every test here runs twice.
INSTANTIATE_TEST_SUITE_P(Backends, ManageTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);
INSTANTIATE_TEST_SUITE_P(Backends, RefusalsTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
