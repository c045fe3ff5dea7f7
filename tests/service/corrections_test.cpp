// Kinder corrections and fewer taps: a child takes back a submission or an
// order, a parent declines an order or returns a task with a reason, and
// approves many tasks at once; racing requests credit and refund once.
#include "service_fixture.h"

namespace service_test {
namespace {

// Drives the service over HTTP as one parent and one child, and checks that every star moves once
// when a task or an order is taken back. SetUp leaves a family, a child and the child's own token;
// the tests then post as the child with that token or as the parent with family.token. What a
// request answered is often read again through a dashboard, so the stored state is judged and not
// only the reply. The last two tests send competing requests and compare the number of winners
// with the stars.
class CorrectionsTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // A skip or a fatal failure in the base SetUp only returns from that function, so it has
        // to be asked for here before any request is sent.
        if (IsSkipped() || HasFatalFailure())
            return;
        family = create_family("Поправкины");
        kid = add_child(family.token, "Миша");
        child = pair_child(family.token, kid);
    }

    // The verb brings its own slash: id 7 with "/submit" gives /api/tasks/7/submit.
    std::string task_path(qint64 id, const char *verb) { return "/api/tasks/" + std::to_string(id) + verb; }
    std::string order_path(qint64 id, const char *verb) { return "/api/redemptions/" + std::to_string(id) + verb; }

    // Checks with EXPECT because ASSERT cannot be used in a function that returns a value. A
    // refused order is therefore reported, and the caller goes on with id 0 if the reply holds
    // none.
    qint64 order(qint64 reward)
    {
        const Reply reply = http->post("/api/rewards/" + std::to_string(reward) + "/redeem", {}, child);
        EXPECT_EQ(reply.status, 201) << reply.detail().toStdString();
        return reply.body.value("id").toInteger();
    }

    // Asks the service each time, so it shows what the child can still spend: the cost of an open
    // order is already gone from it.
    qint64 school_balance() { return child_dashboard(child).value("school_balance").toInteger(); }

    Family family;
    qint64 kid = 0;
    QString child;
};

TEST_P(CorrectionsTest, ChildWithdrawsASubmissionUntilAParentActs)
{
    assign(family.token, kid, {"Уроки"}, "daily", 8);
    const qint64 task = task_id(child, "Уроки");
    ASSERT_EQ(http->post(task_path(task, "/submit"), {}, child).status, 200);
    const Reply withdrawn = http->post(task_path(task, "/withdraw"), {}, child);
    ASSERT_EQ(withdrawn.status, 200);
    EXPECT_EQ(withdrawn.body.value("status").toString(), "available");
    EXPECT_EQ(find_by(child_dashboard(child).value("tasks").toArray(), "id", task).value("status").toString(), "available");

    // Submitting again must work, which shows that the withdrawal put the task back into its
    // normal round.
    ASSERT_EQ(http->post(task_path(task, "/submit"), {}, child).status, 200);
    ASSERT_EQ(http->post(task_path(task, "/approve"), {}, family.token).status, 200);
    const Reply late = http->post(task_path(task, "/withdraw"), {}, child);
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.detail(), "Это дело уже одобрено");
    // The refused withdrawal leaves the 8 stars of the one approval in place.
    EXPECT_EQ(child_dashboard(child).value("balance").toInteger(), 8);
}

TEST_P(CorrectionsTest, ReturnedTaskShowsItsReason)
{
    assign(family.token, kid, {"Комната"}, "daily", 6);
    const qint64 task = task_id(child, "Комната");
    ASSERT_EQ(http->post(task_path(task, "/submit"), {}, child).status, 200);
    // The spaces around the reason are there to be trimmed; the dashboard must show the text
    // without them.
    const Reply back = http->post(task_path(task, "/request-changes"), {{"reason", " Под кроватью носки "}}, family.token);
    ASSERT_EQ(back.status, 200);
    EXPECT_EQ(back.body.value("status").toString(), "available");
    const QJsonObject shown = find_by(child_dashboard(child).value("tasks").toArray(), "id", task);
    EXPECT_EQ(shown.value("status").toString(), "available");
    EXPECT_EQ(shown.value("reason").toString(), "Под кроватью носки");
    // Without a reason, as today's client sends it.
    ASSERT_EQ(http->post(task_path(task, "/submit"), {}, child).status, 200);
    ASSERT_EQ(http->post(task_path(task, "/request-changes"), {}, family.token).status, 200);
    // The key has to be absent, not empty, and the reason of the first return must not outlive the
    // second one.
    EXPECT_FALSE(find_by(child_dashboard(child).value("tasks").toArray(), "id", task).contains("reason"));
}

