/*
 * Checks that manual time moves with frame steps and advances while real time ignores both. The
 * clock mode is shared static state, so the fixture puts the real clock back after each test.
 */
#include "platform/clock.h"
#include "platform/frame_clock.h"

#include <gtest/gtest.h>

using platform::Clock;
using platform::FrameClock;

class ClockTest : public ::testing::Test {
protected:
    void TearDown() override { Clock::set_real(); }
};

TEST_F(ClockTest, ManualTimeMovesOnlyWithFramesAndAdvance)
{
    Clock::set_manual(1'000'000);
    const qint64 start = Clock::monotonic_ms();
    EXPECT_EQ(Clock::unix_seconds(), 1'000'000);

    FrameClock::instance().step(21.0);
    EXPECT_EQ(Clock::monotonic_ms() - start, 21'000);
    EXPECT_EQ(Clock::unix_seconds(), 1'000'021);

    // 21,999 ms is still 21 whole seconds, so the Unix time stays put until one more millisecond
    // completes the 22nd.
    Clock::advance_ms(999);
    EXPECT_EQ(Clock::monotonic_ms() - start, 21'999);
    EXPECT_EQ(Clock::unix_seconds(), 1'000'021);
    Clock::advance_ms(1);
    EXPECT_EQ(Clock::unix_seconds(), 1'000'022);

    // Setting the wall time leaves monotonic time at 22,000 ms.
    Clock::set_unix_seconds(5);
    EXPECT_EQ(Clock::unix_seconds(), 5);
    EXPECT_EQ(Clock::monotonic_ms() - start, 22'000);
}

TEST_F(ClockTest, RealClockIgnoresManualSteps)
{
    ASSERT_FALSE(Clock::is_manual());
    const qint64 before = Clock::monotonic_ms();
    Clock::advance_ms(1'000'000);
    FrameClock::instance().step(1000.0);
    EXPECT_LT(Clock::monotonic_ms() - before, 1'000'000);
    EXPECT_GT(Clock::unix_seconds(), 1'600'000'000);
}
