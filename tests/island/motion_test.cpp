// The island's camera, idle motion and reactions with time stepped by hand.

#include "island/diorama.h"
#include "manual_time.h"

#include <QAbstractAnimation>
#include <algorithm>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

namespace {

constexpr double PI = std::numbers::pi;

void _expect_near(const QVector3D &actual, const QVector3D &expected, double tolerance = 1e-4)
{
    EXPECT_NEAR(actual.x(), expected.x(), tolerance);
    EXPECT_NEAR(actual.y(), expected.y(), tolerance);
    EXPECT_NEAR(actual.z(), expected.z(), tolerance);
}

// Gives each test a freshly built island and a driver that moves time only when stepped. The fixed
// seed makes the blink intervals repeat from run to run.
class Motion : public ::testing::Test {
protected:
    Motion() : random(99), island(StylePresets::WARM_NOON, &random) { island.build(); }

    // Looks at direct children only, so an animation group counts once and the animations nested
    // in it are left out.
    int running_animations() const
    {
        int count = 0;
        for (QAbstractAnimation *a : island.findChildren<QAbstractAnimation *>(Qt::FindDirectChildrenOnly))
            count += a->state() == QAbstractAnimation::Running ? 1 : 0;
        return count;
    }

    ManualAnimationDriver driver;
    // Declared before island, which is given its address, so it is constructed earlier and
    // destroyed later.
    QRandomGenerator random;
    IslandDiorama island;
};

} // namespace

TEST_F(Motion, ReapplyingTheCurrentFramingLeavesTheCameraWhereItIs)
{
    const QVector3D before = island.camera()->position();
    // The framing is already the current one, so the move has equal ends. 600 ms outlasts its half
    // second.
    island.apply_focus("start");
    run_for(driver, 600);
    _expect_near(island.camera()->position(), before);
    _expect_near(island.camera()->forward(), (QVector3D(0, 0.9f, 0) - before).normalized());
}

TEST_F(Motion, AFramingChangeMovesOverHalfASecondWithTheOffsetAtOnce)
{
    const QVector3D from = island.camera()->position();
    const IslandDiorama::Framing goal = IslandDiorama::FRAMING.value("parent");
    island.apply_focus("parent");
    EXPECT_EQ(island.focus(), "parent");
    // The offset has its new value before any frame has run, while the position still waits for
    // the animation.
    EXPECT_DOUBLE_EQ(island.camera()->v_offset, 0.05);
    _expect_near(island.camera()->position(), from);

    run_for(driver, 250);
    // Half the time is not half the way: the sine easing slows towards the end, so f = sin(pi /
    // 4), about 0.71.
    const float f = float(std::sin(PI * 0.5 / 2.0));
    const QVector3D halfway = from + (goal.pos - from) * f;
    _expect_near(island.camera()->position(), halfway, 1e-3);
    // The aim is at the new point from the first step on, not interpolated.
    _expect_near(island.camera()->forward(), (goal.look - island.camera()->position()).normalized());

    // 250 + 240 = 490 ms leaves the camera just short of the goal, and the next frame lands on it
    // at 500 ms.
    run_for(driver, 240);
    EXPECT_GT((island.camera()->position() - goal.pos).length(), 1e-4);
    run_for(driver, 10);
    _expect_near(island.camera()->position(), goal.pos);
    EXPECT_EQ(running_animations(), 0);
}

TEST_F(Motion, OverlappingMovesAllAimAtTheNewestPoint)
{
    island.apply_focus("parent");
    run_for(driver, 200);
    island.apply_focus("child");
    // At 300 ms the half second of the parent move has not run out yet, but the aim must already
    // follow the child framing.
    run_for(driver, 100);
    const IslandDiorama::Framing child = IslandDiorama::FRAMING.value("child");
    _expect_near(island.camera()->forward(), (child.look - island.camera()->position()).normalized());
    // The child move began at 200 ms and ends at 700 ms, so the position is read at 800 ms, when
    // neither move can still change it.
    run_for(driver, 500);
    _expect_near(island.camera()->position(), child.pos);
    EXPECT_DOUBLE_EQ(island.camera()->v_offset, 0.08);
}

