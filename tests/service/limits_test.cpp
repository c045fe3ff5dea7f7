// Attempt limits: each party (an address, an IPv6 /64) spends only its own
// budget, so attackers slow themselves down and nobody else. Time moves
// only by the test's clock; clients are told apart as behind a proxy.
#include "service_fixture.h"

#include "service/throttle.h"

#include <functional>
#include <latch>
#include <thread>
#include <vector>

namespace service_test {
namespace {

// Runs once per backend. The base fixture brings up the service and the test clock; this class
// switches on proxy mode and adds requests that carry a client address of the test's choosing.
class LimitsTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // A skip or fatal failure inside the base SetUp() only returns from that function, so it
        // has to be looked for here before the fixture is used further.
        if (IsSkipped() || HasFatalFailure())
            return;
        // Set before restart(), so that the flag is already in place when the service comes up
        // again.
        behind_proxy = true;
        ASSERT_NO_FATAL_FAILURE(restart());
    }

    // The address is the forwarded-for text, so it may also be a comma-separated list. The parent
    // name is fixed: a family must be created with the parent "мама" for the right password to
    // give 200.
    Reply login_from(const std::string &address, const QString &family, const QString &password)
    {
        return http->post_via_proxy(address, "/api/login", {{"name", family}, {"parent_name", "мама"}, {"password", password}});
    }

    Reply pair_from(const std::string &address, const QString &key)
    {
        return http->post_via_proxy(address, "/api/pair", {{"key", key}});
    }

    // Asks for the invite with a plain post and the parent's token, not through a forwarded
    // address. A reply without a key gives an empty string.
    QString child_key(const Family &family, qint64 child)
    {
        return http->post("/api/children/" + std::to_string(child) + "/invite", {}, family.token).body.value("key").toString();
    }

    // Lets every bucket go quiet, so the next case starts from nothing.
    void quiet() { clock->advance(service::THROTTLE_MAX_DELAY_SECONDS + service::THROTTLE_WINDOW_SECONDS); }
};

// Runs `count` calls at once (on `threads` threads) and returns their statuses.
std::vector<int> at_once(int count, const std::function<int(int)> &request, int threads = 0)
{
    // Zero means one thread per call: 100 calls race on 100 threads.
    if (threads == 0)
        threads = count;
    // Sized in full before any thread starts. Each thread writes only its own elements and the
    // vector never grows, so no lock is needed.
    std::vector<int> statuses(static_cast<size_t>(count));
    // Holds every thread until the last one has started; otherwise the early ones could finish
    // their requests before the others begin, and nothing would race.
    std::latch start(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // captured by reference, which holds because all threads are joined before the function
        // returns.
        pool.emplace_back([&, t] {
            start.arrive_and_wait();
            // Strides share out the indices without overlap: with 8 threads, thread 3 takes 3, 11,
            // 19 and so on.
            for (int i = t; i < count; i += threads)
                statuses[static_cast<size_t>(i)] = request(i);
        });
    }
    for (std::thread &thread : pool)
        thread.join();
    return statuses;
}

int count_of(const std::vector<int> &statuses, int status)
{
    return static_cast<int>(std::count(statuses.begin(), statuses.end(), status));
}

TEST_P(LimitsTest, ConcurrentGuessesFromOneAddressGetNoMoreChecksThanTheLimit)
{
    create_family("Осаждённые", "мама", "besieged-password");
    const std::vector<int> logins =
        at_once(100, [&](int) { return login_from("198.51.100.1", "Осаждённые", "wrong-password").status; });
    // On a loaded machine a guess may also meet the database busy past its
    // bounded wait (503): it is then neither checked nor counted.
    const int busy = count_of(logins, 503);
    // The lower bound gives way by the number of busy replies: with 4 of them, anything from 6 to
    // 10 checked guesses passes. The sum of 100 then rules out any other status.
    EXPECT_LE(count_of(logins, 401), 10) << "ten guesses per address and family are checked, however they race";
    EXPECT_GE(count_of(logins, 401), 10 - busy);
    EXPECT_EQ(count_of(logins, 401) + count_of(logins, 429) + busy, 100);

    // Each call sends a different key, "GUESS00042" for 42, so the limit has to come from the
    // address and not from a repeated key. The address is also not the one that spent its login
    // budget above.
    const std::vector<int> pairings = at_once(100, [&](int i) {
        return pair_from("198.51.100.2", QStringLiteral("GUESS%1").arg(i, 5, 10, QLatin1Char('0'))).status;
    });
    const int pairings_busy = count_of(pairings, 503);
    EXPECT_LE(count_of(pairings, 401), 20) << "twenty keys per address are checked";
    EXPECT_GE(count_of(pairings, 401), 20 - pairings_busy);
    EXPECT_EQ(count_of(pairings, 401) + count_of(pairings, 429) + pairings_busy, 100);
}

