// Racing requests on real worker threads: stars are never spent twice,
// keys never pair twice, a task is never credited twice.
#include "service_fixture.h"

#include <atomic>
#include <latch>
#include <thread>
#include <vector>

namespace service_test {
namespace {

using ConcurrencyTest = ServiceTest;

TEST_P(ConcurrencyTest, ConcurrentOrdersNeverOverspend)
{
    const Family family = create_family("Гонщиковы");
    const qint64 kid = add_child(family.token, "Гоша");
    // Both tokens belong to one child, so the requests below compete for the same balance from two
    // devices.
    const QString phone = pair_child(family.token, kid);
    const QString tablet = pair_child(family.token, kid);
    award(family.token, kid, 100);
    std::vector<qint64> rewards;
    for (int i = 0; i < 8; ++i)
        rewards.push_back(add_reward(family.token, QStringLiteral("Приз %1").arg(i), 30, "school"));

    // Sixteen requests cover eight rewards, each asked for twice: `i` and `i + 8` pick the same
    // reward and, being both odd or both even, the same device. Together they ask for 16 × 30 =
    // 480 stars out of 100.
    const std::vector<int> statuses = race(16, [&](int i) {
        const QString &device = i % 2 ? phone : tablet;
        return http->post("/api/rewards/" + std::to_string(rewards[static_cast<size_t>(i % 8)]) + "/redeem", {}, device)
            .status;
    });
    // Three orders take 90 stars and leave 10, too few for a fourth. The other 13 of the 16 must
    // be refused with 409, not fail in some other way.
    EXPECT_EQ(count_of(statuses, 201), 3) << "100 stars pay for three rewards of 30";
    EXPECT_EQ(count_of(statuses, 409), 13);

    const QJsonObject dash = child_dashboard(phone);
    EXPECT_EQ(dash.value("school_balance").toInteger(), 10);
    int requested = 0;
    // The comparison adds 1 or 0, so this counts the rewards shown as requested. It must agree
    // with the 201 answers and with the parent's list.
    for (const QJsonValue &reward : dash.value("rewards").toArray())
        requested += reward.toObject().value("status").toString() == "requested";
    EXPECT_EQ(requested, 3);
    EXPECT_EQ(parent_dashboard(family.token).value("redemptions").toArray().size(), 3);
}

TEST_P(ConcurrencyTest, SameRewardOrderedFromTwoDevicesAtOnceIsOrderedOnce)
{
    const Family family = create_family("Двойняшкины");
    const qint64 kid = add_child(family.token, "Даша");
    const QString phone = pair_child(family.token, kid);
    const QString tablet = pair_child(family.token, kid);
    // 1000 stars would pay for this reward ten times, so the balance cannot be what stops a second
    // order; only the rule of one open order can.
    award(family.token, kid, 1000);
    const qint64 reward = add_reward(family.token, "Велосипед", 100, "school");

    const std::vector<int> statuses = race(12, [&](int i) {
        return http->post("/api/rewards/" + std::to_string(reward) + "/redeem", {}, i % 2 ? phone : tablet).status;
    });
    EXPECT_EQ(count_of(statuses, 201), 1);
    EXPECT_EQ(child_dashboard(phone).value("school_balance").toInteger(), 900);
}

TEST_P(ConcurrencyTest, RacingApprovalsCreditOnceAndRacingPairingsPairOnce)
{
    const Family family = create_family("Быстровы");
    const qint64 kid = add_child(family.token, "Стас");
    const QString child = pair_child(family.token, kid);
    assign(family.token, kid, {"Быстрое дело"}, "daily", 25);
    const std::string task = std::to_string(task_id(child, "Быстрое дело"));
    // Submitted before the race, so all ten approvals meet a task that is waiting for them.
    ASSERT_EQ(http->post("/api/tasks/" + task + "/submit", {}, child).status, 200);

    const std::vector<int> approvals =
        race(10, [&](int) { return http->post("/api/tasks/" + task + "/approve", {}, family.token).status; });
    EXPECT_EQ(count_of(approvals, 200), 1);
    // One credit of 25; if each of the ten approvals had counted, the balance would be 250.
    EXPECT_EQ(child_dashboard(child).value("balance").toInteger(), 25);

    const QString key =
        http->post("/api/children/" + std::to_string(kid) + "/invite", {}, family.token).body.value("key").toString();
    const std::vector<int> pairings = race(10, [&](int) { return http->post("/api/pair", {{"key", key}}).status; });
    EXPECT_EQ(count_of(pairings, 201), 1);
    // Two devices: the one paired at the start and the single winner of the race for the key.
    EXPECT_EQ(find_by(parent_dashboard(family.token).value("children").toArray(), "id", kid).value("devices").toInteger(), 2);
}

TEST_P(ConcurrencyTest, TwoInstancesOnOneDatabaseActAsOneService)
{
    // A second instance behind the same load balancer: it migrates nothing
    // twice, accepts the first one's tokens and shares its balances.
    // The same database and settings as the first instance.
    service::FamilyServer second(settings());
    const service::StartResult started = second.start();
    ASSERT_TRUE(started.ok()) << started.error().detail.toStdString();
    const ServiceClient other(started.value());

    const Family family = create_family("Двухсерверные");
    const qint64 kid = add_child(family.token, "Рома");
    const QString child = pair_child(family.token, kid);
    EXPECT_EQ(other.get("/api/parent/dashboard", family.token).status, 200);
    award(family.token, kid, 50);
    std::vector<qint64> rewards;
    for (int i = 0; i < 4; ++i)
        rewards.push_back(add_reward(family.token, QStringLiteral("Приз %1").arg(i), 20, "school"));

    // Odd requests go to the second instance and even ones to the first. They ask for 8 × 20 = 160
    // stars out of 50, so a lock held within one process would not be enough.
    const std::vector<int> statuses = race(8, [&](int i) {
        const ServiceClient &via = i % 2 ? other : *http;
        return via.post("/api/rewards/" + std::to_string(rewards[static_cast<size_t>(i % 4)]) + "/redeem", {}, child).status;
    });
    EXPECT_EQ(count_of(statuses, 201), 2) << "50 stars pay for two rewards of 20, whichever instance takes the order";
    // Two orders cost 40 and leave 10, read here through the second instance.
    EXPECT_EQ(other.get("/api/child/dashboard", child).body.value("school_balance").toInteger(), 10);

    // Failed attempts counted by one instance hold at the other.
    for (int i = 0; i < 10; ++i)
        http->post("/api/login", {{"name", "Двухсерверные"}, {"parent_name", "мама"}, {"password", "wrong-password"}});
    // The password is right this time, so the 429 can only come from the ten failures that were
    // sent to the first instance.
    EXPECT_EQ(other.post("/api/login", {{"name", "Двухсерверные"}, {"parent_name", "мама"}, {"password", "correct horse"}}).status,
              429);
    second.stop();
}

TEST_P(ConcurrencyTest, SignInsAtOnceWhileAnotherFamilyWritesAllSucceed)
{
    // Each parent comes from an address of its own (behind a proxy), so
    // only the database, not the attempt limits, is under test here.
    behind_proxy = true;
    // The flag has to be set before the restart for the new server to start with it, and the
    // families are created afterwards on that server.
    ASSERT_NO_FATAL_FAILURE(restart());
    create_family("Входящие", "мама", "sign-in-password");
    const Family writers = create_family("Пишущие");
    const qint64 kid = add_child(writers.token, "Вова");
    // Half the writers go through a second instance on the same database,
    // so writers also meet across processes' turns, at the database's lock.
    service::FamilyServer second(settings());
    const service::StartResult started = second.start();
    ASSERT_TRUE(started.ok()) << started.error().detail.toStdString();
    const ServiceClient other(started.value());

    // The writers run until this is cleared, so the sign-ins always have writes going on beside
    // them. The counters are atomic because four threads update them.
    std::atomic<bool> signing{true};
    std::atomic<int> writes{0};
    std::atomic<int> write_faults{0};
    std::vector<std::thread> writer_threads;
    // Nothing between here and the joins may return early, for instance through an ASSERT:
    // destroying a thread that is still joinable ends the whole program.
    for (int w = 0; w < 4; ++w) {
        // `w` is captured by value because the loop changes it while earlier threads are still
        // running; the rest is shared by reference and outlives the threads.
        writer_threads.emplace_back([&, w] {
            const ServiceClient &via = w % 2 ? other : *http;
            while (signing.load()) {
                const int status =
                    via.post("/api/school-awards", {{"child_id", kid}, {"description", "x"}, {"points", 1}}, writers.token)
                        .status;
                // Counts every finished request, refused ones included, so it equals the stars
                // awarded only while `write_faults` stays 0.
                writes.fetch_add(1);
                if (status != 201)
                    write_faults.fetch_add(1);
            }
        });
    }
    // Each of the 32 sign-ins gets its own last address part, 1 to 32, so none of them shares an
    // attempt limit with another.
    const std::vector<int> statuses = race(32, [&](int i) {
        return http
            ->post_via_proxy("203.0.113." + std::to_string(i + 1), "/api/login",
                             {{"name", "Входящие"}, {"parent_name", "мама"}, {"password", "sign-in-password"}})
            .status;
    });
    // Cleared before the joins; in the other order the writers would never leave their loop.
    signing = false;
    for (std::thread &thread : writer_threads)
        thread.join();

    EXPECT_EQ(count_of(statuses, 200), 32) << "no sign-in refused while another family writes";
    EXPECT_EQ(write_faults.load(), 0);
    // A writer checks the flag before its first request, so without this line the test could pass
    // with no write made at all.
    EXPECT_GT(writes.load(), 0);
    // Every award is worth one star, so the balance must equal the number of writes: none lost and
    // none counted twice across the two instances.
    EXPECT_EQ(child_dashboard(pair_child(writers.token, kid)).value("school_balance").toInteger(), writes.load());
}

INSTANTIATE_TEST_SUITE_P(Backends, ConcurrencyTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
