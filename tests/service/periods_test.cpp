// Recurring tasks: one task per rule and period in the service's zone, a
// fresh task when a period begins, lapsed tasks of past periods.
#include "service_fixture.h"

#include "service/periods.h"

#include <QDateTime>

namespace service_test {
namespace {

// The trailing Z makes Qt read the text as UTC, so the result does not depend on the zone of the
// machine. It is in seconds, as ManualClock::set() takes it.
qint64 at(const char *iso_utc)
{
    return QDateTime::fromString(QString::fromLatin1(iso_utc), Qt::ISODate).toSecsSinceEpoch();
}

// One moment with the three keys expected for it. The name becomes part of the test's name, so it
// must be unique and made of letters, digits and underscores.
struct PeriodCase {
    const char *name;
    const char *zone;
    const char *moment; // UTC
    const char *day, *week, *month;
};

// Needs no server or database: the keys are computed from the zone and the moment alone.
class PeriodKeyTest : public ::testing::TestWithParam<PeriodCase> {};

TEST_P(PeriodKeyTest, MomentFallsIntoItsDayWeekAndMonth)
{
    const PeriodCase &c = GetParam();
    const auto zone = service::zone_from_id(QString::fromLatin1(c.zone));
    ASSERT_TRUE(zone);
    const service::Periods periods(*zone);
    const qint64 moment = at(c.moment);
    // The three keys are checked for the same moment because they can disagree about the year: on
    // 2027-01-01 the day and month say 2027 while the week still says 2026.
    EXPECT_EQ(periods.key(service::Cadence::daily, moment), QString::fromLatin1(c.day));
    EXPECT_EQ(periods.key(service::Cadence::weekly, moment), QString::fromLatin1(c.week));
    EXPECT_EQ(periods.key(service::Cadence::monthly, moment), QString::fromLatin1(c.month));
}

// Two cases without a note of their own: 2024-12-30 is a Monday whose week contains Thursday 2
// January 2025, so it is 2025-W01 although the month is 2024-12. New York is four hours behind UTC
// on the last date, so 02:00 on 1 April is 22:00 on 31 March there, and the month key stays
// 2026-03.
INSTANTIATE_TEST_SUITE_P(
    Calendar, PeriodKeyTest,
    ::testing::Values(PeriodCase{"midweek", "UTC", "2026-03-04T10:00:00Z", "2026-03-04", "2026-W10", "2026-03"},
                      // 2027-01-01 is a Friday of the last ISO week of 2026.
                      PeriodCase{"iso_year_end", "UTC", "2027-01-01T12:00:00Z", "2027-01-01", "2026-W53", "2027-01"},
                      PeriodCase{"iso_year_start", "UTC", "2024-12-30T00:00:00Z", "2024-12-30", "2025-W01", "2024-12"},
                      // 23:30 UTC on Sunday is already Monday in Moscow.
                      PeriodCase{"zone_moves_day_and_week", "Europe/Moscow", "2026-03-08T23:30:00Z", "2026-03-09",
                                 "2026-W11", "2026-03"},
                      PeriodCase{"zone_behind_utc", "America/New_York", "2026-04-01T02:00:00Z", "2026-03-31",
                                 "2026-W14", "2026-03"}),
    [](const ::testing::TestParamInfo<PeriodCase> &info) { return std::string(info.param.name); });

TEST(PeriodZoneTest, UnknownZoneIsRefused)
{
    EXPECT_FALSE(service::zone_from_id(QStringLiteral("Mars/Olympus_Mons")));
    // An empty id is not an error like an unknown one: it still yields a zone.
    EXPECT_TRUE(service::zone_from_id(QString()));
}

class RolloverTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        // A skip or fatal failure in the base SetUp returns just from that function. Without this
        // check the calls below would go on without a running service.
        if (IsSkipped() || HasFatalFailure())
            return;
        family = create_family("Календарёвы");
        child = add_child(family.token, "Лиза");
        child_token = pair_child(family.token, child);
        // One rule of each cadence, with different points, so that a test can tell from the title
        // which period ended and from the balance what was paid.
        assign(family.token, child, {"Зарядка"}, "daily", 5);
        assign(family.token, child, {"Уборка"}, "weekly", 20);
        assign(family.token, child, {"Генеральная"}, "monthly", 100);
    }

    std::string path(qint64 id, const char *action) { return "/api/tasks/" + std::to_string(id) + "/" + action; }

    Family family;
    qint64 child = 0;
    QString child_token;
};