TEST_F(Motion, UnknownFramingsChangeNothing)
{
    island.apply_focus("nowhere");
    EXPECT_EQ(island.focus(), "start");
    EXPECT_EQ(running_animations(), 0);
}

TEST_F(Motion, WideAndNarrowLayoutsSetTheLensAndTheHorizontalOffset)
{
    // Kept to show that switching layouts alters the lens and offset without moving the camera.
    const QVector3D pos = island.camera()->position();
    island.set_wide_layout(true);
    EXPECT_TRUE(island.wide_layout());
    EXPECT_DOUBLE_EQ(island.camera()->field_of_view, 50.0);
    EXPECT_EQ(island.camera()->fov_axis, IslandCamera::FovAxis::Vertical);
    EXPECT_DOUBLE_EQ(island.camera()->h_offset, 6.5);
    island.set_wide_layout(false);
    EXPECT_DOUBLE_EQ(island.camera()->field_of_view, 30.0);
    EXPECT_EQ(island.camera()->fov_axis, IslandCamera::FovAxis::Horizontal);
    EXPECT_DOUBLE_EQ(island.camera()->h_offset, 0.0);
    EXPECT_DOUBLE_EQ(island.camera()->v_offset, 0.12);
    _expect_near(island.camera()->position(), pos);
}

TEST_F(Motion, CloudsWrapAroundAtTheirOwnTimes)
{
    // Quarter-second frames keep cloud 0's path exact in binary.
    std::vector<double> wraps[3];
    double previous[3];
    for (int i = 0; i < 3; ++i)
        previous[i] = island.clouds()[size_t(i)]->position().x();
    // Cloud 0 covers 28 units in 112 s, which is 0.25 per second or 0.0625 per frame, a value
    // without rounding error. The 300 s hold two wraps of this slowest cloud, at 82.25 s and 194.5
    // s.
    const double dt = 0.25;
    for (int n = 1; n <= int(300 / dt); ++n) {
        island.advance(dt);
        for (int i = 0; i < 3; ++i) {
            const QVector3D p = island.clouds()[size_t(i)]->position();
            // Clouds drift towards +x, so a smaller x than in the last frame means a wrap. The
            // cloud restarts exactly at -14.0, and the distance by which it passed the limit is
            // not carried over.
            if (p.x() < previous[i]) {
                EXPECT_FLOAT_EQ(p.x(), -14.0f);
                wraps[i].push_back(n * dt);
            }
            previous[i] = p.x();
        }
    }
    ASSERT_GE(wraps[0].size(), 2u);
    EXPECT_DOUBLE_EQ(wraps[0][0], 82.25) << "x reaches 14.0 at 82 s and passes it on the next frame";
    // 112 s from -14.0 back to 14.0, then the frame that passes it.
    EXPECT_DOUBLE_EQ(wraps[0][1] - wraps[0][0], 112.25);
    ASSERT_GE(wraps[1].size(), 2u);
    // The other speeds do not divide evenly into frames, so a wrap may show up to one frame late.
    EXPECT_NEAR(wraps[1][0], 28.125, dt);
    EXPECT_NEAR(wraps[1][1] - wraps[1][0], 87.5, dt);
    ASSERT_GE(wraps[2].size(), 2u);
    EXPECT_NEAR(wraps[2][0], 33.33, dt);
    EXPECT_NEAR(wraps[2][1] - wraps[2][0], 71.79, dt);
    // Heights and depths never change.
    _expect_near(island.clouds()[1]->position() * QVector3D(0, 1, 1), {0, 8.6f, -7.0f});
}

