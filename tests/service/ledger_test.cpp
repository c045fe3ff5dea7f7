// The ledger: every balance change and the events around it are rows of
// the child's history, paged newest first, and each balance equals the sum
// of its rows whatever happened.
#include "service_fixture.h"

#include <QRandomGenerator>
#include <QSet>

namespace service_test {
namespace {

using LedgerTest = ServiceTest;

// Every entry of a child's history, newest first, read page by page.
QJsonArray whole_history(const ServiceClient &http, const QString &token, qint64 child_id, int page)
{
    QJsonArray all;
    // Zero stands for "no cursor yet": the first request leaves `before` out and so starts at the
    // newest entry.
    qint64 before = 0;
    for (;;) {
        std::string path = "/api/history?child_id=" + std::to_string(child_id) + "&limit=" + std::to_string(page);
        if (before > 0)
            path += "&before=" + std::to_string(before);
        const Reply reply = http.get(path, token);
        EXPECT_EQ(reply.status, 200) << reply.detail().toStdString();
        const QJsonArray entries = reply.body.value("entries").toArray();
        for (const QJsonValue &entry : entries)
            all.append(entry);
        // An empty page ends the loop even if `more` is still true; without a last entry there is
        // no id to go on from, and the same page would be asked for again.
        if (!reply.body.value("more").toBool() || entries.isEmpty())
            return all;
        // The last entry of a page is its oldest. The next page starts below its id, without
        // repeating it: seven entries in pages of two come as 2, 2, 2 and 1.
        before = entries.last().toObject().value("id").toInteger();
    }
}

// Sum of the ledger's amounts per domain, and whether every balance_after
// equals the running sum (checked oldest first).
struct Sums {
    qint64 chores = 0;
    qint64 school = 0;
    bool running_sums_hold = true;
};

Sums sums_of(const QJsonArray &newest_first)
{
    Sums sums;
    // Runs backwards because the input is newest first and a running sum has to start at the
    // oldest. The index is signed, so `i >= 0` can end the loop, also for an empty history.
    for (qsizetype i = newest_first.size() - 1; i >= 0; --i) {
        const QJsonObject entry = newest_first[i].toObject();
        // A reference picks the total this entry belongs to, so the two domains add up separately.
        // Any domain other than "school" counts as chores.
        qint64 &sum = entry.value("domain").toString() == "school" ? sums.school : sums.chores;
        sum += entry.value("amount").toInteger();
        // The amount is added first because balance_after includes its own entry: +12, -10, +10
        // must show 12, 2, 12. One mismatch keeps the flag false for good, whatever follows.
        sums.running_sums_hold = sums.running_sums_hold && entry.value("balance_after").toInteger() == sum;
    }
    return sums;
}

TEST_P(LedgerTest, HistoryTellsWhereStarsCameFromAndWent)
{
    const Family family = create_family("Учётовы", "мама");
    const qint64 kid = add_child(family.token, "Гриша");
    const QString child = pair_child(family.token, kid);
    assign(family.token, kid, {"Мусор"}, "daily", 12);
    const std::string task = std::to_string(task_id(child, "Мусор"));
    ASSERT_EQ(http->post("/api/tasks/" + task + "/submit", {}, child).status, 200);
    ASSERT_EQ(http->post("/api/tasks/" + task + "/request-changes", {{"reason", "Пакет порвался"}}, family.token).status, 200);
    ASSERT_EQ(http->post("/api/tasks/" + task + "/submit", {}, child).status, 200);
    // Puts a minute between the return and the approval, which the comparison of times further
    // down relies on.
    clock->advance(60);
    ASSERT_EQ(http->post("/api/tasks/" + task + "/approve", {}, family.token).status, 200);
    ASSERT_EQ(http->post("/api/school-awards", {{"child_id", kid}, {"description", "Пятёрка"}, {"points", 4}}, family.token).status,
              201);
    // At a price of 10 the 12 stars pay for one toy at a time; the second order is possible only
    // because declining the first gives its stars back.
    const qint64 toy = add_reward(family.token, "Игрушка", 10, "chores");
    const qint64 first = http->post("/api/rewards/" + std::to_string(toy) + "/redeem", {}, child).body.value("id").toInteger();
    ASSERT_EQ(http->post("/api/redemptions/" + std::to_string(first) + "/decline", {{"reason", "Не сегодня"}}, family.token).status,
              200);
    const qint64 second = http->post("/api/rewards/" + std::to_string(toy) + "/redeem", {}, child).body.value("id").toInteger();
    ASSERT_EQ(http->post("/api/redemptions/" + std::to_string(second) + "/deliver", {}, family.token).status, 200);

    const QJsonArray entries = http->get("/api/history", child).body.value("entries").toArray();
    // Newest first, so it reads from the bottom up. Submitting leaves no row of its own. An order
    // takes the stars at once (12 - 10 = 2), hence delivery has amount 0. The school award shows
    // 4, not 16, because each domain has its own balance. `parent` is null where the child acted.
    const struct {
        const char *kind, *title;
        qint64 amount;
        const char *domain;
        const char *parent;
        qint64 balance_after;
        const char *reason;
    } expected[] = {
        {"delivered", "Игрушка", 0, "chores", "мама", 2, nullptr},
        {"ordered", "Игрушка", -10, "chores", nullptr, 2, nullptr},
        {"refunded", "Игрушка", 10, "chores", "мама", 12, "Не сегодня"},
        {"ordered", "Игрушка", -10, "chores", nullptr, 2, nullptr},
        {"school_award", "Пятёрка", 4, "school", "мама", 4, nullptr},
        {"approved", "Мусор", 12, "chores", "мама", 12, nullptr},
        {"returned", "Мусор", 0, "chores", "мама", 0, "Пакет порвался"},
    };
    // Has to stop the test on a mismatch, because the loop indexes `entries` by the length of
    // `expected`.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const QJsonObject entry = entries[static_cast<qsizetype>(i)].toObject();
        const auto &e = expected[i];
        EXPECT_EQ(entry.value("kind").toString(), e.kind);
        EXPECT_EQ(entry.value("title").toString(), QString::fromUtf8(e.title));
        EXPECT_EQ(entry.value("amount").toInteger(), e.amount);
        EXPECT_EQ(entry.value("domain").toString(), e.domain);
        // A missing key would give an undefined QJsonValue, which does not equal the null one
        // built here. The field must therefore be present and null; the same goes for `reason`.
        EXPECT_EQ(entry.value("parent_name"), e.parent ? QJsonValue(QString::fromUtf8(e.parent)) : QJsonValue());
        EXPECT_EQ(entry.value("balance_after").toInteger(), e.balance_after);
        EXPECT_EQ(entry.value("reason"), e.reason ? QJsonValue(QString::fromUtf8(e.reason)) : QJsonValue());
        EXPECT_GE(entry.value("at").toInteger(), START_TIME);
    }
    // Entry 6, the return, was made before the clock moved; entry 0, the delivery, after it.
    EXPECT_GT(entries[0].toObject().value("at").toInteger(), entries[6].toObject().value("at").toInteger());

