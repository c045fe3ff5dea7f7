// The change hub on its own: waits that hold no thread are woken by a
// change of their family only, at once when the change came first, never
// twice, and all at once when the service stops.
#include "service/changes.h"

#include <gtest/gtest.h>

#include <QString>
#include <atomic>
#include <vector>

namespace {

std::shared_ptr<service::ChangeHub> fresh_hub(const char *name)
{
    return service::ChangeHub::for_database(QStringLiteral("sqlite:/nonexistent/hub-test-%1").arg(QLatin1String(name)));
}

TEST(ChangeHubTest, ChangeWakesItsFamilysWaitsOnlyAndOnce)
{
    const auto hub = fresh_hub("family");
    std::vector<int> woken(4, 0);
    hub->subscribe(1, 5, [&] { ++woken[0]; });
    hub->subscribe(1, 5, [&] { ++woken[1]; });
    hub->subscribe(2, 5, [&] { ++woken[2]; });
    EXPECT_EQ(hub->subscribed(), 3u);

    hub->publish(1, 6);
    EXPECT_EQ(woken, (std::vector<int>{1, 1, 0, 0}));
    hub->publish(1, 7);
    EXPECT_EQ(woken, (std::vector<int>{1, 1, 0, 0})) << "a wait is woken once";
    EXPECT_EQ(hub->subscribed(), 1u);

    // Subscribing behind a counter already published wakes at once.
    hub->subscribe(1, 6, [&] { ++woken[3]; });
    EXPECT_EQ(woken[3], 1);
    hub->publish(2, 3);
    EXPECT_EQ(woken[2], 0) << "an older counter than the wait's wakes nothing";
}

TEST(ChangeHubTest, CancelledWaitIsNotWokenAndStopWakesTheRest)
{
    const auto hub = fresh_hub("cancel");
    std::atomic<int> woken{0};
    const auto ticket = hub->subscribe(9, 0, [&] { woken += 100; });
    hub->subscribe(9, 0, [&] { ++woken; });
    hub->subscribe(10, 0, [&] { ++woken; });
    EXPECT_TRUE(hub->unsubscribe(ticket));
    EXPECT_FALSE(hub->unsubscribe(ticket));
    hub->wake_all();
    EXPECT_EQ(woken.load(), 2);
    EXPECT_EQ(hub->subscribed(), 0u);
    hub->publish(9, 1);
    EXPECT_EQ(woken.load(), 2);
}

TEST(ChangeHubTest, ServersOnOneDatabaseShareOneHub)
{
    EXPECT_EQ(fresh_hub("shared"), fresh_hub("shared"));
    EXPECT_NE(fresh_hub("shared"), fresh_hub("other"));
}

} // namespace