TEST_F(Motion, IdleValuesDependOnlyOnTime)
{
    island.advance(0.0);
    EXPECT_NEAR(island.character()->y(), 0.0, 1e-9);
    // The bob is 0.06 * sin(1.6 t). This is the time, about 0.98 s, at which the sine first
    // reaches 1.
    const double peak = PI / 2.0 / 1.6;
    island.advance(peak);
    EXPECT_NEAR(island.character()->y(), 0.06, 1e-6);
    for (int i = 0; i < 4; ++i)
        EXPECT_NEAR(island.crowns()[size_t(i)]->rotation().z(), 0.035 * std::sin(1.1 * peak + 1.7 * i), 1e-6);
    // Split into many frames, the same total time gives the same pose.
    QRandomGenerator other_random(99);
    IslandDiorama other(StylePresets::WARM_NOON, &other_random);
    other.build();
    // The 100 steps add up to peak except for rounding. A pose built up from per-frame changes
    // would drift further apart than the tolerance allows.
    for (int n = 0; n < 100; ++n)
        other.advance(peak / 100.0);
    EXPECT_NEAR(other.character()->y(), island.character()->y(), 1e-6);
    EXPECT_NEAR(other.crowns()[2]->rotation().z(), island.crowns()[2]->rotation().z(), 1e-6);
}

TEST_F(Motion, RingStarsBobOnlyWhileTheRingIsShown)
{
    island.advance(0.5);
    for (IslandNode *star : island.stars()->children())
        EXPECT_FLOAT_EQ(star->y(), 2.2f);
    island.stars()->set_visible(true);
    island.advance(0.25);
    int k = 0;
    for (IslandNode *star : island.stars()->children()) {
        // The phase comes from the island's total time of 0.75 s, not from the 0.25 s since the
        // ring appeared. Star 0 is at 2.2 + 0.08 * sin(2.25), about 2.262.
        EXPECT_NEAR(star->y(), 2.2 + 0.08 * std::sin(3.0 * 0.75 + 1.3 * k), 1e-6);
        ++k;
    }
    // Hiding the ring freezes the stars at their last height instead of returning them to 2.2.
    const double held = island.stars()->children()[3]->y();
    island.stars()->set_visible(false);
    island.advance(0.4);
    EXPECT_DOUBLE_EQ(island.stars()->children()[3]->y(), held);
}

TEST_F(Motion, BlinksComeAtRandomIntervalsAndReopenBothEyes)
{
    QSignalSpy blinks(&island, &IslandDiorama::blinked);
    std::vector<double> times;
    double min_scale = 1.0;
    double t = 0.0;
    for (int n = 0; n < 6000; ++n) { // 60 s of 10 ms frames
        // Counting before the step assigns a blink to the end of the frame that raised it, which
        // is why the checks below allow one frame of 10 ms.
        const qsizetype before = blinks.count();
        step_frame(driver, 10);
        t += 0.01;
        if (blinks.count() > before)
            times.push_back(t);
        min_scale = std::min(min_scale, double(island.eyes()[0]->scale_y()));
    }
    // Holds for whatever intervals are drawn: after the first blink at 2 s, even gaps of 4.6 s fit
    // 12 more into the remaining 58 s.
    ASSERT_GE(times.size(), 12u);
    EXPECT_NEAR(times[0], 2.0, 0.011);
    for (size_t i = 1; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 2.2 - 0.011);
        EXPECT_LE(times[i] - times[i - 1], 4.6 + 0.011);
    }
    for (const QList<QVariant> &args : blinks) {
        EXPECT_GE(args.at(0).toDouble(), 2.2);
        EXPECT_LE(args.at(0).toDouble(), 4.6);
    }
    EXPECT_NEAR(min_scale, 0.12, 0.02);
}

