// Recurring tasks: rules, one task per rule and period, and the
// available -> submitted -> approved flow.
#include "changes.h"
#include "clock.h"
#include "db.h"
#include "domain.h"
#include "family_domain.h"
#include "ledger.h"
#include "periods.h"
#include "texts.h"

namespace service {

namespace {

Failure text_failure(Fault fault, const char *text)
{
    return fail(fault, QString::fromUtf8(text));
}

// Title and points come from the task itself, cadence and status from its rule, so approval pays
// the points stored on the task.
struct TaskRow {
    qint64 child_id = 0;
    qint64 family_id = 0;
    QString period;
    Cadence cadence = Cadence::daily;
    int points = 0;
    QString title;
    QString rule_status;
};

// A missing task is an empty optional rather than an error, which lets the caller choose the
// refusal.
Outcome<std::optional<TaskRow>> load_task(Context &ctx, qint64 task_id)
{
    auto query = ctx.db.run("SELECT t.child_id, t.family_id, t.period, r.cadence, t.points, t.title, r.status"
                            " FROM tasks t JOIN rules r ON r.id = t.rule_id WHERE t.id = ?",
                            {task_id});
    if (!query)
        return query.error();
    if (!query->next())
        return std::optional<TaskRow>();
    TaskRow row;
    row.child_id = query->value(0).toLongLong();
    row.family_id = query->value(1).toLongLong();
    row.period = query->value(2).toString();
    // A cadence text that does not parse counts as daily, and the task's period is then compared
    // with the day's key.
    row.cadence = cadence_from_text(query->value(3).toString()).value_or(Cadence::daily);
    row.points = query->value(4).toInt();
    row.title = query->value(5).toString();
    row.rule_status = query->value(6).toString();
    return std::optional<TaskRow>(row);
}

// The task of `task_id` if the caller may act on it and its period is the
// current one. A foreign task reads as unknown, so ids of other families
// reveal nothing.
Outcome<TaskRow> actionable_task(Context &ctx, const Caller &caller, qint64 task_id)
{
    auto loaded = load_task(ctx, task_id);
    if (!loaded)
        return loaded.error();
    const auto &row = loaded.value();
    // A parent may act on the tasks of every child in the family, a child only on their own. Both
    // parts need the row, so a missing task and a foreign one get the same answer.
    const bool visible = row && row->family_id == caller.family_id
        && (caller.role == Role::parent || row->child_id == caller.child_id);
    if (!visible)
        return text_failure(Fault::not_found, texts::NO_TASK);
    // This holds for submitted tasks too: a daily task submitted yesterday can no longer be
    // approved, returned or withdrawn once the day's key has changed.
    if (row->period != ctx.periods.key(row->cadence, ctx.clock.now()))
        return text_failure(Fault::conflict, texts::TASK_LAPSED);
    return *row;
}

// Submit starts from 'available'; the other three start from 'submitted'. Both give_back and
// withdraw end in 'available', but only give_back stamps a decision time.
enum class Move { submit, approve, give_back, withdraw };

// Moves a task on only if it still has the expected status; of two racing
// requests one wins and the other gets the refusal.
Outcome<Done> move_task(Context &ctx, qint64 task_id, Move move)
{
    const qint64 now = ctx.clock.now();
    Outcome<int> moved = 0;
    // The expected status stands in each WHERE clause, so check and change are one statement and
    // nothing can move the task between them.
    switch (move) {
    case Move::submit:
        moved = ctx.db.change("UPDATE tasks SET status = 'submitted', submitted_at = ? WHERE id = ? AND status = 'available'",
                              {now, task_id});
        break;
    case Move::approve:
        moved = ctx.db.change("UPDATE tasks SET status = 'approved', decided_at = ? WHERE id = ? AND status = 'submitted'",
                              {now, task_id});
        break;
    case Move::give_back:
        moved = ctx.db.change("UPDATE tasks SET status = 'available', decided_at = ? WHERE id = ? AND status = 'submitted'",
                              {now, task_id});
        break;
    case Move::withdraw:
        moved = ctx.db.change("UPDATE tasks SET status = 'available' WHERE id = ? AND status = 'submitted'", {task_id});
        break;
    }
    if (!moved)
        return moved.error();
    // No changed row means that the status was not the expected one. If two parents approve
    // together, the first changes one row; the second finds 'approved', changes none and gets
    // TASK_NOT_SUBMITTED.
    if (moved.value() == 0)
        return text_failure(Fault::conflict, move == Move::submit ? texts::TASK_NOT_AVAILABLE : texts::TASK_NOT_SUBMITTED);
    return Done{};
}

} // namespace

// A child_id of 0 covers every child of the family. The query counts active rules without a task
// for their current period: with three rules and two such tasks it finds 1, and the missing task
// is made.
Outcome<Done> ensure_current_tasks(Context &ctx, qint64 family_id, qint64 child_id)
{
    // The CASE that picks a rule's key must agree with the one in make_current_tasks and with the
    // key that actionable_task compares. Otherwise tasks would look missing on every load, or
    // lapsed as soon as they are made.
    const PeriodKeys periods = ctx.periods.keys(ctx.clock.now());
    // Reading first keeps a plain dashboard load from taking the write
    // lock: only the first load of a new period writes. Paused and deleted
    // rules make no tasks.
    auto missing = ctx.db.run(
        "SELECT COUNT(*) FROM rules r WHERE r.family_id = ? AND (? = 0 OR r.child_id = ?) AND r.status = 'active'"
        " AND NOT EXISTS (SELECT 1 FROM tasks t WHERE t.rule_id = r.id AND t.period = CASE r.cadence"
        " WHEN 'daily' THEN CAST(? AS TEXT) WHEN 'weekly' THEN CAST(? AS TEXT) WHEN 'once' THEN 'once'"
        " ELSE CAST(? AS TEXT) END)",
        {family_id, child_id, child_id, periods.day, periods.week, periods.month});
    if (!missing)
        return missing.error();
    if (!missing->next() || missing->value(0).toLongLong() == 0)
        return Done{};
    // Ends the read before the write begins, so no open result is left under the transaction.
    missing->finish();
    return make_current_tasks(ctx, family_id, child_id);
}

// Works out the missing tasks again instead of relying on an earlier count, which another request
// may have made stale.
Outcome<Done> make_current_tasks(Context &ctx, qint64 family_id, qint64 child_id)
{
    const PeriodKeys periods = ctx.periods.keys(ctx.clock.now());
    return ctx.db.write([&]() -> Outcome<Done> {
        // The family's row is taken before any task is inserted, so racing requests for one family
        // queue here in the same order as other writers.
        if (auto locked = lock_family(ctx, family_id); !locked)
            return locked;
        // Title and points are copied from the rule into the new task. Rows that would break a
        // unique constraint are skipped, so running this again adds only what is missing, and the
        // count tells whether this call added anything. The values are bound by position and must
        // follow the order of the placeholders.
        auto inserted = ctx.db.change(
            "INSERT INTO tasks (rule_id, family_id, child_id, period, status, created_at, title, points)"
            " SELECT r.id, r.family_id, r.child_id, CASE r.cadence WHEN 'daily' THEN CAST(? AS TEXT)"
            " WHEN 'weekly' THEN CAST(? AS TEXT) WHEN 'once' THEN 'once' ELSE CAST(? AS TEXT) END, 'available', ?,"
            " r.title, r.points"
            " FROM rules r WHERE r.family_id = ? AND (? = 0 OR r.child_id = ?) AND r.status = 'active'"
            " ON CONFLICT DO NOTHING",
            {periods.day, periods.week, periods.month, ctx.clock.now(), family_id, child_id, child_id});
        if (!inserted)
            return inserted.error();
        // A new period's tasks change both dashboards; a racing load that
        // made them first leaves nothing to tell.
        if (inserted.value() > 0) {
            // Bumping the counter in the same transaction as the inserts means waiters are not
            // told of tasks that were rolled back.
            if (auto noted = note_change(ctx, family_id); !noted)
                return noted.error();
        }
        return Done{};
    });
}

// Makes one rule per title, all with the form's points and cadence: three titles at 5 points give
// three rules worth 5 each, and the answer is 3. An empty list adds no rule and answers 0.
Outcome<int> assign_task_list(Context &ctx, const Caller &caller, const TaskListForm &form)
{
    auto assigned = ctx.db.write([&]() -> Outcome<int> {
        // Matching the family as well as the id makes another family's child read as unknown.
        auto child = ctx.db.run("SELECT 1 FROM children WHERE id = ? AND family_id = ?", {form.child_id, caller.family_id});
        if (!child)
            return child.error();
        if (!child->next())
            return text_failure(Fault::not_found, texts::NO_CHILD);
        child->finish();
        const qint64 now = ctx.clock.now();
        for (const QString &title : form.titles) {
            auto rule = ctx.db.insert("INSERT INTO rules (family_id, child_id, title, points, cadence, creator_id, created_at)"
                                      " VALUES (?, ?, ?, ?, ?, ?, ?) RETURNING id",
                                      {caller.family_id, form.child_id, title, form.points, cadence_text(form.cadence),
                                       caller.parent_id, now});
            if (!rule)
                return rule.error();
        }
        return static_cast<int>(form.titles.size());
    });
    if (!assigned)
        return assigned;
    // The new rules' tasks for this period exist from now on.
    if (auto ensured = ensure_current_tasks(ctx, caller.family_id, form.child_id); !ensured)
        return ensured.error();
    return assigned;
}

// Only submitting looks at the rule's status. A task that was already submitted when its rule was
// paused or deleted can still be approved, returned or withdrawn.
Outcome<Done> submit_task(Context &ctx, const Caller &caller, qint64 task_id)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        auto task = actionable_task(ctx, caller, task_id);
        if (!task)
            return task.error();
        // A paused rule's task is hidden from the child; a deleted one is gone.
        if (task->rule_status == QLatin1String("deleted"))
            return text_failure(Fault::not_found, texts::NO_TASK);
        if (task->rule_status == QLatin1String("paused"))
            return text_failure(Fault::conflict, texts::TASK_PAUSED);
        // Submitting moves no points and writes no ledger row; both wait for approval.
        return move_task(ctx, task_id, Move::submit);
    });
}

