// The boot splash with time stepped by hand: a clock the test sets, frames
// stepped on the process frame clock, animations held by a manual driver
// (nothing moves by itself; a test sets an animation's time directly). The
// update service is a scripted port whose check ends when the test says so;
// packs are real rcc resource files mounted over the resource tree.

#include "platform/data_dir.h"
#include "platform/frame_clock.h"
#include "platform/resource_tree.h"
#include "splash_support.h"
#include "startup/boot_updates.h"
#include "startup/scene_loader.h"
#include "startup/splash.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QEvent>
#include <QDir>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QPropertyAnimation>
#include <QThreadPool>
#include <gtest/gtest.h>

namespace {

class ScriptedUpdates : public BootUpdates {
public:
    // The signal then fires inside start_boot_check(), so the splash has to cope with the check
    // ending before its own start() has returned.
    bool end_at_once = false;
    int checks = 0;
    int mounts = 0;
    int failures = 0;
    // Decides who is blamed for a scene that cannot start: above 0 the splash fails and calls
    // report_failed(), at 0 it finishes without a report.
    int revision = 0;
    // Stays -1 until a mount, which no time used here can equal, as the test clock starts at 0.
    qint64 mounted_at = -1;
    std::function<qint64()> clock;

    void start_boot_check() override
    {
        ++checks;
        if (end_at_once)
            emit check_ended();
    }
    void mount_for_boot() override
    {
        ++mounts;
        if (clock)
            mounted_at = clock();
    }
    int pack_revision() const override { return revision; }
    void report_failed() override { ++failures; }

    void end_check() { emit check_ended(); }
    void progress(qint64 received, qint64 total) { emit download_progress(received, total); }
};

// A client class for the registry: counts its start-ups.
class TestClient : public QWidget {
public:
    // Static because the registry creates the instance and the test holds no pointer to it;
    // SetUp() must therefore reset it.
    static inline int started = 0;
    void start() { ++started; }
};

class SplashTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Installed before the splash exists, so no animation of it can begin on Qt's own timer.
        driver.install();
        SceneRegistry::clear();
        SceneRegistry::add_class<TestClient>(QStringLiteral("app"));
        TestClient::started = 0;
        platform::ResourceTree::unmount_all();
        // A language file left by an earlier test would change the texts; without one the splash
        // speaks Russian, which most tests here compare against.
        QFile::remove(platform::DataDir::path(QStringLiteral("language.json")));
        window.resize(540, 960);
        window.show();
        updates.clock = [this] { return now; };
    }
    void TearDown() override
    {
        // The splash goes first, while the window, the port and the manual driver it works with
        // are still in place. The pack is unmounted next, before the fixture's members, and with
        // them the pack's temporary file, are destroyed.
        splash.reset();
        platform::ResourceTree::unmount_all();
        driver.uninstall();
    }

    // A null port stands for having no update service. The clock lambda reads the fixture's field
    // at each call, so assigning to now moves the splash's time at once.
    Boot &make_splash(BootUpdates *port)
    {
        splash = std::make_unique<Boot>(&window, port, [this] { return now; });
        return *splash;
    }

    // One frame at the given time since process start.
    void frame_at(qint64 msec)
    {
        // The time is set before the step, because the frame's handlers read the clock while it
        // runs.
        now = msec;
        platform::FrameClock::instance().step();
    }

    // The scene file is read on a worker thread of the global pool: a frame
    // while it runs changes nothing, the first frame after it ends takes
    // the scene.
    void step_until_loaded()
    {
        ASSERT_EQ(splash->phase(), Boot::Phase::Loading);
        QThreadPool::globalInstance()->waitForDone();
        platform::FrameClock::instance().step();
        ASSERT_NE(splash->phase(), Boot::Phase::Loading);
    }

    // A started splash past its minimum time over a mounted pack whose scene
    // file holds scene_json; the check ends at once reporting `revision`.
    void start_over_pack_scene(const QByteArray &scene_json, int revision)
    {
        // Kept in the fixture, not in a local, so that the pack file outlives this helper and is
        // still there when the worker reads the scene.
        scene_pack = std::make_unique<test_support::TempPack>(
            test_support::TempPack::Files{{QStringLiteral("scenes/app.json"), scene_json}});
        // A failed ASSERT leaves just this helper, not the test; callers wrap the call in
        // ASSERT_NO_FATAL_FAILURE to stop as well.
        ASSERT_TRUE(platform::ResourceTree::mount(scene_pack->path()));
        updates.revision = revision;
        updates.end_at_once = true;
        // Set before start(), which here runs through check and mount into Loading in one call.
        // 1500 lies beyond the 1200 ms minimum, so that minimum delays nothing in these tests.
        now = 1500;
        make_splash(&updates).start();
    }

    test_support::ManualAnimationDriver driver;
    SceneWindow window;
    ScriptedUpdates updates;
    std::unique_ptr<test_support::TempPack> scene_pack;
    // Declared after the window, the port and the pack, so it would also be destroyed before them
    // if TearDown() had not reset it.
    std::unique_ptr<Boot> splash;
    // Milliseconds since process start, the scale on which the 1200 ms minimum is measured.
    qint64 now = 0;
};