TEST_F(Motion, OneBlinkClosesToAnEighthAndReopensIn160Milliseconds)
{
    QSignalSpy blinks(&island, &IslandDiorama::blinked);
    int frames = 0;
    // The cap of 300 frames ends the loop after 3 s if no blink comes, and the count check then
    // fails.
    while (blinks.isEmpty() && frames++ < 300)
        step_frame(driver, 10);
    ASSERT_EQ(blinks.count(), 1);
    EXPECT_NEAR(island.time(), 2.0, 0.011);
    // The blink began with that frame's animation step: 10 ms are gone.
    run_for(driver, 60);
    // 10 + 60 = 70 ms into the blink the eyes are closed, and 90 ms more complete the 160 ms.
    EXPECT_NEAR(island.eyes()[0]->scale_y(), 0.12, 1e-4);
    EXPECT_NEAR(island.eyes()[1]->scale_y(), 0.12, 1e-4);
    run_for(driver, 90);
    EXPECT_FLOAT_EQ(island.eyes()[0]->scale_y(), 1.0f);
    EXPECT_FLOAT_EQ(island.eyes()[1]->scale_y(), 1.0f);
    _expect_near(island.eyes()[0]->scale(), {1, 1, 1});
}

TEST_F(Motion, AHappyHopSquashesStretchesJumpsAndLands)
{
    // The stages last 120, 140, 160, 200 and 120 ms: squash, stretch, rise, fall and settle, 740
    // ms in all. Each run below stops at the end of a stage, except for one stop halfway through
    // the fall.
    island.react("happy");
    run_for(driver, 120);
    _expect_near(island.character()->scale(), {1.08f, 0.92f, 1.08f});
    run_for(driver, 140);
    _expect_near(island.character()->scale(), {0.94f, 1.08f, 0.94f});
    run_for(driver, 160);
    EXPECT_NEAR(island.character()->y(), 0.55, 1e-4) << "the hop replaces the idle bob";
    run_for(driver, 100);
    // Half of the 200 ms fall has passed. The fall speeds up with the square of time, so 0.5 * 0.5
    // = 0.25 of the height is lost and about 0.41 is left.
    EXPECT_NEAR(island.character()->y(), 0.55 * (1.0 - 0.25), 1e-3);
    run_for(driver, 100);
    EXPECT_NEAR(island.character()->y(), 0.0, 1e-4);
    run_for(driver, 120);
    _expect_near(island.character()->scale(), {1, 1, 1});
    EXPECT_FALSE(island.stars()->visible());
    // Afterwards the bob sets the height from its phase again.
    step_frame(driver, 10);
    // The phase kept running during the hop. At 0.75 s the height goes straight from 0 to 0.06 *
    // sin(1.2), about 0.056.
    EXPECT_NEAR(island.character()->y(), 0.06 * std::sin(1.6 * island.time()), 1e-6);
}

TEST_F(Motion, ARewardHopsAndLeavesTheRingShown)
{
    island.react("reward");
    EXPECT_TRUE(island.stars()->visible());
    // Far longer than the 740 ms hop, to show that its end does not hide the ring.
    run_for(driver, 2000);
    EXPECT_TRUE(island.stars()->visible());
}

TEST_F(Motion, UnknownReactionsDoNothing)
{
    island.react("dance");
    island.react("");
    EXPECT_EQ(running_animations(), 0);
    run_for(driver, 300);
    _expect_near(island.character()->scale(), {1, 1, 1});
    EXPECT_FALSE(island.stars()->visible());
}