Outcome<Done> approve_task(Context &ctx, const Caller &caller, qint64 task_id)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        auto task = actionable_task(ctx, caller, task_id);
        if (!task)
            return task.error();
        // The move comes before the credit because it is the gate: a second approval fails here
        // and so cannot pay the points again.
        if (auto moved = move_task(ctx, task_id, Move::approve); !moved)
            return moved;
        // Adding inside the statement lets approvals of two tasks of one child both count: 20 plus
        // 5 and then 3 gives 28, whichever comes first.
        auto credited = ctx.db.change("UPDATE children SET chores_earned = chores_earned + ? WHERE id = ?",
                                      {task->points, task->child_id});
        if (!credited)
            return credited.error();
        // Clears the reason that an earlier return may have left on the task.
        auto decided = ctx.db.change("UPDATE tasks SET decided_by = ?, reason = NULL WHERE id = ?", {caller.parent_id, task_id});
        if (!decided)
            return decided.error();
        // The ledger row carries the same points as the credit above, in the same write. Backup
        // verification compares balances with ledger sums, so the two must change together.
        return record(ctx, LedgerEntry{caller.family_id, task->child_id, LedgerKind::approved, task->title, task->points,
                                       QStringLiteral("chores"), caller.parent_id, QString()});
    });
}