TEST_F(SplashTest, DisabledServiceHoldsUntilMinimumSinceProcessStart)
{
    updates.end_at_once = true; // "disabled" comes back at once
    now = 300;
    Boot &boot = make_splash(&updates);
    boot.start();
    EXPECT_EQ(updates.checks, 1);
    // The mount and the client's start-up do not wait for the minimum...
    EXPECT_EQ(updates.mounts, 1);
    // Still 300, the time of start(): with the check over at once, the mount happens inside
    // start() without waiting for a frame.
    EXPECT_EQ(updates.mounted_at, 300);
    step_until_loaded();
    EXPECT_EQ(boot.phase(), Boot::Phase::HandOver);
    EXPECT_EQ(TestClient::started, 1);
    // ...but the splash stands over the client, unfaded, until it.
    for (qint64 t = 316; t < 1200; t += 16) {
        frame_at(t);
        ASSERT_EQ(boot.phase(), Boot::Phase::HandOver) << "at " << t;
        // The opacity effect is attached when the fade begins, so a null effect means the splash
        // is still fully opaque.
        ASSERT_EQ(boot.ui()->graphicsEffect(), nullptr) << "at " << t;
    }
    // The loop's last frame is at 1196 (316 + 55 * 16), so the final millisecond before the limit
    // is tried on its own; 1200 itself already counts as reached.
    frame_at(1199);
    EXPECT_EQ(boot.phase(), Boot::Phase::HandOver);
    frame_at(1200);
    EXPECT_EQ(boot.phase(), Boot::Phase::Fading);
    EXPECT_EQ(updates.mounts, 1);
}

TEST_F(SplashTest, CheckEndingBeforeTheMinimumMountsWhenItEnds)
{
    now = 100;
    Boot &boot = make_splash(&updates);
    boot.start();
    frame_at(600);
    EXPECT_EQ(updates.mounts, 0);
    // Ending the check only marks the wait as over; the next frame acts on it. A mount made inside
    // the signal would carry 600 instead of 616.
    updates.end_check();
    frame_at(616);
    EXPECT_EQ(updates.mounts, 1);
    EXPECT_EQ(updates.mounted_at, 616);
    step_until_loaded();
    frame_at(632);
    frame_at(648);
    frame_at(664);
    // The hand-over needs two things: enough frames and the minimum time. Here the frames at 632,
    // 648 and 664 meet the first while 664 is still short of 1200, so the splash stays until the
    // frame at 1216.
    EXPECT_GE(boot.handover_frames(), Boot::HANDOVER_FRAMES);
    EXPECT_EQ(boot.phase(), Boot::Phase::HandOver);
    frame_at(1216);
    EXPECT_EQ(boot.phase(), Boot::Phase::Fading);
}