TEST_F(Motion, ABanknoteFliesFromTheCharacterToTheShop)
{
    island.celebrate("chores");
    IslandNode *bill = island.bill();
    EXPECT_TRUE(bill->visible());
    EXPECT_FALSE(island.bill_school()->visible());
    EXPECT_TRUE(island.stars()->visible());
    _expect_near(bill->position(), {-0.75f, 2.6f, 2.0f});
    _expect_near(bill->scale(), {0.4f, 0.4f, 0.4f});

    double peak = 0.0, peak_at = 0.0;
    double left_at = -1.0;
    for (int ms = 10; ms <= 300; ms += 10) {
        step_frame(driver, 10);
        // The growth from 0.4 to 1 overshoots by a tenth of its range, to 0.4 + 0.66 = 1.06,
        // before it settles.
        if (bill->scale().x() > peak) {
            peak = bill->scale().x();
            peak_at = ms / 1000.0;
        }
        // Records the first frame in which the banknote has left its start. With a wait of 150 ms
        // that is the frame ending at 160 ms.
        if (left_at < 0 && (bill->position() - QVector3D(-0.75f, 2.6f, 2.0f)).length() > 1e-6)
            left_at = ms / 1000.0;
    }
    EXPECT_NEAR(peak, 0.4 + 0.6 * 1.1, 0.01);
    EXPECT_NEAR(peak_at, 0.17, 0.015);
    _expect_near(bill->scale(), {1, 1, 1});
    EXPECT_NEAR(left_at, 0.16, 0.011) << "the flight waits 0.15 s";
    // The spin starts with the celebration and does not wait for the flight. After 0.3 of its 0.85
    // s it has made that share of 3 pi, about 3.33 radians.
    EXPECT_NEAR(bill->rotation_y(), 3.0 * PI * 0.3 / 0.85, 1e-3);

    // Brings the time to 990 ms, one frame before the flight of 0.85 s that began at 0.15 s
    // arrives.
    run_for(driver, 690);
    EXPECT_TRUE(bill->visible());
    EXPECT_LT(bill->position().x(), 3.35f);
    run_for(driver, 10);
    EXPECT_FALSE(bill->visible()) << "the final step at 1.0 s hides it";
    EXPECT_DOUBLE_EQ(bill->rotation_y(), 0.0);
    EXPECT_FALSE(island.stars()->visible());
    _expect_near(bill->position(), {3.35f, 2.6f, 1.75f});
    _expect_near(bill->scale(), {1, 1, 1});
}

TEST_F(Motion, SchoolCelebrationsFlyTheSchoolBanknote)
{
    const struct {
        const char *domain;
        bool school;
    } rows[] = {{"school", true}, {"chores", false}, {"anything", false}, {"", false}};
    for (const auto &row : rows) {
        SCOPED_TRACE(row.domain);
        island.celebrate(row.domain);
        EXPECT_EQ(island.bill_school()->visible(), row.school);
        EXPECT_EQ(island.bill()->visible(), !row.school);
        // Outlasts the last ring hide at 1.3 s, so no row's celebration reaches into the next.
        run_for(driver, 1400);
        EXPECT_FALSE(island.bill()->visible());
        EXPECT_FALSE(island.bill_school()->visible());
    }
}

TEST_F(Motion, OverlappingCelebrationsShareTheBanknoteAndRing)
{
    island.celebrate();
    run_for(driver, 500);
    island.celebrate();
    // The second celebration resets the shared banknote to the start although the first flight was
    // under way.
    _expect_near(island.bill()->position(), {-0.75f, 2.6f, 2.0f});
    _expect_near(island.bill()->scale(), {0.4f, 0.4f, 0.4f});
    run_for(driver, 500);
    // The first celebration's end hides banknote and ring mid-flight.
    EXPECT_FALSE(island.bill()->visible());
    EXPECT_FALSE(island.stars()->visible());
    run_for(driver, 300);
    // The second flight keeps moving the hidden banknote towards the shop.
    EXPECT_GT(island.bill()->position().x(), 0.0f);
    // Now 1.6 s: the second flight, begun at 0.5 s, arrived at 1.5 s.
    run_for(driver, 300);
    _expect_near(island.bill()->position(), {3.35f, 2.6f, 1.75f});
    EXPECT_FALSE(island.bill()->visible());
    EXPECT_DOUBLE_EQ(island.bill()->rotation_y(), 0.0);
    // The second celebration's ring hide is due at 0.5 + 1.3 = 1.8 s, and this run reaches 1.81 s.
    run_for(driver, 210);
    EXPECT_EQ(running_animations(), 0) << "the second ring hide ends at 1.8 s";
}