// Follows one address through ten failures, three doubling waits and a fresh start, all by exact
// seconds of the test clock.
TEST_P(LimitsTest, OverTheBudgetEachFurtherAttemptWaitsTwiceAsLong)
{
    create_family("Терпеливые", "мама", "patient-password");
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(login_from("198.51.100.3", "Терпеливые", "wrong-password").status, 401) << i;
    // In each round the check at the end of the wait fails too, and that failure starts the next,
    // doubled wait. The two refused attempts before it do not lengthen the current one: in the
    // first round the guess is still checked at second 60.
    for (const int delay : {60, 120, 240}) {
        SCOPED_TRACE(delay);
        // The right password is sent on purpose: during a wait it is refused like any other, and
        // the reply does not tell that it was right.
        const Reply refused = login_from("198.51.100.3", "Терпеливые", "patient-password");
        EXPECT_EQ(refused.status, 429);
        EXPECT_EQ(refused.retry_after, delay);
        clock->advance(delay - 1);
        EXPECT_EQ(login_from("198.51.100.3", "Терпеливые", "wrong-password").status, 429) << "a second early";
        clock->advance(1);
        EXPECT_EQ(login_from("198.51.100.3", "Терпеливые", "wrong-password").status, 401) << "checked once the wait is over";
    }
    // Ten quiet minutes after the wait start the budget afresh.
    clock->advance(480 + service::THROTTLE_WINDOW_SECONDS);
    // If this success were counted, it and the nine failures below would make ten, and the last
    // login would get 429 instead of 200.
    EXPECT_EQ(login_from("198.51.100.3", "Терпеливые", "patient-password").status, 200);
    for (int i = 0; i < 9; ++i)
        ASSERT_EQ(login_from("198.51.100.3", "Терпеливые", "wrong-password").status, 401) << i;
    EXPECT_EQ(login_from("198.51.100.3", "Терпеливые", "patient-password").status, 200)
        << "a right password does not use up the budget";
}

