// Live dashboards when the family service goes away and comes back, on the
// stepped clock: a failed poll keeps the last good screen with the offline
// mark (built once, not once per retry), and the first retry that reaches
// the service again takes the mark away without a storm of requests.
#include "support/live_family.h"

#include "platform/frame_clock.h"
#include "service/changes.h"

using namespace client_test;

namespace {

class OfflineFamily : public LiveFamily {
protected:
    OfflineFamily() : LiveFamily(true) {}

    static bool marked_offline(LiveApp &app)
    {
        for (const QString &text : label_texts(app.content)) {
            if (text.startsWith(QStringLiteral("Нет связи")))
                return true;
        }
        return false;
    }
    bool quiet_now()
    {
        for (LiveApp *app : {&mom, &dad, &child}) {
            if (app->requests_in_flight() > 0)
                return false;
        }
        return true;
    }
    // While the service is away: every poll sent has failed, each watch
    // waits for its next retry.
    bool all_retrying()
    {
        for (LiveApp *app : {&mom, &dad, &child}) {
            if (app->change_watch().running() && app->change_watch().retry_waiting().count() == 0)
                return false;
        }
        return quiet_now();
    }
    // Once it is back: each client waits for its retry or has lost its mark.
    bool retrying_or_current()
    {
        for (LiveApp *app : {&mom, &dad, &child}) {
            if (app->change_watch().retry_waiting().count() == 0 && marked_offline(*app))
                return false;
        }
        return quiet_now();
    }
    static void step_second() { platform::FrameClock::instance().step(1.0); }
    // Steps the clock a second at a time until `done` holds, at most
    // `seconds`; after each step the loop runs until `settled` holds, so
    // whatever the step sent has been answered or has failed.
    template <typename Done, typename Settled>
    bool step_until(Done done, Settled settled, int seconds)
    {
        for (int second = 0; second <= seconds; ++second) {
            if (!run_until(settled))
                return false;
            if (done())
                return true;
            step_second();
        }
        return false;
    }
};

TEST_F(OfflineFamily, AFailedPollKeepsTheScreenMarkedUntilTheServiceAnswersAgain)
{
    make_family();
    assign("Полить цветы");
    ASSERT_TRUE(run_until([&] { return card_with(child.content, "Полить цветы") && shows(dad, "Полить цветы"); }));
    ASSERT_TRUE(quiet());
    dad.task_list_field->setPlainText("Вынести мусор");
    ASSERT_FALSE(marked_offline(dad));
    ASSERT_TRUE(button_with(dad.content, "Назначить список")->isEnabled());

    const int port = service->port();
    service->stop();
    ASSERT_TRUE(step_until([&] { return marked_offline(dad) && marked_offline(child); }, [&] { return all_retrying(); }, 10));

    // The last good screen stays, marked, its actions off, the typed text kept.
    EXPECT_EQ(dad.parent_tab, 1);
    EXPECT_TRUE(shows(dad, "Полить цветы"));
    EXPECT_EQ(dad.task_list_field->toPlainText(), "Вынести мусор");
    EXPECT_FALSE(button_with(dad.content, "Назначить список")->isEnabled());
    EXPECT_TRUE(card_with(child.content, "Полить цветы"));
    // Further failures find the mark shown: nothing is built again.
    const int dad_built = dad.screens_built();
    const int child_built = child.screens_built();
    for (int second = 0; second < 10; ++second) {
        step_second();
        ASSERT_TRUE(run_until([&] { return all_retrying(); }));
    }
    EXPECT_EQ(dad.screens_built(), dad_built);
    EXPECT_EQ(child.screens_built(), child_built);

    service = make_service();
    const service::StartResult started = service->start("127.0.0.1", port);
    ASSERT_TRUE(started) << started.error().detail.toStdString();
    const int dad_polls = dad.change_watch().polls_sent();
    const int child_polls = child.change_watch().polls_sent();
    // Ten seconds of failures put the next retry at most 16 s away.
    ASSERT_TRUE(step_until([&] { return !marked_offline(mom) && !marked_offline(dad) && !marked_offline(child); },
                           [&] { return retrying_or_current(); }, 17));
    EXPECT_TRUE(button_with(dad.content, "Назначить список")->isEnabled());
    EXPECT_EQ(dad.task_list_field->toPlainText(), "Вынести мусор");
    // One poll that answered at once, then one held by the service.
    EXPECT_LE(dad.change_watch().polls_sent() - dad_polls, 2);
    EXPECT_LE(child.change_watch().polls_sent() - child_polls, 2);

    // And changes flow again.
    assign("Сложить бельё");
    EXPECT_TRUE(run_until([&] { return shows(dad, "Сложить бельё"); }));
    EXPECT_TRUE(run_until([&] { return card_with(child.content, "Сложить бельё") != nullptr; }));
}

TEST_F(OfflineFamily, ACallThatFailsWhileThePollWaitsIsClearedByAnAnswerAtOnce)
{
    make_family();
    ASSERT_TRUE(quiet());
    // Every client's poll is held by the service.
    const auto hub = service::ChangeHub::for_database(QStringLiteral("sqlite:") + dir.filePath("family.db"));
    ASSERT_TRUE(run_until([&] { return hub->subscribed() == 3; }));
    const int polls = dad.change_watch().polls_sent();
    // Dad's reload finds no free worker and runs out of time; his poll
    // waits on the service meanwhile.
    workers.hold();
    button_with(dad.content, "Обновить данные")->click();
    step_second();
    platform::FrameClock::instance().step(double(client::SERVICE_CALL_LIMIT.count()) / 1000.0);
    ASSERT_TRUE(run_until([&] { return marked_offline(dad); }));
    workers.release();
    // The service is there: the mark goes without a change in the family
    // and without waiting out the held poll.
    EXPECT_TRUE(run_until([&] { return !marked_offline(dad); }, 10'000));
    EXPECT_TRUE(button_with(dad.content, "Назначить список")->isEnabled());
    EXPECT_LE(dad.change_watch().polls_sent() - polls, 3);
}

TEST_F(OfflineFamily, ALongOutageCostsFewPollsAndBuildsOnce)
{
    make_family();
    ASSERT_TRUE(quiet());
    const int built = dad.screens_built();
    const int polls = dad.change_watch().polls_sent();
    service->stop();
    // Ten minutes away: the mark is built once, and the retries grow to a
    // minute apart (at least half of it with the jitter).
    for (int second = 0; second < 600; ++second) {
        step_second();
        ASSERT_TRUE(run_until([&] { return all_retrying(); })) << second;
    }
    EXPECT_TRUE(marked_offline(dad));
    EXPECT_EQ(dad.screens_built(), built + 1);
    const int sent = dad.change_watch().polls_sent() - polls;
    EXPECT_LE(sent, 7 + 600 / 30);
    EXPECT_GE(sent, 600 / 60);
}

} // namespace
