// The change watch against a port nobody listens on: failed polls are
// retried after a growing, capped, jittered delay on the stepped clock, and
// nothing is sent before that delay has passed.
#include "family/child_client_live.h"
#include "platform/clock.h"
#include "platform/frame_clock.h"
#include "support/scripted_server.h"

#include <QTcpServer>
#include <algorithm>
#include <memory>
#include <set>
#include <vector>
#include <gtest/gtest.h>

using namespace client_test;
using client::ChangeWatch;
using std::chrono::milliseconds;

namespace {

TEST(RetryDelay, GrowsDoublingToTheCapWithinItsJitter)
{
    struct Row {
        int failures;
        qint64 full_ms;
    };
    for (const Row row : {Row{1, 1000}, Row{2, 2000}, Row{3, 4000}, Row{6, 32'000}, Row{7, 60'000}, Row{40, 60'000}}) {
        EXPECT_EQ(client::retry_delay(row.failures, 1.0).count(), row.full_ms) << row.failures;
        EXPECT_EQ(client::retry_delay(row.failures, 0.0).count(), row.full_ms / 2) << row.failures;
        const qint64 mid = client::retry_delay(row.failures, 0.5).count();
        EXPECT_GT(mid, row.full_ms / 2);
        EXPECT_LT(mid, row.full_ms);
    }
}

TEST(ChangesPath, NamesTheCounterOnceKnown)
{
    EXPECT_EQ(client::changes_path(std::nullopt, 25), "/api/changes?wait=25");
    EXPECT_EQ(client::changes_path(41, 25), "/api/changes?wait=25&since=41");
}

class UnreachableService : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::Clock::set_manual();
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
        probe.close();
    }
    void TearDown() override { platform::Clock::set_real(); }

    // Steps the frame clock by `ms` in frames of at most a second.
    static void step(qint64 ms)
    {
        while (ms > 0) {
            const qint64 now = std::min<qint64>(ms, 1000);
            platform::FrameClock::instance().step(double(now) / 1000.0);
            ms -= now;
        }
    }

    QString url;
};

TEST_F(UnreachableService, RetriesLaterAndLaterUpToTheCap)
{
    ChangeWatch watch;
    int unreachable = 0;
    QObject::connect(&watch, &ChangeWatch::unreachable, [&] { ++unreachable; });
    watch.start(url, QStringLiteral("token"));
    ASSERT_EQ(watch.polls_sent(), 1);

    qint64 previous_full = 0;
    for (int failure = 1; failure <= 10; ++failure) {
        ASSERT_TRUE(run_until([&] { return watch.failures() == failure; })) << failure;
        const qint64 delay = watch.retry_waiting().count();
        const qint64 full = std::min<qint64>(1000LL << (failure - 1), 60'000);
        EXPECT_GE(delay, full / 2) << failure;
        EXPECT_LE(delay, full) << failure;
        EXPECT_GE(full, previous_full);
        previous_full = full;

        // Nothing goes out before the delay has passed, one poll once it has.
        step(delay / 2);
        EXPECT_EQ(watch.polls_sent(), failure) << failure;
        step(delay - delay / 2 + 1);
        EXPECT_EQ(watch.polls_sent(), failure + 1) << failure;
    }
    EXPECT_EQ(unreachable, 10);

    // Ten more minutes out of reach cost at most one poll per half cap.
    ASSERT_TRUE(run_until([&] { return watch.failures() == 11; }));
    const int before = watch.polls_sent();
    for (int second = 0; second < 600; ++second) {
        step(1000);
        if (watch.retry_waiting().count() == 0) {
            ASSERT_TRUE(run_until([&] { return watch.retry_waiting().count() > 0; }));
        }
    }
    EXPECT_LE(watch.polls_sent() - before, 600 / 30 + 1);
    EXPECT_GE(watch.polls_sent() - before, 600 / 60);
}

TEST_F(UnreachableService, WatchesCutOffTogetherRetryApart)
{
    // Eight devices of one household lose the service at the same moment:
    // at every step of the back-off their retries are spread over the
    // jitter's range instead of landing together.
    constexpr int WATCHES = 8;
    std::vector<std::unique_ptr<ChangeWatch>> watches;
    for (int i = 0; i < WATCHES; ++i) {
        watches.push_back(std::make_unique<ChangeWatch>());
        watches.back()->start(url, QStringLiteral("token"));
    }
    for (int failure = 1; failure <= 5; ++failure) {
        ASSERT_TRUE(run_until([&] {
            return std::all_of(watches.begin(), watches.end(), [&](const auto &w) { return w->failures() == failure; });
        })) << failure;
        std::set<qint64> delays;
        for (const auto &watch : watches)
            delays.insert(watch->retry_waiting().count());
        const qint64 full = 1000LL << (failure - 1);
        EXPECT_GE(delays.size(), size_t(WATCHES - 2)) << failure;
        EXPECT_GE(*delays.rbegin() - *delays.begin(), full / 16) << failure;
        EXPECT_GE(*delays.begin(), full / 2);
        EXPECT_LE(*delays.rbegin(), full);
        step(*delays.rbegin() + 1);
    }
}

TEST_F(UnreachableService, StopEndsTheRetries)
{
    ChangeWatch watch;
    watch.start(url, QStringLiteral("token"));
    ASSERT_TRUE(run_until([&] { return watch.failures() == 1; }));
    watch.stop();
    step(120'000);
    EXPECT_EQ(watch.polls_sent(), 1);
    EXPECT_FALSE(watch.running());
}

} // namespace