TEST_P(RolloverTest, EachPeriodBringsAFreshAvailableTask)
{
    const qint64 monday_daily = task_id(child_token, "Зарядка");
    const qint64 weekly = task_id(child_token, "Уборка");
    const qint64 monthly = task_id(child_token, "Генеральная");
    // All three are submitted but just the daily one is approved, which leaves 5 points as the
    // expected balance to the end of the test.
    for (qint64 id : {monday_daily, weekly, monthly})
        ASSERT_EQ(http->post(path(id, "submit"), {}, child_token).status, 200);
    ASSERT_EQ(http->post(path(monday_daily, "approve"), {}, family.token).status, 200);

    // Wednesday 10:00 -> Thursday 00:00 UTC: a new day, same week and month.
    clock->set(at("2026-03-05T00:00:00Z"));
    QJsonArray tasks = child_dashboard(child_token).value("tasks").toArray();
    ASSERT_EQ(tasks.size(), 3);
    const QJsonObject today = find_by(tasks, "title", "Зарядка");
    // The title is the same but the id is new: a new period brings a new row instead of resetting
    // the old one.
    EXPECT_NE(today.value("id").toInteger(), monday_daily);
    EXPECT_EQ(today.value("status").toString(), "available");
    // The weekly task keeps both its id and its state, since 5 March is still in 2026-W10.
    EXPECT_EQ(find_by(tasks, "title", "Уборка").value("id").toInteger(), weekly);
    EXPECT_EQ(find_by(tasks, "title", "Уборка").value("status").toString(), "submitted");

    // Monday of the next week: the weekly task starts over; the month goes on.
    clock->set(at("2026-03-09T08:00:00Z"));
    tasks = child_dashboard(child_token).value("tasks").toArray();
    EXPECT_NE(find_by(tasks, "title", "Уборка").value("id").toInteger(), weekly);
    EXPECT_EQ(find_by(tasks, "title", "Уборка").value("status").toString(), "available");
    EXPECT_EQ(find_by(tasks, "title", "Генеральная").value("id").toInteger(), monthly);

    // On 1 April the month key changes from 2026-03 to 2026-04. The day and the week have changed
    // too, so all three tasks are new, and the count below shows that the old ones are gone from
    // the list.
    clock->set(at("2026-04-01T00:00:00Z"));
    tasks = child_dashboard(child_token).value("tasks").toArray();
    EXPECT_NE(find_by(tasks, "title", "Генеральная").value("id").toInteger(), monthly);
    EXPECT_EQ(tasks.size(), 3) << "one task per rule, never a pile of old ones";

    // Earned stars stay earned across periods.
    EXPECT_EQ(child_dashboard(child_token).value("balance").toInteger(), 5);
}

TEST_P(RolloverTest, TaskOfAPastPeriodLapsesAndCannotBeApproved)
{
    const qint64 yesterday = task_id(child_token, "Зарядка");
    ASSERT_EQ(http->post(path(yesterday, "submit"), {}, child_token).status, 200);
    const qint64 old_available = task_id(child_token, "Уборка");

    clock->set(at("2026-03-05T06:00:00Z"));
    // No dashboard is loaded between moving the clock and this request, so the approval itself has
    // to notice that the task's day is over.
    const Reply late = http->post(path(yesterday, "approve"), {}, family.token);
    EXPECT_EQ(late.status, 409);
    EXPECT_EQ(late.detail(), "Срок этого дела прошёл");
    EXPECT_EQ(child_dashboard(child_token).value("balance").toInteger(), 0);

    // The parent no longer sees it waiting.
    const QJsonArray waiting = parent_dashboard(family.token).value("tasks").toArray();
    // find_by gives an empty object when nothing matches.
    EXPECT_TRUE(find_by(waiting, "id", yesterday).isEmpty());

    // 16 March lies in 2026-W12, two weeks after the task's own week. A task that was never handed
    // in is refused just like a late approval.
    clock->set(at("2026-03-16T06:00:00Z"));
    EXPECT_EQ(http->post(path(old_available, "submit"), {}, child_token).status, 409);
}

TEST_P(RolloverTest, DashboardLoadsWithinAPeriodCreateNoNewTasks)
{
    const qint64 first = task_id(child_token, "Зарядка");
    // The last second of the day still belongs to it. The other side of the boundary, 00:00:00 of
    // 5 March, is covered by the first test.
    clock->set(at("2026-03-04T23:59:59Z"));
    EXPECT_EQ(task_id(child_token, "Зарядка"), first);
    // Loading the child's and then the parent's dashboard must leave one task for each of the
    // three rules.
    EXPECT_EQ(parent_dashboard(family.token).value("tasks").toArray().size(), 3);
}

INSTANTIATE_TEST_SUITE_P(Backends, RolloverTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