TEST_F(SplashTest, OldProcessGoesOnAsSoonAsTheCheckEnds)
{
    now = 5000;
    Boot &boot = make_splash(&updates);
    boot.start();
    frame_at(5016);
    // The minimum has long passed at 5000, yet the splash still waits for the check: age of the
    // process alone does not end the wait.
    EXPECT_EQ(boot.phase(), Boot::Phase::Waiting);
    updates.end_check();
    frame_at(5032);
    EXPECT_EQ(updates.mounts, 1);
}

TEST_F(SplashTest, CheckEndingAt700msNeverShowsTheStatusLine)
{
    now = 100;
    Boot &boot = make_splash(&updates);
    boot.start();
    // The last of these frames is at 788 (116 + 42 * 16), that is 688 ms into the wait, below the
    // 800 ms after which the status line appears.
    for (qint64 t = 116; t <= 800; t += 16)
        frame_at(t);
    updates.end_check(); // 700 ms after the wait began
    // These frames run past 900, the time at which the text would have begun to fade in had the
    // wait gone on, so they show that ending the check cancels it.
    for (qint64 t = 816; t < 1200; t += 16) {
        frame_at(t);
        ASSERT_EQ(boot.label()->findChild<QPropertyAnimation *>(), nullptr) << "at " << t;
        ASSERT_EQ(boot.label()->opacity(), 0.0) << "at " << t;
    }
    EXPECT_FALSE(boot.bar()->isVisible());
}

TEST_F(SplashTest, CheckStillRunningAfter800msFadesTheCheckingTextIn)
{
    now = 100;
    Boot &boot = make_splash(&updates);
    boot.start();
    // The limit is strict and counts from start(), not from process start: 900 - 100 is 800 and
    // does nothing, 901 begins the fade.
    frame_at(900); // exactly 800 ms of waiting: not yet
    EXPECT_EQ(boot.label()->findChild<QPropertyAnimation *>(), nullptr);
    EXPECT_EQ(boot.label()->opacity(), 0.0);
    frame_at(901);
    auto *fade = boot.label()->findChild<QPropertyAnimation *>();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 300);
    fade->setCurrentTime(150);
    EXPECT_NEAR(boot.label()->opacity(), 0.5, 0.01);
    // Reaching the end stops the animation. Its deletion is deferred and no event loop runs here,
    // so the test delivers that event by hand.
    fade->setCurrentTime(300);
    EXPECT_DOUBLE_EQ(boot.label()->opacity(), 1.0);
    // Once per start: later frames start no second fade.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    frame_at(1000);
    // Zero proves two things: the finished fade has been deleted, and the later frame made no new
    // one.
    EXPECT_EQ(boot.label()->findChildren<QPropertyAnimation *>().size(), 0);
    EXPECT_EQ(boot.label()->text(), QStringLiteral("Проверяем обновления…"));
}

TEST_F(SplashTest, ProgressWithoutTotalIsIgnoredAndThreeQuartersShow75)
{
    now = 100;
    Boot &boot = make_splash(&updates);
    boot.start();
    // With a total of 0 there is no percentage to show, so bar, opacity and text all stay as they
    // were.
    updates.progress(500, 0);
    EXPECT_FALSE(boot.bar()->isVisible());
    EXPECT_EQ(boot.label()->opacity(), 0.0);
    EXPECT_EQ(boot.label()->text(), QStringLiteral("Проверяем обновления…"));

    updates.progress(3000, 4000);
    EXPECT_TRUE(boot.bar()->isVisible());
    EXPECT_EQ(boot.bar()->value(), 75);
    // Progress shows the label at full opacity at once, without the 800 ms delay or the fade of
    // the checking text; no frame has been stepped yet.
    EXPECT_EQ(boot.label()->opacity(), 1.0);
    EXPECT_EQ(boot.label()->text(), QStringLiteral("Загружаем обновление… 75%"));
}

