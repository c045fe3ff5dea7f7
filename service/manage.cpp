// Editing what a family made: task rules, rewards, children's names and
// the children's savings goals.
#include "clock.h"
#include "db.h"
#include "family_domain.h"
#include "texts.h"

namespace service {

namespace {

// Converts the UTF-8 text constants, so the functions below can return a failure in one statement.
Failure text_failure(Fault fault, const char *text)
{
    return fail(fault, QString::fromUtf8(text));
}

// The rule's child when the rule belongs to the family and is not deleted.
Outcome<std::optional<qint64>> live_rule(Context &ctx, const Caller &caller, qint64 rule_id)
{
    // There are three outcomes, and callers test them in two steps: an error when the query
    // failed, an empty optional when no rule matched, else the child's id. An unknown id, a
    // deleted rule and another family's rule look the same to the caller.
    auto rule = ctx.db.run("SELECT child_id FROM rules WHERE id = ? AND family_id = ? AND status <> 'deleted'",
                           {rule_id, caller.family_id});
    if (!rule)
        return rule.error();
    if (!rule->next())
        return std::optional<qint64>();
    return std::optional<qint64>(rule->value(0).toLongLong());
}

} // namespace

// These words are what rules.status stores, and live_rule compares with 'deleted' in its SQL, so
// the spelling here and there must agree.
QString rule_state_text(RuleState state)
{
    switch (state) {
    case RuleState::active:
        return QStringLiteral("active");
    case RuleState::paused:
        return QStringLiteral("paused");
    case RuleState::deleted:
        return QStringLiteral("deleted");
    }
    // Reached only by a value outside the enum. Having no default case lets the compiler warn when
    // a new state is not handled.
    return QString();
}

// A field missing from the form is bound as NULL, and COALESCE then keeps the column: points 5
// without a title binds (NULL, 5) and changes the points alone. The update matches by id only,
// because live_rule has already tied the rule to the caller's family.
Outcome<Done> update_rule(Context &ctx, const Caller &caller, qint64 rule_id, const RuleUpdateForm &form)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        auto rule = live_rule(ctx, caller, rule_id);
        if (!rule)
            return rule.error();
        if (!rule.value())
            return text_failure(Fault::not_found, texts::NO_RULE);
        // Tasks carry their own title and points, so this reaches the
        // next period's task and not the one the child sees now.
        auto updated = ctx.db.change("UPDATE rules SET title = COALESCE(?, title), points = COALESCE(?, points) WHERE id = ?",
                                     {form.title ? QVariant(*form.title) : QVariant(QMetaType(QMetaType::QString)),
                                      form.points ? QVariant(*form.points) : QVariant(QMetaType(QMetaType::Int)), rule_id});
        if (!updated)
            return updated.error();
        return Done{};
    });
}

// Deleting is a state change too, and the row stays. It is final through this function: live_rule
// skips deleted rules, so a later attempt to resume one ends in not_found.
Outcome<Done> set_rule_state(Context &ctx, const Caller &caller, qint64 rule_id, RuleState state)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        auto rule = live_rule(ctx, caller, rule_id);
        if (!rule)
            return rule.error();
        if (!rule.value())
            return text_failure(Fault::not_found, texts::NO_RULE);
        auto changed = ctx.db.change("UPDATE rules SET status = ? WHERE id = ?", {rule_state_text(state), rule_id});
        if (!changed)
            return changed.error();
        // Resumed: the current period's task shows again, made now if the
        // period began while the rule was paused.
        if (state == RuleState::active)
            return ensure_current_tasks(ctx, caller.family_id, *rule.value());
        return Done{};
    });
}

// Needs no lookup first: the WHERE clause holds the family and deletion tests, and the number of
// changed rows tells whether a reward matched. Missing fields are bound as NULL and keep their
// column, as in update_rule.
Outcome<Done> update_reward(Context &ctx, const Caller &caller, qint64 reward_id, const RewardUpdateForm &form)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        auto updated = ctx.db.change("UPDATE rewards SET title = COALESCE(?, title), cost = COALESCE(?, cost)"
                                     " WHERE id = ? AND family_id = ? AND deleted_at IS NULL",
                                     {form.title ? QVariant(*form.title) : QVariant(QMetaType(QMetaType::QString)),
                                      form.cost ? QVariant(*form.cost) : QVariant(QMetaType(QMetaType::Int)), reward_id,
                                      caller.family_id});
        if (!updated)
            return updated.error();
        // SQLite and PostgreSQL count matched rows, so saving the same title again still gives 1.
        // Zero means the id is unknown, deleted or another family's.
        if (updated.value() == 0)
            return text_failure(Fault::not_found, texts::NO_REWARD);
        return Done{};
    });
}

// Marks the reward with the time of deletion and keeps its row. A second delete matches nothing,
// because deleted_at is set by then, and answers not_found.
Outcome<Done> delete_reward(Context &ctx, const Caller &caller, qint64 reward_id)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        auto deleted = ctx.db.change("UPDATE rewards SET deleted_at = ? WHERE id = ? AND family_id = ? AND deleted_at IS NULL",
                                     {ctx.clock.now(), reward_id, caller.family_id});
        if (!deleted)
            return deleted.error();
        if (deleted.value() == 0)
            return text_failure(Fault::not_found, texts::NO_REWARD);
        // Goals are cleared in the same write, so no child of the family goes on pointing at a
        // reward that set_goal would refuse. Zero rows is fine here: nobody was saving for it.
        auto goals = ctx.db.change("UPDATE children SET goal_reward_id = NULL WHERE family_id = ? AND goal_reward_id = ?",
                                   {caller.family_id, reward_id});
        if (!goals)
            return goals.error();
        return Done{};
    });
}

Outcome<Done> rename_child(Context &ctx, const Caller &caller, qint64 child_id, const ChildForm &form)
{
    auto renamed = ctx.db.change("UPDATE children SET name = ? WHERE id = ? AND family_id = ?",
                                 {form.name, child_id, caller.family_id});
    if (!renamed)
        return renamed.error();
    if (renamed.value() == 0)
        return text_failure(Fault::not_found, texts::NO_CHILD);
    return Done{};
}

Outcome<Done> set_goal(Context &ctx, const Caller &caller, const GoalForm &form)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        // A form without a reward clears the goal: the lookup is skipped and NULL is bound below.
        // A given reward must be live and belong to the caller's family, which the update itself
        // does not test.
        if (form.reward_id) {
            auto reward = ctx.db.run("SELECT 1 FROM rewards WHERE id = ? AND family_id = ? AND deleted_at IS NULL",
                                     {*form.reward_id, caller.family_id});
            if (!reward)
                return reward.error();
            if (!reward->next())
                return text_failure(Fault::not_found, texts::NO_REWARD);
            // next() was called only once, so the select has not run to its end; it is closed
            // before the update starts.
            reward->finish();
        }
        // The row is the caller's own child_id; the form has no say in whose goal changes.
        auto set = ctx.db.change("UPDATE children SET goal_reward_id = ? WHERE id = ?",
                                 {form.reward_id ? QVariant(*form.reward_id) : QVariant(QMetaType(QMetaType::LongLong)),
                                  caller.child_id});
        if (!set)
            return set.error();
        return Done{};
    });
}

} // namespace service
