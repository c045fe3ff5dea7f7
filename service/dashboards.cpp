// The two dashboards, in the shape the client reads (numbers are integers).
#include "clock.h"
#include "db.h"
#include "domain.h"
#include "json_text.h"
#include "periods.h"

namespace service {

namespace {

// Tasks of the current periods only: a task of a past period has lapsed.
constexpr const char *CURRENT_TASKS =
    "SELECT t.id, r.title, r.points, t.status, r.cadence, p.name, c.id, c.name"
    " FROM tasks t JOIN rules r ON r.id = t.rule_id JOIN parents p ON p.id = r.creator_id"
    " JOIN children c ON c.id = t.child_id"
    " WHERE t.family_id = ? AND (? = 0 OR t.child_id = ?) AND t.period = CASE r.cadence"
    " WHEN 'daily' THEN CAST(? AS TEXT) WHEN 'weekly' THEN CAST(? AS TEXT) ELSE CAST(? AS TEXT) END"
    " ORDER BY c.id, CASE r.cadence WHEN 'daily' THEN 0 WHEN 'weekly' THEN 1 ELSE 2 END, t.id";

// Each task's keys in name order, as every object of the replies.
Outcome<Done> write_current_tasks(Context &ctx, JsonWriter &out, qint64 family_id, qint64 child_id, bool with_child)
{
    const PeriodKeys periods = ctx.periods.keys(ctx.clock.now());
    auto query = ctx.db.run(CURRENT_TASKS, {family_id, child_id, child_id, periods.day, periods.week, periods.month});
    if (!query)
        return query.failure();
    out.begin_array();
    while (query->next()) {
        out.begin_object().field("cadence", query->value(4).toString());
        if (with_child)
            out.field("child_id", query->value(6).toLongLong()).field("child_name", query->value(7).toString());
        out.field("creator_name", query->value(5).toString())
            .field("id", query->value(0).toLongLong())
            .field("points", query->value(2).toLongLong())
            .field("status", query->value(3).toString())
            .field("title", query->value(1).toString())
            .end_object();
    }
    out.end_array();
    return Done{};
}

} // namespace

// The replies are written as they are read, keys in name order (as
// QJsonDocument wrote them), so the reads follow the keys.
Outcome<JsonText> child_dashboard(Context &ctx, const Caller &caller)
{
    if (auto ensured = ensure_current_tasks(ctx, caller.family_id, caller.child_id); !ensured)
        return ensured.failure();

    auto child = ctx.db.run("SELECT name, chores_earned - chores_spent, school_earned - school_spent"
                            " FROM children WHERE id = ?",
                            {caller.child_id});
    if (!child)
        return child.failure();
    const bool found = child->next();
    const QString name = found ? child->value(0).toString() : QString();
    const qint64 balance = found ? child->value(1).toLongLong() : 0;
    const qint64 school_balance = found ? child->value(2).toLongLong() : 0;
    child->finish();

    JsonWriter out;
    out.begin_object();
    if (found) {
        out.field("balance", balance);
        out.key("child").begin_object().field("id", caller.child_id).field("name", name).end_object();
    }

    auto rewards = ctx.db.run("SELECT w.id, w.title, w.cost, w.domain, CASE WHEN EXISTS (SELECT 1 FROM redemptions x"
                              " WHERE x.reward_id = w.id AND x.child_id = ? AND x.status = 'requested') THEN 1 ELSE 0 END"
                              " FROM rewards w WHERE w.family_id = ? ORDER BY w.id",
                              {caller.child_id, caller.family_id});
    if (!rewards)
        return rewards.failure();
    out.key("rewards").begin_array();
    while (rewards->next()) {
        out.begin_object()
            .field("cost", rewards->value(2).toLongLong())
            .field("domain", rewards->value(3).toString())
            .field("id", rewards->value(0).toLongLong())
            .field("status", rewards->value(4).toInt() ? QStringLiteral("requested") : QString())
            .field("title", rewards->value(1).toString())
            .end_object();
    }
    out.end_array();

    if (found)
        out.field("school_balance", school_balance);
    out.key("tasks");
    if (auto tasks = write_current_tasks(ctx, out, caller.family_id, caller.child_id, false); !tasks)
        return tasks.failure();
    out.end_object();
    return out.take();
}

Outcome<JsonText> parent_dashboard(Context &ctx, const Caller &caller)
{
    if (auto ensured = ensure_current_tasks(ctx, caller.family_id, 0); !ensured)
        return ensured.failure();

    JsonWriter out;
    out.begin_object();
    auto children = ctx.db.run(
        "SELECT c.id, c.name, c.chores_earned - c.chores_spent, c.school_earned - c.school_spent,"
        " (SELECT COUNT(*) FROM devices d WHERE d.child_id = c.id AND d.revoked_at IS NULL)"
        " FROM children c WHERE c.family_id = ? ORDER BY c.id",
        {caller.family_id});
    if (!children)
        return children.failure();
    out.key("children").begin_array();
    while (children->next())
        out.begin_object()
            .field("balance", children->value(2).toLongLong())
            .field("devices", children->value(4).toLongLong())
            .field("id", children->value(0).toLongLong())
            .field("name", children->value(1).toString())
            .field("school_balance", children->value(3).toLongLong())
            .end_object();
    out.end_array();

    auto family = ctx.db.run("SELECT name FROM families WHERE id = ?", {caller.family_id});
    if (!family)
        return family.failure();
    if (family->next())
        out.key("family").begin_object().field("id", caller.family_id).field("name", family->value(0).toString()).end_object();
    family->finish();

    auto parents = ctx.db.run("SELECT id, name FROM parents WHERE family_id = ? ORDER BY id", {caller.family_id});
    if (!parents)
        return parents.failure();
    out.key("parents").begin_array();
    while (parents->next())
        out.begin_object()
            .field("id", parents->value(0).toLongLong())
            .field("name", parents->value(1).toString())
            .end_object();
    out.end_array();

    auto redemptions = ctx.db.run("SELECT x.id, x.title, x.cost, x.domain, x.status, c.id, c.name"
                                  " FROM redemptions x JOIN children c ON c.id = x.child_id"
                                  " WHERE x.family_id = ? AND x.status = 'requested' ORDER BY x.id",
                                  {caller.family_id});
    if (!redemptions)
        return redemptions.failure();
    out.key("redemptions").begin_array();
    while (redemptions->next())
        out.begin_object()
            .field("child_id", redemptions->value(5).toLongLong())
            .field("child_name", redemptions->value(6).toString())
            .field("cost", redemptions->value(2).toLongLong())
            .field("domain", redemptions->value(3).toString())
            .field("id", redemptions->value(0).toLongLong())
            .field("status", redemptions->value(4).toString())
            .field("title", redemptions->value(1).toString())
            .end_object();
    out.end_array();

    auto rewards = ctx.db.run("SELECT id, title, cost, domain FROM rewards WHERE family_id = ? ORDER BY id",
                              {caller.family_id});
    if (!rewards)
        return rewards.failure();
    out.key("rewards").begin_array();
    while (rewards->next())
        out.begin_object()
            .field("cost", rewards->value(2).toLongLong())
            .field("domain", rewards->value(3).toString())
            .field("id", rewards->value(0).toLongLong())
            .field("title", rewards->value(1).toString())
            .end_object();
    out.end_array();

    auto rules = ctx.db.run("SELECT r.id, r.child_id, c.name, r.title, r.points, r.cadence, p.name"
                            " FROM rules r JOIN children c ON c.id = r.child_id JOIN parents p ON p.id = r.creator_id"
                            " WHERE r.family_id = ? ORDER BY r.id",
                            {caller.family_id});
    if (!rules)
        return rules.failure();
    out.key("rules").begin_array();
    while (rules->next())
        out.begin_object()
            .field("cadence", rules->value(5).toString())
            .field("child_id", rules->value(1).toLongLong())
            .field("child_name", rules->value(2).toString())
            .field("creator_name", rules->value(6).toString())
            .field("id", rules->value(0).toLongLong())
            .field("points", rules->value(4).toLongLong())
            .field("title", rules->value(3).toString())
            .end_object();
    out.end_array();

    out.key("tasks");
    if (auto tasks = write_current_tasks(ctx, out, caller.family_id, 0, true); !tasks)
        return tasks.failure();
    out.end_object();
    return out.take();
}

} // namespace service