TEST_F(SplashTest, ProgressAfterTheWaitIsNotShown)
{
    now = 2000;
    Boot &boot = make_splash(&updates);
    boot.start();
    updates.end_check();
    frame_at(2016);
    // Without this the check below would prove nothing, as progress(1, 2) during the wait would
    // rightly show the bar at 50%.
    ASSERT_NE(boot.phase(), Boot::Phase::Waiting);
    updates.progress(1, 2);
    EXPECT_FALSE(boot.bar()->isVisible());
}

TEST_F(SplashTest, BudgetEndsTheWaitAfterTenSeconds)
{
    now = 200;
    Boot &boot = make_splash(&updates);
    boot.start();
    // The ten seconds run from start() at 200: at 10199 the wait has lasted 9999 ms and goes on,
    // at 10200 it ends.
    frame_at(200 + 9999);
    EXPECT_EQ(boot.phase(), Boot::Phase::Waiting);
    frame_at(200 + 10000);
    // Running out of time still mounts, although the check never reported its end.
    EXPECT_EQ(updates.mounts, 1);
    EXPECT_NE(boot.phase(), Boot::Phase::Waiting);
}

TEST_F(SplashTest, PreviewShowsTheDisplayAndDoesNothingElse)
{
    now = 100;
    Boot &boot = make_splash(&updates);
    // Set before start(), which has to see the property in order to skip the check, the mount and
    // the scene.
    boot.setProperty(Boot::PREVIEW, true);
    boot.start();
    // The last frame is at 20000, beyond the minimum, the status delay and the ten-second budget,
    // so none of these timers may act in preview.
    for (int i = 0; i < 200; ++i)
        frame_at(100 + i * 100);
    EXPECT_EQ(boot.phase(), Boot::Phase::Preview);
    EXPECT_EQ(updates.checks, 0);
    EXPECT_EQ(updates.mounts, 0);
    EXPECT_EQ(window.current_scene(), nullptr);
    ASSERT_NE(boot.ui(), nullptr);
    EXPECT_TRUE(boot.ui()->isVisible());
}

TEST_F(SplashTest, SceneStandsUnderTheSplashForExactlyThreeFramesBeforeTheFade)
{
    // The clock stays at 0 throughout this test, so the fade depends on frames alone: without an
    // update service the 1200 ms minimum does not hold the splash back.
    Boot &boot = make_splash(nullptr); // no update service: straight to the hand-over
    boot.start();
    step_until_loaded();
    ASSERT_EQ(boot.phase(), Boot::Phase::HandOver);
    ASSERT_NE(window.current_scene(), nullptr);
    EXPECT_EQ(TestClient::started, 1);
    // The splash stands above the scene.
    const QObjectList &children = window.children();
    // Qt paints siblings in the order of the child list, so a higher index means further to the
    // front.
    EXPECT_GT(children.indexOf(boot.ui()), children.indexOf(window.current_scene()));

    platform::FrameClock::instance().step();
    platform::FrameClock::instance().step();
    EXPECT_EQ(boot.phase(), Boot::Phase::HandOver);
    // The frame that took the scene, inside step_until_loaded(), is not counted; only the two
    // steps after it are.
    EXPECT_EQ(boot.handover_frames(), 2);
    platform::FrameClock::instance().step();
    EXPECT_EQ(boot.phase(), Boot::Phase::Fading);

    // The splash's widget is deleted after the fade; a QPointer turns null then, where a plain
    // pointer would dangle.
    QPointer<QWidget> ui = boot.ui();
    auto *fade = boot.findChild<QPropertyAnimation *>();
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->duration(), 300);
    fade->setCurrentTime(150);
    auto *effect = qobject_cast<QGraphicsOpacityEffect *>(ui->graphicsEffect());
    ASSERT_NE(effect, nullptr);
    EXPECT_NEAR(effect->opacity(), 0.5, 0.01);
    EXPECT_EQ(boot.phase(), Boot::Phase::Fading);
    fade->setCurrentTime(300);
    // The phase changes as soon as the animation ends, but the widget's deletion is deferred and
    // needs the event delivered below.
    EXPECT_EQ(boot.phase(), Boot::Phase::Done);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(ui.isNull());
}