TEST_F(Motion, TheRingHidesAgainAfterAReward)
{
    island.react("reward");
    island.celebrate();
    run_for(driver, 1000);
    EXPECT_FALSE(island.stars()->visible());
    // Shows the ring again after the hide at 1.0 s, while the later hide at 1.3 s is still
    // pending.
    island.react("reward");
    run_for(driver, 290);
    EXPECT_TRUE(island.stars()->visible());
    run_for(driver, 10);
    EXPECT_FALSE(island.stars()->visible()) << "the celebration's own 1.3 s hide";
}

TEST_F(Motion, BadFrameDurationsAreIgnored)
{
    island.advance(0.5);
    island.advance(-1.0);
    // If NaN were added to the time once, all later times and poses would be NaN too.
    island.advance(std::nan(""));
    island.advance(std::numeric_limits<double>::infinity());
    EXPECT_DOUBLE_EQ(island.time(), 0.5);
}

namespace {

// How often the idle poses are written over `seconds` of frames `frame_ms`
// long, with time stepped by hand.
struct Sampling {
    const char *name;
    // Pose writes per second while no animation runs; 0 means a write in each frame.
    double idle_rate;
    bool on_screen;
    qint64 frame_ms;
    int expected_writes; // over the first 1.55 s, which hold no blink
};

class IdleSampling : public ::testing::TestWithParam<Sampling> {};

} // namespace

TEST_P(IdleSampling, WritesThePosesAtTheIdleRateWhileNothingRuns)
{
    const Sampling c = GetParam();
    ManualAnimationDriver driver;
    QRandomGenerator random(99);
    IslandDiorama island(StylePresets::WARM_NOON, &random);
    island.build();
    island.set_idle_rate(c.idle_rate);
    island.set_on_screen(c.on_screen);
    QSignalSpy writes(&island, &IslandDiorama::poses_written);
    int frames = 0;
    // The loop may run slightly past 1550 ms: 16 ms frames need 97 steps, or 1552 ms. The time
    // check therefore uses the frame count.
    for (qint64 t = 0; t < 1550; t += c.frame_ms, ++frames)
        step_frame(driver, c.frame_ms);
    EXPECT_EQ(writes.count(), c.expected_writes);
    EXPECT_NEAR(island.time(), frames * c.frame_ms / 1000.0, 1e-9)
        << "time moves on however often the poses are written";
}

