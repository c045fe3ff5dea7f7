/*
 * A manual step on the shared frame clock emits one signal with its duration, 1/60 s by default,
 * and raises the frame count by one.
 */
#include "platform/frame_clock.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

TEST(FrameClock, ManualStepEmitsDurationAndCountsFrames)
{
    auto &clock = platform::FrameClock::instance();
    QSignalSpy spy(&clock, &platform::FrameClock::frame);
    // Other tests step the same instance, so only the difference is compared.
    const quint64 before = clock.frame_count();
    clock.step(0.25);
    clock.step();
    ASSERT_EQ(spy.count(), 2);
    EXPECT_DOUBLE_EQ(spy.at(0).at(0).toDouble(), 0.25);
    EXPECT_NEAR(spy.at(1).at(0).toDouble(), 1.0 / 60.0, 1e-12);
    EXPECT_EQ(clock.frame_count(), before + 2);
}
