// The two dashboards, in the shape the client reads (numbers are integers).
#include "clock.h"
#include "db.h"
#include "domain.h"
#include "family_domain.h"
#include "periods.h"

#include <QJsonArray>

namespace service {

namespace {

// Tasks of the current periods only: a task of a past period has lapsed.
// A paused or deleted rule's task shows only once it was submitted (it can
// still be approved or returned); a task made once shows until the end of
// the day it was approved.
constexpr const char *CURRENT_TASKS =
    "SELECT t.id, t.title, t.points, t.status, r.cadence, p.name, c.id, c.name, t.reason"
    " FROM tasks t JOIN rules r ON r.id = t.rule_id JOIN parents p ON p.id = r.creator_id"
    " JOIN children c ON c.id = t.child_id"
    " WHERE t.family_id = ? AND (? = 0 OR t.child_id = ?) AND t.period = CASE r.cadence"
    " WHEN 'daily' THEN CAST(? AS TEXT) WHEN 'weekly' THEN CAST(? AS TEXT) WHEN 'once' THEN 'once'"
    " ELSE CAST(? AS TEXT) END"
    " AND (r.status = 'active' OR t.status <> 'available')"
    " AND (r.cadence <> 'once' OR t.status <> 'approved' OR t.decided_at >= ?)"
    " ORDER BY c.id, CASE r.cadence WHEN 'daily' THEN 0 WHEN 'weekly' THEN 1 WHEN 'monthly' THEN 2 ELSE 3 END, t.id";

Outcome<QJsonArray> current_tasks(Context &ctx, qint64 family_id, qint64 child_id, bool with_child)
{
    const qint64 now = ctx.clock.now();
    const PeriodKeys periods = ctx.periods.keys(now);
    auto query = ctx.db.run(CURRENT_TASKS, {family_id, child_id, child_id, periods.day, periods.week, periods.month,
                                            ctx.periods.day_start(now)});
    if (!query)
        return query.error();
    QJsonArray tasks;
    while (query->next()) {
        QJsonObject task{
            {QStringLiteral("id"), query->value(0).toLongLong()},
            {QStringLiteral("title"), query->value(1).toString()},
            {QStringLiteral("points"), query->value(2).toLongLong()},
            {QStringLiteral("status"), query->value(3).toString()},
            {QStringLiteral("cadence"), query->value(4).toString()},
            {QStringLiteral("creator_name"), query->value(5).toString()},
        };
        if (with_child) {
            task.insert(QStringLiteral("child_id"), query->value(6).toLongLong());
            task.insert(QStringLiteral("child_name"), query->value(7).toString());
        }
        if (!query->value(8).isNull())
            task.insert(QStringLiteral("reason"), query->value(8).toString());
        tasks.append(task);
    }
    return tasks;
}

} // namespace

Outcome<QJsonObject> child_dashboard(Context &ctx, const Caller &caller)
{
    if (auto ensured = ensure_current_tasks(ctx, caller.family_id, caller.child_id); !ensured)
        return ensured.error();

    QJsonObject out;
    auto child = ctx.db.run("SELECT name, chores_earned - chores_spent, school_earned - school_spent"
                            " FROM children WHERE id = ?",
                            {caller.child_id});
    if (!child)
        return child.error();
    if (child->next()) {
        out.insert(QStringLiteral("child"), QJsonObject{{QStringLiteral("id"), caller.child_id},
                                                        {QStringLiteral("name"), child->value(0).toString()}});
        out.insert(QStringLiteral("balance"), child->value(1).toLongLong());
        out.insert(QStringLiteral("school_balance"), child->value(2).toLongLong());
    }

    auto tasks = current_tasks(ctx, caller.family_id, caller.child_id, false);
    if (!tasks)
        return tasks.error();
    out.insert(QStringLiteral("tasks"), tasks.value());

    auto goal = goal_of(ctx, caller.child_id);
    if (!goal)
        return goal.error();
    out.insert(QStringLiteral("goal"), goal.value());

    // The open order's id lets the child cancel it.
    auto rewards = ctx.db.run("SELECT w.id, w.title, w.cost, w.domain, (SELECT MAX(x.id) FROM redemptions x"
                              " WHERE x.reward_id = w.id AND x.child_id = ? AND x.status = 'requested')"
                              " FROM rewards w WHERE w.family_id = ? AND w.deleted_at IS NULL ORDER BY w.id",
                              {caller.child_id, caller.family_id});
    if (!rewards)
        return rewards.error();
    QJsonArray reward_list;
    while (rewards->next()) {
        const bool requested = !rewards->value(4).isNull();
        QJsonObject reward{
            {QStringLiteral("id"), rewards->value(0).toLongLong()},
            {QStringLiteral("title"), rewards->value(1).toString()},
            {QStringLiteral("cost"), rewards->value(2).toLongLong()},
            {QStringLiteral("domain"), rewards->value(3).toString()},
            {QStringLiteral("status"), requested ? QStringLiteral("requested") : QString()},
        };
        if (requested)
            reward.insert(QStringLiteral("redemption_id"), rewards->value(4).toLongLong());
        reward_list.append(reward);
    }
    out.insert(QStringLiteral("rewards"), reward_list);
    return out;
}

Outcome<QJsonObject> parent_dashboard(Context &ctx, const Caller &caller)
{
    if (auto ensured = ensure_current_tasks(ctx, caller.family_id, 0); !ensured)
        return ensured.error();

    QJsonObject out;
    auto family = ctx.db.run("SELECT name FROM families WHERE id = ?", {caller.family_id});
    if (!family)
        return family.error();
    if (family->next())
        out.insert(QStringLiteral("family"), QJsonObject{{QStringLiteral("id"), caller.family_id},
                                                         {QStringLiteral("name"), family->value(0).toString()}});

    auto parents = ctx.db.run("SELECT id, name FROM parents WHERE family_id = ? ORDER BY id", {caller.family_id});
    if (!parents)
        return parents.error();
    QJsonArray parent_list;
    while (parents->next())
        parent_list.append(QJsonObject{{QStringLiteral("id"), parents->value(0).toLongLong()},
                                       {QStringLiteral("name"), parents->value(1).toString()}});
    out.insert(QStringLiteral("parents"), parent_list);

    // Waiting: submitted tasks of the current periods (a lapsed one can no
    // longer be approved) and open orders.
    const qint64 now = ctx.clock.now();
    const PeriodKeys periods = ctx.periods.keys(now);
    auto children = ctx.db.run(
        "SELECT c.id, c.name, c.chores_earned - c.chores_spent, c.school_earned - c.school_spent,"
        " (SELECT COUNT(*) FROM devices d WHERE d.child_id = c.id AND d.revoked_at IS NULL),"
        " (SELECT COUNT(*) FROM tasks t JOIN rules r ON r.id = t.rule_id WHERE t.child_id = c.id"
        " AND t.status = 'submitted' AND t.period = CASE r.cadence WHEN 'daily' THEN CAST(? AS TEXT)"
        " WHEN 'weekly' THEN CAST(? AS TEXT) WHEN 'once' THEN 'once' ELSE CAST(? AS TEXT) END),"
        " (SELECT COUNT(*) FROM redemptions x WHERE x.child_id = c.id AND x.status = 'requested')"
        " FROM children c WHERE c.family_id = ? ORDER BY c.id",
        {periods.day, periods.week, periods.month, caller.family_id});
    if (!children)
        return children.error();
    QJsonArray child_list;
    while (children->next())
        child_list.append(QJsonObject{
            {QStringLiteral("id"), children->value(0).toLongLong()},
            {QStringLiteral("name"), children->value(1).toString()},
            {QStringLiteral("balance"), children->value(2).toLongLong()},
            {QStringLiteral("school_balance"), children->value(3).toLongLong()},
            {QStringLiteral("devices"), children->value(4).toLongLong()},
            {QStringLiteral("waiting_tasks"), children->value(5).toLongLong()},
            {QStringLiteral("waiting_orders"), children->value(6).toLongLong()},
        });
    children->finish();
    for (qsizetype i = 0; i < child_list.size(); ++i) {
        QJsonObject child = child_list.at(i).toObject();
        auto goal = goal_of(ctx, child.value(QStringLiteral("id")).toInteger());
        if (!goal)
            return goal.error();
        child.insert(QStringLiteral("goal"), goal.value());
        child_list[i] = child;
    }
    out.insert(QStringLiteral("children"), child_list);

    auto rules = ctx.db.run("SELECT r.id, r.child_id, c.name, r.title, r.points, r.cadence, p.name, r.status"
                            " FROM rules r JOIN children c ON c.id = r.child_id JOIN parents p ON p.id = r.creator_id"
                            " WHERE r.family_id = ? AND r.status <> 'deleted' ORDER BY r.id",
                            {caller.family_id});
    if (!rules)
        return rules.error();
    QJsonArray rule_list;
    while (rules->next())
        rule_list.append(QJsonObject{
            {QStringLiteral("id"), rules->value(0).toLongLong()},
            {QStringLiteral("child_id"), rules->value(1).toLongLong()},
            {QStringLiteral("child_name"), rules->value(2).toString()},
            {QStringLiteral("title"), rules->value(3).toString()},
            {QStringLiteral("points"), rules->value(4).toLongLong()},
            {QStringLiteral("cadence"), rules->value(5).toString()},
            {QStringLiteral("creator_name"), rules->value(6).toString()},
            {QStringLiteral("status"), rules->value(7).toString()},
        });
    out.insert(QStringLiteral("rules"), rule_list);

    auto tasks = current_tasks(ctx, caller.family_id, 0, true);
    if (!tasks)
        return tasks.error();
    out.insert(QStringLiteral("tasks"), tasks.value());

    auto redemptions = ctx.db.run("SELECT x.id, x.title, x.cost, x.domain, x.status, c.id, c.name"
                                  " FROM redemptions x JOIN children c ON c.id = x.child_id"
                                  " WHERE x.family_id = ? AND x.status = 'requested' ORDER BY x.id",
                                  {caller.family_id});
    if (!redemptions)
        return redemptions.error();
    QJsonArray redemption_list;
    while (redemptions->next())
        redemption_list.append(QJsonObject{
            {QStringLiteral("id"), redemptions->value(0).toLongLong()},
            {QStringLiteral("title"), redemptions->value(1).toString()},
            {QStringLiteral("cost"), redemptions->value(2).toLongLong()},
            {QStringLiteral("domain"), redemptions->value(3).toString()},
            {QStringLiteral("status"), redemptions->value(4).toString()},
            {QStringLiteral("child_id"), redemptions->value(5).toLongLong()},
            {QStringLiteral("child_name"), redemptions->value(6).toString()},
        });
    out.insert(QStringLiteral("redemptions"), redemption_list);

    auto rewards = ctx.db.run("SELECT id, title, cost, domain FROM rewards WHERE family_id = ? AND deleted_at IS NULL ORDER BY id",
                              {caller.family_id});
    if (!rewards)
        return rewards.error();
    QJsonArray reward_list;
    while (rewards->next())
        reward_list.append(QJsonObject{
            {QStringLiteral("id"), rewards->value(0).toLongLong()},
            {QStringLiteral("title"), rewards->value(1).toString()},
            {QStringLiteral("cost"), rewards->value(2).toLongLong()},
            {QStringLiteral("domain"), rewards->value(3).toString()},
        });
    out.insert(QStringLiteral("rewards"), reward_list);
    return out;
}

} // namespace service