// The task becomes available again and can be submitted once more while its period lasts.
Outcome<Done> return_task(Context &ctx, const Caller &caller, qint64 task_id, const QString &reason)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        auto task = actionable_task(ctx, caller, task_id);
        if (!task)
            return task.error();
        if (auto moved = move_task(ctx, task_id, Move::give_back); !moved)
            return moved;
        // An empty reason is stored as NULL, through a null variant of string type, so the column
        // tells no reason from a given one.
        auto decided = ctx.db.change("UPDATE tasks SET decided_by = ?, reason = ? WHERE id = ?",
                                     {caller.parent_id,
                                      reason.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(reason), task_id});
        if (!decided)
            return decided.error();
        // The entry has 0 points because a submitted task has not been credited yet, so there is
        // nothing to take back.
        return record(ctx, LedgerEntry{caller.family_id, task->child_id, LedgerKind::returned, task->title, 0,
                                       QStringLiteral("chores"), caller.parent_id, reason});
    });
}

// Leaves no ledger row and keeps the decision fields as they were, since no parent decided
// anything.
Outcome<Done> withdraw_task(Context &ctx, const Caller &caller, qint64 task_id)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        auto task = actionable_task(ctx, caller, task_id);
        if (!task)
            return task.error();
        auto moved = move_task(ctx, task_id, Move::withdraw);
        if (moved)
            return moved;
        // Once a parent has approved it, the task is no longer the child's
        // to take back.
        auto status = ctx.db.run("SELECT status FROM tasks WHERE id = ?", {task_id});
        if (!status)
            return status.error();
        // The status is read only to choose the message. An approved task gets its own refusal;
        // one that is already 'available' keeps the refusal from move_task.
        if (status->next() && status->value(0).toString() == QLatin1String("approved"))
            return text_failure(Fault::conflict, texts::TASK_ALREADY_APPROVED);
        return moved;
    });
}

} // namespace service