TEST_P(CorrectionsTest, CancelledAndDeclinedOrdersGiveTheirCostBack)
{
    award(family.token, kid, 50);
    const qint64 zoo = add_reward(family.token, "Зоопарк", 30, "school");
    // The stars leave the balance when the order is made: 50 - 30 = 20. Cancelling brings them
    // back to 50.
    const qint64 first = order(zoo);
    EXPECT_EQ(school_balance(), 20);
    const Reply cancelled = http->post(order_path(first, "/cancel"), {}, child);
    ASSERT_EQ(cancelled.status, 200);
    EXPECT_EQ(cancelled.body.value("status").toString(), "cancelled");
    EXPECT_EQ(school_balance(), 50);
    // This repeated cancel must not refund again. If it did, the balance would be 80 here and 80
    // again after the next order is declined, where 50 is expected.
    EXPECT_EQ(http->post(order_path(first, "/cancel"), {}, child).detail(), "Этот заказ уже отменён");
    EXPECT_TRUE(parent_dashboard(family.token).value("redemptions").toArray().isEmpty());

    // The same reward can be ordered anew because a cancelled order no longer counts as open.
    const qint64 second = order(zoo);
    const Reply declined = http->post(order_path(second, "/decline"), {{"reason", "Зоопарк закрыт"}}, family.token);
    ASSERT_EQ(declined.status, 200);
    EXPECT_EQ(declined.body.value("status").toString(), "declined");
    EXPECT_EQ(school_balance(), 50);
    EXPECT_EQ(http->post(order_path(second, "/deliver"), {}, family.token).status, 409);

    // Delivery is final: neither side can undo it, and the balance stays at 50 - 30 = 20 after
    // both refusals.
    const qint64 third = order(zoo);
    ASSERT_EQ(http->post(order_path(third, "/deliver"), {}, family.token).status, 200);
    const Reply handed = http->post(order_path(third, "/cancel"), {}, child);
    EXPECT_EQ(handed.status, 409);
    EXPECT_EQ(handed.detail(), "Эта награда уже выдана");
    EXPECT_EQ(http->post(order_path(third, "/decline"), {}, family.token).status, 409);
    EXPECT_EQ(school_balance(), 20);
}

TEST_P(CorrectionsTest, BulkApprovalJudgesEachIdOnItsOwn)
{
    assign(family.token, kid, {"А", "Б", "В", "Г"}, "daily", 10);
    const qint64 a = task_id(child, "А"), b = task_id(child, "Б"), c = task_id(child, "В"), d = task_id(child, "Г");
    // The fourth task stays unsubmitted, so that it can be the conflict in the bulk request.
    for (qint64 id : {a, b, c})
        ASSERT_EQ(http->post(task_path(id, "/submit"), {}, child).status, 200);
    const Reply other = http->post("/api/families", {{"name", "Соседи"}, {"parent_name", "папа"}, {"password", "neighbours-pw"}});
    const qint64 foreign_kid = http->post("/api/children", {{"name", "Сосед"}}, other.body.value("token").toString())
                                   .body.value("id")
                                   .toInteger();
    ASSERT_GT(foreign_kid, 0);

    // Entries are judged in the order sent, one result for each, repeats included. The second a
    // conflicts because the first has just approved it, and c is still approved after three
    // entries that failed. The request as a whole answers 200 even so.
    const Reply bulk = http->post("/api/tasks/approve", {{"ids", QJsonArray{a, b, d, 777777, a, c}}}, family.token);
    ASSERT_EQ(bulk.status, 200) << bulk.detail().toStdString();
    const QJsonArray results = bulk.body.value("results").toArray();
    ASSERT_EQ(results.size(), 6);
    const char *expected[] = {"approved", "approved", "conflict", "not_found", "conflict", "approved"};
    for (int i = 0; i < 6; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(results[i].toObject().value("status").toString(), expected[i]);
        // An entry has a detail exactly when it was not approved. The string_view makes this a
        // comparison of text and not of pointers.
        EXPECT_EQ(results[i].toObject().value("detail").isUndefined(), std::string_view(expected[i]) == "approved");
    }
    EXPECT_EQ(results[2].toObject().value("detail").toString(), "Это дело не ждёт проверки");
    // Three approvals of 10 stars; crediting the repeated a would give 40.
    EXPECT_EQ(child_dashboard(child).value("balance").toInteger(), 30);
}