// At 12 per second, 1.55 s hold 18 full intervals, and at 10 per second 15. A rate of 50 is above
// the 25 frames per second of 40 ms frames, so each of the 39 frames writes once.
INSTANTIATE_TEST_SUITE_P(Motion, IdleSampling,
                         ::testing::Values(Sampling{"every-frame", 0.0, true, 10, 155},
                                           Sampling{"idle-12-at-100-fps", 12.0, true, 10, 18},
                                           Sampling{"idle-10-at-60-fps", 10.0, true, 16, 15},
                                           Sampling{"idle-above-display-rate", 50.0, true, 40, 39},
                                           Sampling{"off-screen", 12.0, false, 10, 0},
                                           Sampling{"off-screen-every-frame", 0.0, false, 10, 0}),
                         [](const auto &info) {
                             std::string name = info.param.name;
                             // GoogleTest does not accept dashes in parameter names.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

TEST_F(Motion, AnimationsRaiseTheSamplingToEveryFrameUntilTheyEnd)
{
    island.set_idle_rate(10.0);
    QSignalSpy writes(&island, &IslandDiorama::poses_written);
    run_for(driver, 550);
    EXPECT_EQ(writes.count(), 5);

    // A hop lasts 740 ms: every 10 ms frame writes meanwhile.
    island.react("happy");
    // True as soon as the reaction is requested, before any frame has run.
    EXPECT_TRUE(island.animating());
    writes.clear();
    run_for(driver, 700);
    EXPECT_EQ(writes.count(), 70);
    // Passes the end of the hop at 740 ms, so the sampling can fall back to the idle rate.
    run_for(driver, 100);
    EXPECT_FALSE(island.animating());
    writes.clear();
    run_for(driver, 500); // 1.35 s to 1.85 s, before the first blink
    EXPECT_EQ(writes.count(), 5) << "back to the idle rate";

    QSignalSpy blinks(&island, &IslandDiorama::blinked);
    while (blinks.isEmpty())
        step_frame(driver, 10);
    EXPECT_TRUE(island.animating()) << "the 0.16 s blink";
    writes.clear();
    // The frame that raised the signal already used 10 ms of the blink, so these 150 ms are the
    // rest of it.
    run_for(driver, 150);
    EXPECT_EQ(writes.count(), 15);
    run_for(driver, 20);
    EXPECT_FALSE(island.animating());

    island.apply_focus(QStringLiteral("child"));
    EXPECT_TRUE(island.animating()) << "a camera move";
    // Passes the half second of the camera move. No second blink can interfere, because the next
    // one is at least 2.2 s after the first.
    run_for(driver, 510);
    EXPECT_FALSE(island.animating());
}

TEST_F(Motion, SampledPosesMatchThoseDrawnEveryFrameAtTheSameTimes)
{
    QRandomGenerator other_random(99);
    IslandDiorama every_frame(StylePresets::WARM_NOON, &other_random);
    every_frame.build();
    island.set_idle_rate(12.0);
    int compared = 0;
    QObject::connect(&island, &IslandDiorama::poses_written, &island, [&] {
        ++compared;
        EXPECT_NEAR(island.character()->y(), every_frame.character()->y(), 1e-6);
        for (size_t i = 0; i < island.crowns().size(); ++i)
            EXPECT_NEAR(island.crowns()[i]->rotation().z(), every_frame.crowns()[i]->rotation().z(), 1e-6);
        for (size_t i = 0; i < island.clouds().size(); ++i)
            EXPECT_NEAR(island.clouds()[i]->position().x(), every_frame.clouds()[i]->position().x(), 1e-4);
    });
    // Both step the same frames; the sampled one is compared after both moved.
    for (int n = 0; n < 600; ++n) {
        // This island has to move first: the comparison runs inside island.advance, when the
        // signal is emitted, and reads the poses of both.
        every_frame.advance(1.0 / 60.0);
        island.advance(1.0 / 60.0);
    }
    // Guards against a test that passes because the slot never ran. 10 s at 12 writes per second
    // give about 120 comparisons.
    EXPECT_GE(compared, 100);
}

TEST_F(Motion, BackOnScreenThePosesOfThatMomentAreWrittenAtOnce)
{
    island.set_idle_rate(12.0);
    island.set_on_screen(false);
    QSignalSpy writes(&island, &IslandDiorama::poses_written);
    QSignalSpy blinks(&island, &IslandDiorama::blinked);
    // Covers the first blink at 2 s but not the second, which comes at 4.2 s at the earliest.
    run_for(driver, 3000);
    EXPECT_EQ(writes.count(), 0);
    EXPECT_EQ(blinks.count(), 1) << "the blink schedule keeps going";
    EXPECT_FALSE(island.animating()) << "but no blink is drawn";
    EXPECT_FLOAT_EQ(island.character()->y(), 0.0f);

    island.set_on_screen(true);
    // One millisecond is far below the idle interval of 1/12 s, so the write is due to the return
    // to the screen. The height belongs to 3.001 s, about -0.06, and not to the moment the island
    // was hidden.
    step_frame(driver, 1);
    EXPECT_EQ(writes.count(), 1);
    EXPECT_NEAR(island.character()->y(), 0.06 * std::sin(1.6 * island.time()), 1e-6);
}
