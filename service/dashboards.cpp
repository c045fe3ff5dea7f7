// The two dashboards, in the shape the client reads (numbers are integers).
// Written straight as JSON text; every object's keys go out in the order
// QJsonObject keeps them (sorted), which is the order the client has
// always received, so the bytes are the same as a QJsonDocument's.
#include "clock.h"
#include "db.h"
#include "domain.h"
#include "periods.h"

#include <algorithm>

namespace service {

namespace {

// Tasks of the current periods only: a task of a past period has lapsed.
// A paused or deleted rule's task shows only once it was submitted (it can
// still be approved or returned); a task made once shows until the end of
// the day it was approved. The list of the current periods repeats what
// the CASE picks, so that the index on (family_id, period) finds the
// current tasks alone instead of every task the family ever had.
constexpr const char *CURRENT_TASKS =
    "SELECT t.id, t.title, t.points, t.status, r.cadence, p.name, c.id, c.name, t.reason"
    " FROM tasks t JOIN rules r ON r.id = t.rule_id JOIN parents p ON p.id = r.creator_id"
    " JOIN children c ON c.id = t.child_id"
    " WHERE t.family_id = ? AND t.period IN (CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), 'once')"
    " AND (? = 0 OR t.child_id = ?) AND t.period = CASE r.cadence"
    " WHEN 'daily' THEN CAST(? AS TEXT) WHEN 'weekly' THEN CAST(? AS TEXT) WHEN 'once' THEN 'once'"
    " ELSE CAST(? AS TEXT) END"
    " AND (r.status = 'active' OR t.status <> 'available')"
    " AND (r.cadence <> 'once' OR t.status <> 'approved' OR t.decided_at >= ?)"
    " ORDER BY c.id, CASE r.cadence WHEN 'daily' THEN 0 WHEN 'weekly' THEN 1 WHEN 'monthly' THEN 2 ELSE 3 END, t.id";

// The first statement of each dashboard reads, with the family's change
// counter, how many active rules still lack their task of the current
// period (ensure_current_tasks' count), so a plain load is one round trip
// shorter. The child's also carries the child and the child's goal (a
// reward of the shop, unless deleted).
constexpr const char *CHILD_HEAD =
    "SELECT f.change_counter, (SELECT COUNT(*) FROM rules r WHERE r.family_id = f.id AND r.child_id = ?"
    " AND r.status = 'active' AND NOT EXISTS (SELECT 1 FROM tasks t WHERE t.rule_id = r.id AND t.period = CASE"
    " r.cadence WHEN 'daily' THEN CAST(? AS TEXT) WHEN 'weekly' THEN CAST(? AS TEXT) WHEN 'once' THEN 'once'"
    " ELSE CAST(? AS TEXT) END)),"
    " c.id, c.name, c.chores_earned - c.chores_spent, c.school_earned - c.school_spent,"
    " w.id, w.title, w.cost, w.domain"
    " FROM families f LEFT JOIN children c ON c.id = ?"
    " LEFT JOIN rewards w ON w.id = c.goal_reward_id AND w.deleted_at IS NULL"
    " WHERE f.id = ?";

// The same count as in CHILD_HEAD, but over the rules of the whole family. The placeholders take
// the day, week and month keys and then the family id.
constexpr const char *PARENT_HEAD =
    "SELECT f.change_counter, (SELECT COUNT(*) FROM rules r WHERE r.family_id = f.id"
    " AND r.status = 'active' AND NOT EXISTS (SELECT 1 FROM tasks t WHERE t.rule_id = r.id AND t.period = CASE"
    " r.cadence WHEN 'daily' THEN CAST(? AS TEXT) WHEN 'weekly' THEN CAST(? AS TEXT) WHEN 'once' THEN 'once'"
    " ELSE CAST(? AS TEXT) END)),"
    " f.name FROM families f WHERE f.id = ?";

// What a dashboard's body usually needs, so its buffer grows once.
constexpr size_t CHILD_BODY_BYTES = 4096;
constexpr size_t PARENT_BODY_BYTES = 16384;

// Appends the "tasks" key and its array to an object the caller has already opened. A child_id of
// 0 selects the tasks of the whole family. with_child adds the child's id and name to each task,
// which the parents' list needs to tell the children apart.
Outcome<Done> write_current_tasks(Context &ctx, JsonWriter &out, qint64 family_id, qint64 child_id, bool with_child)
{
    // One reading of the clock serves both the period keys and the start of the day, so the two
    // belong to the same moment within this query.
    const qint64 now = ctx.clock.now();
    const PeriodKeys periods = ctx.periods.keys(now);
    // The values are bound by position: the family, the three keys of the IN list, the child twice
    // (for the test against 0 and for the comparison), the three keys of the CASE, and the start
    // of the day for approved one-time tasks. A placeholder moved in CURRENT_TASKS has to move
    // here too.
    auto query = ctx.db.run(CURRENT_TASKS, {family_id, periods.day, periods.week, periods.month, child_id, child_id,
                                            periods.day, periods.week, periods.month, ctx.periods.day_start(now)});
    if (!query)
        return query.error();
    out.key("tasks").begin_array();
    while (query->next()) {
        // The column numbers follow the SELECT, while the fields go out in sorted order, which is
        // why the numbers jump. A new field must be placed by its name and not appended at the
        // end.
        out.begin_object().field("cadence", query->value(4).toString());
        if (with_child)
            out.field("child_id", query->value(6).toLongLong()).field("child_name", query->value(7).toString());
        out.field("creator_name", query->value(5).toString())
            .field("id", query->value(0).toLongLong())
            .field("points", query->value(2).toLongLong());
        // A task without a reason has no such key at all, rather than a null.
        if (!query->value(8).isNull())
            out.field("reason", query->value(8).toString());
        out.field("status", query->value(3).toString()).field("title", query->value(1).toString()).end_object();
    }
    out.end_array();
    return Done{};
}

// {"cost", "domain", "missing", "reward_id", "title"} from the reward's
// columns at `first` (id, title, cost, domain), or null without one.
void write_goal(JsonWriter &out, const Rows &rows, int first, qint64 chores_balance, qint64 school_balance)
{
    // The key is written before the test, so "goal" is present in both cases.
    out.key("goal");
    // The reward comes from a LEFT JOIN that skips deleted ones, so its id is NULL both when no
    // goal is set and when the chosen reward was deleted.
    if (rows.value(first).isNull()) {
        out.null();
        return;
    }
    const qint64 cost = rows.value(first + 2).toLongLong();
    const QString domain = rows.value(first + 3).toString();
    // Points of the two domains are not added together: a school reward is measured against the
    // school balance, any other against the chores balance.
    const qint64 balance = domain == QLatin1String("school") ? school_balance : chores_balance;
    // "missing" stops at zero: a cost of 50 with a balance of 30 leaves 20, and with a balance of
    // 80 it is 0, not -30.
    out.begin_object()
        .field("cost", cost)
        .field("domain", domain)
        .field("missing", std::max<qint64>(0, cost - balance))
        .field("reward_id", rows.value(first).toLongLong())
        .field("title", rows.value(first + 1).toString())
        .end_object();
}

} // namespace

// Returns an error when a query fails, a read without a counter when the family has no row, a read
// with the counter but no body when the caller's copy is current, and otherwise both. Callers have
// to tell these cases apart before they use the body.
Outcome<DashboardRead> child_dashboard(Context &ctx, const Caller &caller, const CopyIsCurrent &current)
{
    const PeriodKeys periods = ctx.periods.keys(ctx.clock.now());
    // The child's id is bound twice: first for the count of rules without a task, then for the
    // join that finds the child. The family's id comes last.
    auto head = ctx.db.run(CHILD_HEAD, {caller.child_id, periods.day, periods.week, periods.month, caller.child_id,
                                        caller.family_id});
    if (!head)
        return head.error();
    DashboardRead read;
    // Only a missing family gives no row. A missing child still gives one, with NULL in the
    // child's columns, because the child is joined with LEFT JOIN.
    if (!head->next())
        return read;
    read.counter = head->value(0).toLongLong();
    // Asked before anything else is done, so a current copy costs a single query and no tasks are
    // made on this path.
    if (current(*read.counter))
        return read;

    JsonWriter out;
    out.reserve(CHILD_BODY_BYTES);
    out.begin_object();
    // Without a child the keys "balance", "child" and "school_balance" are left out, while the
    // goal is null and the lists are still written.
    const bool child_found = !head->value(2).isNull();
    const qint64 balance = head->value(4).toLongLong();
    const qint64 school_balance = head->value(5).toLongLong();
    if (child_found) {
        out.field("balance", balance);
        out.key("child").begin_object().field("id", caller.child_id).field("name", head->value(3).toString()).end_object();
    }
    // 6 is the position of w.id in CHILD_HEAD; the title, cost and domain must follow it directly.
    // This reads the head's current row, so it has to stay before finish().
    write_goal(out, head.value(), 6, balance, school_balance);
    // Taken from the row before the head is finished, as the decision is used afterwards.
    const bool tasks_missing = head->value(1).toLongLong() > 0;
    head->finish();
    if (tasks_missing) {
        // Has to run before write_current_tasks below, so that tasks made now appear in this same
        // answer and not first in the next one.
        if (auto made = make_current_tasks(ctx, caller.family_id, caller.child_id); !made)
            return made.error();
    }

    // The open order's id lets the child cancel it.
    auto rewards = ctx.db.run("SELECT w.id, w.title, w.cost, w.domain, (SELECT MAX(x.id) FROM redemptions x"
                              " WHERE x.reward_id = w.id AND x.child_id = ? AND x.status = 'requested')"
                              " FROM rewards w WHERE w.family_id = ? AND w.deleted_at IS NULL ORDER BY w.id",
                              {caller.child_id, caller.family_id});
    if (!rewards)
        return rewards.error();
    out.key("rewards").begin_array();
    while (rewards->next()) {
        // MAX over no rows is NULL, so a NULL means that the child has no open order for this
        // reward. With several open orders the highest id is the one sent.
        const bool requested = !rewards->value(4).isNull();
        out.begin_object()
            .field("cost", rewards->value(2).toLongLong())
            .field("domain", rewards->value(3).toString())
            .field("id", rewards->value(0).toLongLong());
        // Sent only with an open order, whereas "status" below is written for each reward. The key
        // sorts between "id" and "status", hence the break in the chain.
        if (requested)
            out.field("redemption_id", rewards->value(4).toLongLong());
        out.field("status", requested ? QStringLiteral("requested") : QString())
            .field("title", rewards->value(1).toString())
            .end_object();
    }
    out.end_array();
    rewards->finish();

    // child_found is tested a second time because of the key order: "school_balance" belongs after
    // "rewards" and before "tasks", far from the "balance" written at the top.
    if (child_found)
        out.field("school_balance", school_balance);
    // The list holds one child's tasks, so the child's id and name are left out of each entry.
    if (auto tasks = write_current_tasks(ctx, out, caller.family_id, caller.child_id, false); !tasks)
        return tasks.error();
    out.end_object();
    // The body is set as the last step, so a query that fails halfway returns its error without
    // any partial JSON.
    read.body = out.take();
    return read;
}

// Takes the same path as child_dashboard, with the same outcomes, but for the whole family. Each
// list has a query of its own, and the queries run in the order of the keys: children, family,
// parents, redemptions, rewards, rules, tasks. A new list belongs at its sorted place.
Outcome<DashboardRead> parent_dashboard(Context &ctx, const Caller &caller, const CopyIsCurrent &current)
{
    const qint64 now = ctx.clock.now();
    const PeriodKeys periods = ctx.periods.keys(now);
    auto head = ctx.db.run(PARENT_HEAD, {periods.day, periods.week, periods.month, caller.family_id});
    if (!head)
        return head.error();
    DashboardRead read;
    if (!head->next())
        return read;
    read.counter = head->value(0).toLongLong();
    if (current(*read.counter))
        return read;
    const bool tasks_missing = head->value(1).toLongLong() > 0;
    // Copied out of the row here because the head is finished long before "family" is written,
    // which comes after the children.
    const QString family_name = head->value(2).toString();
    head->finish();
    if (tasks_missing) {
        // 0 stands in place of a child's id, matching the head's count, which covers the rules of
        // all children in the family.
        if (auto made = make_current_tasks(ctx, caller.family_id, 0); !made)
            return made.error();
    }

    JsonWriter out;
    out.reserve(PARENT_BODY_BYTES);
    out.begin_object();

    // Waiting: submitted tasks of the current periods (a lapsed one can no
    // longer be approved) and open orders.
    auto children = ctx.db.run(
        "SELECT c.id, c.name, c.chores_earned - c.chores_spent, c.school_earned - c.school_spent,"
        " (SELECT COUNT(*) FROM devices d WHERE d.child_id = c.id AND d.revoked_at IS NULL),"
        " (SELECT COUNT(*) FROM tasks t JOIN rules r ON r.id = t.rule_id WHERE t.child_id = c.id"
        " AND t.period IN (CAST(? AS TEXT), CAST(? AS TEXT), CAST(? AS TEXT), 'once')"
        " AND t.status = 'submitted' AND t.period = CASE r.cadence WHEN 'daily' THEN CAST(? AS TEXT)"
        " WHEN 'weekly' THEN CAST(? AS TEXT) WHEN 'once' THEN 'once' ELSE CAST(? AS TEXT) END),"
        " (SELECT COUNT(*) FROM redemptions x WHERE x.child_id = c.id AND x.status = 'requested'),"
        " w.id, w.title, w.cost, w.domain"
        " FROM children c LEFT JOIN rewards w ON w.id = c.goal_reward_id AND w.deleted_at IS NULL"
        " WHERE c.family_id = ? ORDER BY c.id",
        {periods.day, periods.week, periods.month, periods.day, periods.week, periods.month, caller.family_id});
    if (!children)
        return children.error();
    out.key("children").begin_array();
    // Columns 4 to 6 are the devices not revoked, the submitted tasks and the open orders. Each is
    // counted in a subquery of its own, so the counts cannot multiply each other as joined rows
    // would, and a child without any still gets its row with zeros.
    while (children->next()) {
        const qint64 balance = children->value(2).toLongLong();
        const qint64 school_balance = children->value(3).toLongLong();
        out.begin_object().field("balance", balance).field("devices", children->value(4).toLongLong());
        // The goal's columns start at 7 here, not at 6 as in the child's head, because the three
        // counts come before them.
        write_goal(out, children.value(), 7, balance, school_balance);
        out.field("id", children->value(0).toLongLong())
            .field("name", children->value(1).toString())
            .field("school_balance", school_balance)
            .field("waiting_orders", children->value(6).toLongLong())
            .field("waiting_tasks", children->value(5).toLongLong())
            .end_object();
    }
    out.end_array();
    children->finish();

    out.key("family").begin_object().field("id", caller.family_id).field("name", family_name).end_object();

    auto parents = ctx.db.run("SELECT id, name FROM parents WHERE family_id = ? ORDER BY id", {caller.family_id});
    if (!parents)
        return parents.error();
    out.key("parents").begin_array();
    while (parents->next())
        out.begin_object()
            .field("id", parents->value(0).toLongLong())
            .field("name", parents->value(1).toString())
            .end_object();
    out.end_array();
    parents->finish();

    auto redemptions = ctx.db.run("SELECT x.id, x.title, x.cost, x.domain, x.status, c.id, c.name"
                                  " FROM redemptions x JOIN children c ON c.id = x.child_id"
                                  " WHERE x.family_id = ? AND x.status = 'requested' ORDER BY x.id",
                                  {caller.family_id});
    if (!redemptions)
        return redemptions.error();
    // Title, cost and domain are read from the order's own row and not from the reward it was made
    // for, so the query needs no join with rewards.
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
    redemptions->finish();

    auto rewards = ctx.db.run("SELECT id, title, cost, domain FROM rewards WHERE family_id = ? AND deleted_at IS NULL ORDER BY id",
                              {caller.family_id});
    if (!rewards)
        return rewards.error();
    // Unlike the child's list, this one carries no status or order id; the open orders are in
    // "redemptions" above.
    out.key("rewards").begin_array();
    while (rewards->next())
        out.begin_object()
            .field("cost", rewards->value(2).toLongLong())
            .field("domain", rewards->value(3).toString())
            .field("id", rewards->value(0).toLongLong())
            .field("title", rewards->value(1).toString())
            .end_object();
    out.end_array();
    rewards->finish();

    auto rules = ctx.db.run("SELECT r.id, r.child_id, c.name, r.title, r.points, r.cadence, p.name, r.status"
                            " FROM rules r JOIN children c ON c.id = r.child_id JOIN parents p ON p.id = r.creator_id"
                            " WHERE r.family_id = ? AND r.status <> 'deleted' ORDER BY r.id",
                            {caller.family_id});
    if (!rules)
        return rules.error();
    // Paused rules are listed with their status and only deleted ones are left out. A submitted
    // task of a deleted rule can still appear under "tasks", so a reader of the body cannot count
    // on finding a rule here for each task.
    out.key("rules").begin_array();
    while (rules->next())
        out.begin_object()
            .field("cadence", rules->value(5).toString())
            .field("child_id", rules->value(1).toLongLong())
            .field("child_name", rules->value(2).toString())
            .field("creator_name", rules->value(6).toString())
            .field("id", rules->value(0).toLongLong())
            .field("points", rules->value(4).toLongLong())
            .field("status", rules->value(7).toString())
            .field("title", rules->value(3).toString())
            .end_object();
    out.end_array();
    rules->finish();

    // 0 selects the tasks of all the family's children, and true adds to each task the child it
    // belongs to.
    if (auto tasks = write_current_tasks(ctx, out, caller.family_id, 0, true); !tasks)
        return tasks.error();
    out.end_object();
    read.body = out.take();
    return read;
}

} // namespace service