TEST_F(SplashTest, MountedPackWhoseSceneHasNoLogicReportsOnceAndStays)
{
    // The JSON is valid, but "app_v2" is not registered, so the scene comes up without logic.
    // Revision 4 puts the blame on the pack.
    ASSERT_NO_FATAL_FAILURE(start_over_pack_scene(R"({"root": "app_v2"})", 4));
    Boot &boot = *splash;
    step_until_loaded();
    EXPECT_EQ(boot.phase(), Boot::Phase::Failed);
    EXPECT_EQ(updates.failures, 1);
    EXPECT_FALSE(boot.bar()->isVisible());
    EXPECT_EQ(boot.label()->opacity(), 1.0);
    EXPECT_EQ(boot.label()->text(), boot::splash_texts(QStringLiteral("ru")).failed);
    for (int i = 0; i < 30; ++i)
        frame_at(1600 + i * 16);
    // Gives any animation still running the time to finish, so a fade-out begun by mistake would
    // show in the checks below.
    driver.advance_ms(1000);
    EXPECT_EQ(updates.failures, 1);
    EXPECT_EQ(window.current_scene(), nullptr);
    ASSERT_NE(boot.ui(), nullptr);
    EXPECT_TRUE(boot.ui()->isVisible());
}

TEST_F(SplashTest, SceneWithoutLogicAndNoPackTakesTheOrdinaryChange)
{
    // Revision 0: the mounted pack stands for a file the base ships.
    ASSERT_NO_FATAL_FAILURE(start_over_pack_scene(R"({"root": "nobody"})", 0));
    Boot &boot = *splash;
    step_until_loaded();
    EXPECT_EQ(updates.failures, 0);
    // Reached in the very frame that takes the scene: this path skips the three hand-over frames
    // and the fade.
    EXPECT_EQ(boot.phase(), Boot::Phase::Done);
    ASSERT_NE(window.current_scene(), nullptr);
    // The root widget carries the scene's root name even though no class is registered for it.
    EXPECT_EQ(window.current_scene()->objectName(), QStringLiteral("nobody"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(boot.ui(), nullptr);
}

TEST_F(SplashTest, UnreadableSceneWithoutPackLeavesTheSplashAndReportsNothing)
{
    ASSERT_NO_FATAL_FAILURE(start_over_pack_scene("{not json", 0));
    Boot &boot = *splash;
    step_until_loaded();
    EXPECT_EQ(updates.failures, 0);
    // Done does not promise a scene: here nothing could be built, so the window has none and the
    // splash remains as the only thing to look at.
    EXPECT_EQ(boot.phase(), Boot::Phase::Done);
    EXPECT_EQ(window.current_scene(), nullptr);
    // Carries out any pending deletion first; otherwise a splash already marked for deletion would
    // still pass the next checks.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_NE(boot.ui(), nullptr);
    EXPECT_TRUE(boot.ui()->isVisible());
    EXPECT_EQ(TestClient::started, 0);
}

TEST_F(SplashTest, FailedTextFollowsTheSavedLanguage)
{
    // Written and closed before the splash is made, so the content is on disk when the language is
    // read.
    QFile settings(platform::DataDir::path(QStringLiteral("language.json")));
    ASSERT_TRUE(settings.open(QIODevice::WriteOnly));
    settings.write(R"({"language":"de"})");
    settings.close();
    // A numeric root makes the scene file itself invalid. With a pack revision above 0 this ends
    // in the same failure as a valid scene without logic, again with one report.
    ASSERT_NO_FATAL_FAILURE(start_over_pack_scene(R"({"root": 7})", 2));
    Boot &boot = *splash;
    EXPECT_EQ(boot.language(), QStringLiteral("de"));
    step_until_loaded();
    EXPECT_EQ(boot.label()->text(), boot::splash_texts(QStringLiteral("de")).failed);
    EXPECT_EQ(updates.failures, 1);
}

// --- the pure parts -------------------------------------------------------

struct LanguageCase {
    const char *name;
    const char *content; // null: no file; "<dir>": a folder in its place
    const char *expected;
};

class SavedLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(SavedLanguage, PicksOneOfTheThreeOrRussian)
{
    const LanguageCase &c = GetParam();
    const QString path = platform::DataDir::path(QStringLiteral("language.json"));
    // Either a file or a folder may stand at this path, and each call removes just one kind, so
    // both are needed, here and at the end. A folder left behind would keep later tests from
    // writing the file.
    QFile::remove(path);
    QDir(path).removeRecursively();
    if (c.content && QByteArray(c.content) == "<dir>") {
        QDir().mkpath(path);
    } else if (c.content) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(c.content);
    }
    EXPECT_EQ(boot::saved_language(path), QString::fromLatin1(c.expected));
    QFile::remove(path);
    QDir(path).removeRecursively();
}

// Only the exact strings "en", "de" and "ru" are accepted; a wrong case such as "EN", another
// type, broken JSON or a path that cannot be read as a file falls back to "ru" and is never an
// error.
INSTANTIATE_TEST_SUITE_P(
    Table, SavedLanguage,
    ::testing::Values(LanguageCase{"missing", nullptr, "ru"},
                      LanguageCase{"english", R"({"language":"en"})", "en"},
                      LanguageCase{"german_with_more", R"({"x":1,"language":"de"})", "de"},
                      LanguageCase{"russian", R"({"language":"ru"})", "ru"},
                      LanguageCase{"other_language", R"({"language":"fr"})", "ru"},
                      LanguageCase{"upper_case", R"({"language":"EN"})", "ru"},
                      LanguageCase{"number", R"({"language":5})", "ru"},
                      LanguageCase{"array_root", R"(["en"])", "ru"},
                      LanguageCase{"garbage", "{not json", "ru"},
                      LanguageCase{"unreadable", "<dir>", "ru"}),
    [](const auto &info) { return std::string(info.param.name); });

struct PercentCase {
    qint64 received, total;
    // -1 means that no percentage can be given, which is the answer for a total of zero or less.
    int expected;
};

class ProgressPercent : public ::testing::TestWithParam<PercentCase> {};

TEST_P(ProgressPercent, CutTowardZeroAndLimited)
{
    const PercentCase &c = GetParam();
    EXPECT_EQ(boot::progress_percent(c.received, c.total), c.expected);
}

// Fractions are cut, so 999 of 1000 gives 99 and 100 appears only once everything has arrived;
// 2500 of 1000 is held at 100 and -5 at 0. In the last row one byte is missing, and received * 100
// would be 3145727900, more than a 32-bit int can hold.
INSTANTIATE_TEST_SUITE_P(Table, ProgressPercent,
                         ::testing::Values(PercentCase{10, 0, -1}, PercentCase{10, -4, -1},
                                           PercentCase{3, 4, 75}, PercentCase{999, 1000, 99},
                                           PercentCase{0, 1000, 0}, PercentCase{1000, 1000, 100},
                                           PercentCase{2500, 1000, 100}, PercentCase{-5, 1000, 0},
                                           PercentCase{31457279, 31457280, 99}));

TEST(SplashTexts, DownloadingTextFillsThePercentage)
{
    EXPECT_EQ(boot::downloading_text(QStringLiteral("en"), 42), QStringLiteral("Downloading update… 42%"));
    EXPECT_EQ(boot::downloading_text(QStringLiteral("de"), 7), QStringLiteral("Update wird geladen… 7%"));
    // A language code without texts of its own gets the Russian ones, in this function as in
    // splash_texts().
    EXPECT_EQ(boot::downloading_text(QStringLiteral("xx"), 100), QStringLiteral("Загружаем обновление… 100%"));
    EXPECT_EQ(boot::splash_texts(QStringLiteral("fr")).checking, QStringLiteral("Проверяем обновления…"));
}

} // namespace
