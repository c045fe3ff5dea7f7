#pragma once

#include "domain.h"
#include "family_forms.h"

#include <QJsonObject>
#include <QJsonValue>
#include <optional>
#include <vector>

// What a family does with what it made: edit, pause and delete, take back,
// correct, set goals, take its data along or leave. Same rules as the rest
// of the domain: a foreign id reads as unknown, every write runs in one
// transaction.
namespace service {

enum class RuleState { active, paused, deleted };
QString rule_state_text(RuleState state);

// Task rules. An update applies from the next period on (a current task
// keeps what the child saw); a paused rule makes no tasks and hides its
// unsubmitted one; a deleted rule is gone but its submitted task can still
// be approved or returned.
Outcome<Done> update_rule(Context &ctx, const Caller &caller, qint64 rule_id, const RuleUpdateForm &form);
Outcome<Done> set_rule_state(Context &ctx, const Caller &caller, qint64 rule_id, RuleState state);

// Rewards. Placed orders keep their title and price; a deleted reward
// leaves the shop and every goal that named it.
Outcome<Done> update_reward(Context &ctx, const Caller &caller, qint64 reward_id, const RewardUpdateForm &form);
Outcome<Done> delete_reward(Context &ctx, const Caller &caller, qint64 reward_id);

Outcome<Done> rename_child(Context &ctx, const Caller &caller, qint64 child_id, const ChildForm &form);
// The calling child's savings goal: a reward of the shop, or none.
Outcome<Done> set_goal(Context &ctx, const Caller &caller, const GoalForm &form);

// Taking back and correcting.
Outcome<Done> withdraw_task(Context &ctx, const Caller &caller, qint64 task_id);
Outcome<Done> cancel_redemption(Context &ctx, const Caller &caller, qint64 redemption_id);
Outcome<Done> decline_redemption(Context &ctx, const Caller &caller, qint64 redemption_id, const ReasonForm &form);
// Why an order that is no longer requested cannot move (or that it is
// unknown to the caller).
Failure closed_order_refusal(Context &ctx, const Caller &caller, qint64 redemption_id);

// Each id judged on its own: nullopt for an approved one, else its refusal.
// A database failure fails the whole request.
struct ApprovalOutcome {
    qint64 id = 0;
    std::optional<Failure> refusal;
};
Outcome<std::vector<ApprovalOutcome>> approve_tasks(Context &ctx, const Caller &caller, const IdsForm &form);

// Everything stored about the family, without a secret.
Outcome<QJsonObject> export_family(Context &ctx, const Caller &caller);
// Removes the family and everything of it once the calling parent's own
// password is right; wrong passwords are counted like failed sign-ins.
Outcome<Done> delete_family(Context &ctx, const Caller &caller, const PasswordForm &form, const Origin &origin);

} // namespace service