TEST_P(LimitsTest, NoPartyCanLockOutAFamilyOrThePairingOfOthers)
{
    const Family family = create_family("Защищённые", "мама", "protected-password");
    const qint64 child = add_child(family.token, "Лиза");
    // Each shape pairs a flood of requests with one honest request sent right after it, with the
    // clock standing still, so the honest one meets the limits at their tightest.
    const struct {
        const char *name;
        // Makes the attack and checks that the attacker itself was held up.
        std::function<void()> attack;
        // The family's own request from an address of its own, and what it gets.
        std::function<int()> victim;
        int expected;
    } shapes[] = {
        {"ten-addresses-against-one-family",
         [&] {
             // Eleven tries per address, one more than the full budget, so the last is refused
             // either way. Three addresses with ten failures each make the thirty; the fourth
             // address is the first to get only three.
             for (int a = 1; a <= 10; ++a) {
                 const std::string address = "192.0.2." + std::to_string(a);
                 std::vector<int> statuses;
                 for (int i = 0; i < 11; ++i)
                     statuses.push_back(login_from(address, "Защищённые", "wrong-password").status);
                 // Thirty failures put the family under attack: from then
                 // on each address gets three guesses at it, not ten.
                 EXPECT_EQ(count_of(statuses, 401), a <= 3 ? 10 : 3) << a;
                 EXPECT_EQ(statuses.back(), 429);
             }
         },
         [&] { return login_from("203.0.113.77", "Защищённые", "protected-password").status; }, 200},
        {"one-client-forging-forwarded-for",
         [&] {
             // The proxy appends the real peer; whatever came before is the
             // client's own text.
             std::vector<int> statuses;
             // The first part of the list changes with each request and the last part stays the
             // same. Were the first part counted, more than ten guesses would get through.
             for (int i = 0; i < 40; ++i)
                 statuses.push_back(
                     login_from("10.9.8." + std::to_string(i) + ", 192.0.2.200", "Защищённые", "wrong-password").status);
             EXPECT_EQ(count_of(statuses, 401), 10) << "all of it counted as the one real address";
         },
         [&] { return login_from("203.0.113.78", "Защищённые", "protected-password").status; }, 200},
        {"addresses-of-one-ipv6-64",
         [&] {
             std::vector<int> statuses;
             // The decimal number lands in the last group of the address, so 40 different
             // addresses share one /64. The family's own request comes from 2001:db8:1:3, which
             // differs in the fourth group and is another party.
             for (int i = 1; i <= 40; ++i)
                 statuses.push_back(login_from("2001:db8:1:2::" + std::to_string(i), "Защищённые", "wrong-password").status);
             EXPECT_EQ(count_of(statuses, 401), 10) << "a /64 is one party";
         },
         [&] { return login_from("2001:db8:1:3::1", "Защищённые", "protected-password").status; }, 200},
        {"bad-keys-from-128-addresses-against-pairing",
         [&] {
             // 2048 keys over 128 addresses make 16 for each, below the twenty an address may try,
             // so the limit per address does not stop them. Eight threads share the calls.
             const std::vector<int> statuses = at_once(
                 128 * 16,
                 [&](int i) {
                     return pair_from("198.18." + std::to_string(i % 128) + ".1",
                                      QStringLiteral("BAD%1").arg(i, 7, 10, QLatin1Char('0')))
                         .status;
                 },
                 8);
             EXPECT_GE(count_of(statuses, 401), 2000) << "the service's ceiling of failed keys was reached";
             // This address has tried 16 keys and would have four left under the usual twenty;
             // under the lowered five it is already over.
             EXPECT_EQ(pair_from("198.18.0.1", "STILLBAD22").status, 429)
                 << "past the service's ceiling every address gets only five keys";
         },
         [&] { return pair_from("203.0.113.79", child_key(family, child)).status; }, 201},
    };
    for (const auto &shape : shapes) {
        SCOPED_TRACE(shape.name);
        // The shapes share one service and one family. Without the pause, the failures of the
        // first shape would still hold the family's limit at three, and the next shape would not
        // count ten.
        quiet();
        ASSERT_NO_FATAL_FAILURE(shape.attack());
        EXPECT_EQ(shape.victim(), shape.expected);
    }
}

TEST_P(LimitsTest, SignUpsAreLimitedPerAddress)
{
    // The number gives every family a name of its own.
    auto sign_up = [&](const std::string &address, int n) {
        return http->post_via_proxy(address, "/api/families",
                                    {{"name", QStringLiteral("Новая семья %1").arg(n)},
                                     {"parent_name", "мама"},
                                     {"password", "new-family-password"}});
    };
    for (int i = 0; i < 5; ++i)
        ASSERT_EQ(sign_up("198.51.100.9", i).status, 201) << i;
    // Successful sign-ups count here, unlike successful logins. All five happened at the same
    // clock time, so the wait is the full 600 seconds, and advancing by exactly that lets the
    // address in again.
    const Reply refused = sign_up("198.51.100.9", 5);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.retry_after, 600);
    EXPECT_EQ(refused.detail(), "Слишком много попыток, попробуйте через несколько минут");
    EXPECT_EQ(sign_up("198.51.100.10", 6).status, 201) << "another address is not held up";
    clock->advance(600);
    EXPECT_EQ(sign_up("198.51.100.9", 7).status, 201);
}

INSTANTIATE_TEST_SUITE_P(Backends, LimitsTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

// Calls the grouping function directly, without a service or a backend. An IPv6 address is cut to
// its first four groups in lower case, an IPv4 address mapped into IPv6 counts as plain IPv4, and
// text that is no address comes back unchanged.
TEST(AddressGroupTest, IPv6AddressesCountByTheirSlash64)
{
    const struct {
        const char *address, *group;
    } cases[] = {
        {"203.0.113.7", "203.0.113.7"},
        {"2001:db8:1:2::a", "2001:db8:1:2::/64"},
        {"2001:DB8:1:2:ffff:ffff:ffff:ffff", "2001:db8:1:2::/64"},
        {"::ffff:198.51.100.4", "198.51.100.4"},
        {"::1", "::/64"},
        {"not-an-address", "not-an-address"},
    };
    for (const auto &row : cases) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(service::address_group(QString::fromLatin1(row.address)), QString::fromLatin1(row.group));
    }
}

} // namespace
} // namespace service_test
