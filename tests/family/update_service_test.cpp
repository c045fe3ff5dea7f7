// The clients with a real update service object: the healthy report two
// frames after start-up, the notices it hands over, and the parent's
// early-access switch, which changes the service's channel.
#include "support/client_fixture.h"
#include "updates/update_guard.h"

#include <QDir>

using namespace client_test;

namespace {

class WithUpdateService : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget_stored_state();
        QDir(platform::DataDir::path("updates")).removeRecursively();
        guard = std::make_unique<UpdateGuard>();
        guard->start();
        server.script("POST /api/login", {200, R"({"token":"p"})"});
        server.script("GET /api/parent/dashboard", {200, R"({"parents":[{"name":"Мама"}]})"});
    }
    void TearDown() override { guard.reset(); }

    std::unique_ptr<UpdateGuard> guard;
    ScriptedServer server;
};

TEST_F(WithUpdateService, HealthyReportComesTwoFramesAfterStartUp)
{
    ProbeApp app;
    app.start();
    EXPECT_FALSE(guard->reported_ready());
    platform::FrameClock::instance().step();
    EXPECT_FALSE(guard->reported_ready());
    platform::FrameClock::instance().step();
    EXPECT_TRUE(guard->reported_ready());
    // Whatever notice the service hands over stands in front of the role
    // selection; without one the role selection stays.
    if (app.notes_screen || app.apk_offer)
        EXPECT_EQ(app.screen_kind(), ScreenKind::About);
    else
        EXPECT_EQ(app.screen_kind(), ScreenKind::Start);
    EXPECT_FALSE(app.apk_offer);
}

TEST_F(WithUpdateService, ChildClientReportsToo)
{
    ProbeChild child;
    child.start();
    platform::FrameClock::instance().step();
    platform::FrameClock::instance().step();
    EXPECT_TRUE(guard->reported_ready());
}

TEST_F(WithUpdateService, EarlyAccessButtonSwitchesTheChannel)
{
    ProbeApp app;
    app.server_url = server.url();
    app.start();
    // Any first-time notice is dismissed first, as a user would.
    app.notes_screen.reset();
    app._refresh();
    ASSERT_NO_FATAL_FAILURE(sign_in_parent(app));

    ASSERT_EQ(guard->channel(), "stable");
    EXPECT_TRUE(label_texts(app.content).contains(
        "Ранний доступ: это устройство получает обновления на день раньше остальных. Удобно, чтобы проверить "
        "новое до того, как оно придёт всем."));
    KitButton *off = button_with(app.content, "Ранний доступ: выключен");
    ASSERT_TRUE(off);
    EXPECT_EQ(off->looks().normal, UIKit::button_style(UIKit::NEUTRAL, UIKit::INK_ON_NEUTRAL));
    EXPECT_EQ(button_captions(app.content).last(), "Выйти из семьи");
    const size_t sent = server.request_count();

    off->click();
    EXPECT_EQ(guard->channel(), "pilot");
    KitButton *on = button_with(app.content, "Ранний доступ: включён");
    ASSERT_TRUE(on);
    EXPECT_EQ(on->looks().normal, UIKit::button_style(UIKit::LILAC, UIKit::INK_ON_LILAC));
    EXPECT_FALSE(button_with(app.content, "Ранний доступ: выключен"));

    on->click();
    EXPECT_EQ(guard->channel(), "stable");
    EXPECT_TRUE(button_with(app.content, "Ранний доступ: выключен"));
    EXPECT_EQ(server.request_count(), sent);
}

} // namespace