TEST_P(CorrectionsTest, RacingBulkAndSingleApprovalsCreditEachTaskOnce)
{
    QStringList titles;
    for (int i = 0; i < 6; ++i)
        titles << QStringLiteral("Гонка %1").arg(i);
    assign(family.token, kid, titles, "daily", 10);
    QJsonArray ids;
    for (const QString &title : titles) {
        const qint64 id = task_id(child, title);
        ASSERT_EQ(http->post(task_path(id, "/submit"), {}, child).status, 200);
        ids.append(id);
    }
    std::atomic<int> approved{0};
    // Even racers approve all six tasks in bulk. Odd ones take a single task: i = 1, 3, 5, 7, 9,
    // 11 gives (i / 2) % 6 = 0 to 5. Each task is thus wanted by six bulk requests and one single
    // request.
    race(12, [&](int i) {
        if (i % 2 == 0) {
            const Reply bulk = http->post("/api/tasks/approve", {{"ids", ids}}, family.token);
            for (const QJsonValue &result : bulk.body.value("results").toArray())
                approved += result.toObject().value("status").toString() == "approved";
            return bulk.status;
        }
        const Reply single = http->post(task_path(ids[(i / 2) % ids.size()].toInteger(), "/approve"), {}, family.token);
        approved += single.status == 200;
        return single.status;
    });
    EXPECT_EQ(approved.load(), 6) << "each task approved by exactly one request";
    // Six tasks of 10 stars. The count above would miss a task credited twice under one success;
    // this sum would miss two successes reported for one credit.
    EXPECT_EQ(child_dashboard(child).value("balance").toInteger(), 60);
}

TEST_P(CorrectionsTest, RacingCancelAndDeliveryDecideOnce)
{
    award(family.token, kid, 1000);
    std::vector<qint64> rewards;
    for (int i = 0; i < 5; ++i)
        rewards.push_back(add_reward(family.token, QStringLiteral("Приз %1").arg(i), 100, "school"));
    for (qint64 reward : rewards) {
        const qint64 id = order(reward);
        // Three deliveries by the parent meet three cancels by the child. Only the first to get
        // through succeeds; the other five conflict, even those that asked for the same outcome.
        const std::vector<int> statuses = race(6, [&](int i) {
            return http->post(order_path(id, i % 2 ? "/cancel" : "/deliver"), {}, i % 2 ? child : family.token).status;
        });
        EXPECT_EQ(count_of(statuses, 200), 1);
        EXPECT_EQ(count_of(statuses, 409), 5);
    }
    // Whatever won each race, the stars add up: 1000 minus what was handed out.
    int delivered = 0;
    // The winner of a round is not known ahead, so deliveries are counted from the history. With 2
    // of the 5 delivered, the balance must be 1000 - 200 = 800.
    const QJsonArray entries = http->get("/api/history?limit=100", child).body.value("entries").toArray();
    for (const QJsonValue &entry : entries)
        delivered += entry.toObject().value("kind").toString() == "delivered";
    EXPECT_EQ(school_balance(), 1000 - 100 * delivered);

    // A withdrawal racing an approval: the task is either credited or back.
    assign(family.token, kid, {"Спор"}, "daily", 10);
    const qint64 task = task_id(child, "Спор");
    ASSERT_EQ(http->post(task_path(task, "/submit"), {}, child).status, 200);
    const std::vector<int> statuses = race(6, [&](int i) {
        return http->post(task_path(task, i % 2 ? "/withdraw" : "/approve"), {}, i % 2 ? child : family.token).status;
    });
    EXPECT_EQ(count_of(statuses, 200), 1);
    const QString status = find_by(child_dashboard(child).value("tasks").toArray(), "id", task).value("status").toString();
    // Chore stars are kept apart from the 1000 school stars, so this balance is exactly 10 or 0,
    // in step with the status.
    EXPECT_EQ(child_dashboard(child).value("balance").toInteger(), status == "approved" ? 10 : 0);
}

// Runs each test once per database, since SQLite and PostgreSQL lock differently and a race won on
// one proves little about the other.
INSTANTIATE_TEST_SUITE_P(Backends, CorrectionsTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
