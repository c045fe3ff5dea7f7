// Start-up in one process, as the entry point wires it: the real update
// service in a development run against a local updates host, the splash,
// and the full client as the application scene (without the 3D island).
// A mounted pack's dictionary reaches the client's first screen; a pack
// whose scene has no client class leaves the splash with its failure text.

#include "family/app.h"
#include "kit/ui_kit.h"
#include "platform/data_dir.h"
#include "platform/frame_clock.h"
#include "platform/resource_tree.h"
#include "splash_support.h"
#include "startup/guard_ports.h"
#include "startup/scene_loader.h"
#include "startup/splash.h"
#include "updates/update_guard.h"
#include "updates_host.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace {

using test_support::UpdatesHost;

class BootFlow : public ::testing::Test {
protected:
    void SetUp() override
    {
        driver.install();
        ASSERT_TRUE(host.ok);
        qputenv("ZELMORA_UPDATES_TEST_BASE", host.test_base().toUtf8());
        qputenv("ZELMORA_UPDATES_TEST_KEYS", host.keys().toUtf8());
        qunsetenv("ZELMORA_UPDATES_TEST_QUIT");
        QDir(platform::DataDir::path(QStringLiteral("updates"))).removeRecursively();
        test_support::write_file(platform::DataDir::path(QStringLiteral("language.json")), R"({"language":"en"})");
        platform::ResourceTree::unmount_all();
        SceneRegistry::clear();
        SceneRegistry::add(QStringLiteral("app"),
                           {[] { return std::make_unique<App>(ScreenHost::World::NoIsland); },
                            [](QWidget *root) { static_cast<App *>(root)->start(); }});
    }
    void TearDown() override
    {
        driver.uninstall();
        platform::ResourceTree::unmount_all();
        SceneRegistry::clear();
        qunsetenv("ZELMORA_UPDATES_TEST_BASE");
        qunsetenv("ZELMORA_UPDATES_TEST_KEYS");
    }

    // Frames until the splash has handed over or failed. The check's
    // transfers are real, so frames go on until they have ended (the limit
    // only stops a hung run); the hand-over fade then runs on the test's
    // animation time, not the wall clock.
    void run_until_settled(const Boot &splash)
    {
        QElapsedTimer limit;
        limit.start();
        auto settled = [&] {
            return splash.phase() == Boot::Phase::Fading || splash.phase() == Boot::Phase::Done
                || splash.phase() == Boot::Phase::Failed;
        };
        while (!settled() && limit.elapsed() < 60000) {
            platform::FrameClock::instance().step();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        if (splash.phase() == Boot::Phase::Fading)
            driver.advance_ms(Boot::FADE_MSEC);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    static KitButton *button(QWidget *root, const QString &caption)
    {
        for (KitButton *b : root->findChildren<KitButton *>()) {
            if (!ScreenHost::is_removed(b) && b->text() == caption)
                return b;
        }
        return nullptr;
    }

    static void end_of_frame()
    {
        platform::FrameClock::instance().step();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }

    static bool shows(QWidget *root, const QString &text)
    {
        for (KitLabel *label : root->findChildren<KitLabel *>()) {
            if (!ScreenHost::is_removed(label) && label->text() == text)
                return true;
        }
        return false;
    }

    // The start as the entry point wires it: the update service and its
    // port, a phone-sized window and the splash over it, shown and started.
    struct Start {
        explicit Start(Boot::Clock clock) : splash(&window, &port, std::move(clock))
        {
            guard.start();
            window.resize(540, 960);
            window.show();
            splash.start();
        }
        UpdateGuard guard;
        GuardBootUpdates port{&guard};
        SceneWindow window;
        Boot splash;
    };

    test_support::ManualAnimationDriver driver;
    UpdatesHost host;
};

TEST_F(BootFlow, MountedPackDictionaryReachesTheFirstScreen)
{
    const QString pack = host.make_pack(
        QStringLiteral("words"),
        {{QStringLiteral("locales/en.json"), R"j({"Кто сегодня открывает остров?":"Who opens the island? (pack)"})j"}});
    host.publish(3, pack);

    // A process long past the splash's minimum, so only the check holds it.
    Start run([] { return qint64(60000); });
    UpdateGuard &guard = run.guard;
    Boot &splash = run.splash;
    run_until_settled(splash);

    ASSERT_EQ(splash.phase(), Boot::Phase::Done);
    EXPECT_EQ(guard.pack_revision(), 3);
    auto *app = qobject_cast<App *>(run.window.current_scene());
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(shows(app, QStringLiteral("Who opens the island? (pack)")));

    // The reset from the about pages: the role selection comes back with
    // the reset's status; the pack stays mounted for the rest of the run.
    // (The pack's dictionary holds one entry, so the rest shows in Russian.)
    ASSERT_NE(button(app, QStringLiteral("О приложении")), nullptr);
    button(app, QStringLiteral("О приложении"))->click();
    end_of_frame();
    ASSERT_NE(button(app, QStringLiteral("Вернуться к базовой версии")), nullptr);
    button(app, QStringLiteral("Вернуться к базовой версии"))->click();
    end_of_frame();
    ASSERT_NE(button(app, QStringLiteral("Удалить обновления")), nullptr);
    button(app, QStringLiteral("Удалить обновления"))->click();
    end_of_frame();
    EXPECT_TRUE(shows(app, QStringLiteral("Обновления удалены. Закройте и снова откройте приложение.")));
    EXPECT_NE(button(app, QStringLiteral("О приложении")), nullptr);
    EXPECT_TRUE(guard.state().active.isNull());
    EXPECT_EQ(guard.pack_revision(), 3);
}

TEST_F(BootFlow, DisabledServiceHoldsTheSplashUntilTheMinimumThenHandsOver)
{
    qunsetenv("ZELMORA_UPDATES_TEST_BASE"); // a development run without a test base
    qint64 now = 250;
    Start run([&] { return now; });
    Boot &splash = run.splash;
    ASSERT_FALSE(run.guard.enabled());
    // The client starts under the splash, which neither fades nor goes
    // before the minimum.
    for (; now < 1200; now += 50) {
        end_of_frame();
        ASSERT_NE(splash.phase(), Boot::Phase::Fading) << now;
        ASSERT_NE(splash.phase(), Boot::Phase::Done) << now;
        ASSERT_NE(splash.ui(), nullptr) << now;
        ASSERT_EQ(splash.ui()->graphicsEffect(), nullptr) << now;
    }
    run_until_settled(splash);
    EXPECT_EQ(splash.phase(), Boot::Phase::Done);
    EXPECT_EQ(run.guard.pack_revision(), 0);
    EXPECT_NE(qobject_cast<App *>(run.window.current_scene()), nullptr);
}

TEST_F(BootFlow, PackSceneWithoutClientClassKeepsTheSplashWithItsFailure)
{
    const QString pack = host.make_pack(QStringLiteral("broken"),
                                        {{QStringLiteral("scenes/app.json"), R"({"root":"app_next"})"}});
    host.publish(4, pack);

    Start run([] { return qint64(60000); });
    UpdateGuard &guard = run.guard;
    Boot &splash = run.splash;
    run_until_settled(splash);

    ASSERT_EQ(splash.phase(), Boot::Phase::Failed);
    EXPECT_EQ(guard.pack_revision(), 4);
    EXPECT_EQ(guard.state().attempts, UpdateGuard::MAX_ATTEMPTS);
    EXPECT_EQ(splash.label()->text(), boot::splash_texts(QStringLiteral("en")).failed);
    EXPECT_EQ(run.window.current_scene(), nullptr);
}

} // namespace