    // Pages of two, newest first, meet the whole list exactly.
    const QJsonArray paged = whole_history(*http, family.token, kid, 2);
    EXPECT_EQ(paged, entries);
    // Below entries[3] exactly three rows remain, so the page is full and still the last. A server
    // that took a full page as a sign of more would fail here.
    const Reply last_page = http->get("/api/history?limit=3&before=" + std::to_string(entries[3].toObject().value("id").toInteger()),
                                      child);
    EXPECT_EQ(last_page.body.value("entries").toArray().size(), 3);
    EXPECT_FALSE(last_page.body.value("more").toBool());
    // Six of seven entries leave one over, the smallest case in which `more` has to be true.
    EXPECT_TRUE(http->get("/api/history?limit=6", child).body.value("more").toBool());
}

TEST_P(LedgerTest, BalancesEqualTheirLedgerAfterRandomOperations)
{
    const Family family = create_family("Случайные");
    const qint64 kids[] = {add_child(family.token, "Один"), add_child(family.token, "Два")};
    const QString tokens[] = {pair_child(family.token, kids[0]), pair_child(family.token, kids[1])};
    QStringList titles;
    for (int i = 0; i < 6; ++i)
        titles << QStringLiteral("Дело %1").arg(i);
    for (qint64 kid : kids)
        assign(family.token, kid, titles, "daily", 7);
    // Prices are 3, 7, 11 and 15, alternating between chores and school, so both balances are
    // spent from and some orders come too early to be paid for.
    std::vector<qint64> rewards;
    for (int i = 0; i < 4; ++i)
        rewards.push_back(add_reward(family.token, QStringLiteral("Приз %1").arg(i), 3 + i * 4, i % 2 ? "school" : "chores"));

    // A fixed seed gives the same sequence of draws on every run, so a failure can be repeated.
    // Adding, removing or reordering a draw changes all the operations after it.
    QRandomGenerator random(20261230);
    for (int step = 0; step < 160; ++step) {
        const int which = static_cast<int>(random.bounded(2));
        const QString &token = tokens[which];
        const QJsonObject dash = child_dashboard(token);
        const QJsonArray tasks = dash.value("tasks").toArray();
        // These are the orders of the whole family, so the one picked may belong to the other
        // child.
        const QJsonArray orders = parent_dashboard(family.token).value("redemptions").toArray();
        // Without a task, id 0 is sent instead of skipping the step, so the request is still made
        // and its answer is part of the mix.
        const std::string task = tasks.isEmpty()
            ? "0"
            : std::to_string(tasks[static_cast<qsizetype>(random.bounded(static_cast<int>(tasks.size())))].toObject().value("id").toInteger());
        const std::string order = orders.isEmpty()
            ? "0"
            : std::to_string(orders[static_cast<qsizetype>(random.bounded(static_cast<int>(orders.size())))].toObject().value("id").toInteger());
        // Refusals (409 and the like) are part of the mix: they must leave
        // no row behind either.
        switch (random.bounded(9)) {
        case 0:
        case 1:
            http->post("/api/tasks/" + task + "/submit", {}, token);
            break;
        case 2:
            http->post("/api/tasks/" + task + "/approve", {}, family.token);
            break;
        case 3:
            // The same id is given twice on purpose: a repeated task in one batch must not bring
            // balance and ledger apart.
            http->post("/api/tasks/approve", {{"ids", QJsonArray{qint64(std::stoll(task)), qint64(std::stoll(task))}}}, family.token);
            break;
        case 4:
            http->post("/api/tasks/" + task + "/request-changes", {{"reason", "ещё раз"}}, family.token);
            break;
        case 5:
            http->post("/api/school-awards", {{"child_id", kids[which]}, {"description", ""}, {"points", 1 + int(random.bounded(9))}},
                       family.token);
            break;
        case 6:
            http->post("/api/rewards/" + std::to_string(rewards[random.bounded(4)]) + "/redeem", {}, token);
            break;
        case 7: {
            const char *verbs[] = {"/deliver", "/decline", "/cancel"};
            const int verb = static_cast<int>(random.bounded(3));
            // Delivering and declining are done with the parent's token, cancelling with the
            // child's.
            http->post("/api/redemptions/" + order + verbs[verb], {}, verb == 2 ? token : family.token);
            break;
        }
        case 8:
            // About one step in ninety moves the clock a whole day on, so the daily tasks also
            // meet a change of date.
            if (random.bounded(10) == 0)
                clock->advance(24 * 3600);
            break;
        }
    }

    // Collected over both children, since neither history alone has to contain every kind.
    QSet<QString> kinds;
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const QJsonObject dash = child_dashboard(tokens[i]);
        const QJsonArray history = whole_history(*http, family.token, kids[i], 100);
        for (const QJsonValue &entry : history)
            kinds.insert(entry.toObject().value("kind").toString());
        const Sums sums = sums_of(history);
        // The dashboard's balance and the sum of the rows come from different requests, so a
        // change made to one without the other shows up here.
        EXPECT_EQ(sums.chores, dash.value("balance").toInteger());
        EXPECT_EQ(sums.school, dash.value("school_balance").toInteger());
        EXPECT_TRUE(sums.running_sums_hold);
    }
    // The six are those of the test above: delivered, ordered, refunded, school_award, approved
    // and returned. This guards the test itself: a new seed or fewer steps could leave a kind out
    // and quietly weaken the checks.
    EXPECT_EQ(kinds.size(), 6) << "the mix reached every kind of entry";
}

INSTANTIATE_TEST_SUITE_P(Backends, LedgerTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
