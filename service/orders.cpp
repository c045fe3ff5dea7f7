// Corrections: a child cancels its own open order, a parent declines one
// (either way its cost comes back), and a parent approves many tasks at once.
#include "clock.h"
#include "db.h"
#include "family_domain.h"
#include "ledger.h"
#include "texts.h"

namespace service {

namespace {

// Closes a requested order as `status` and gives its cost back, in the
// caller's transaction. Of two racing closes (or a close racing a
// delivery) exactly one finds the order still requested.
Outcome<Done> close_order(Context &ctx, const Caller &caller, qint64 redemption_id, const char *status,
                          const QString &reason)
{
    const qint64 child_filter = caller.role == Role::child ? caller.child_id : 0;
    auto closed = ctx.db.run("UPDATE redemptions SET status = ?, closed_at = ?, reason = ?"
                             " WHERE id = ? AND family_id = ? AND (? = 0 OR child_id = ?) AND status = 'requested'"
                             " RETURNING child_id, title, cost, domain",
                             {QString::fromLatin1(status), ctx.clock.now(),
                              reason.isEmpty() ? QVariant(QMetaType(QMetaType::QString)) : QVariant(reason),
                              redemption_id, caller.family_id, child_filter, child_filter});
    if (!closed)
        return closed.error();
    if (!closed->next()) {
        closed->finish();
        return closed_order_refusal(ctx, caller, redemption_id);
    }
    const qint64 child_id = closed->value(0).toLongLong();
    const QString title = closed->value(1).toString();
    const qint64 cost = closed->value(2).toLongLong();
    const QString domain = closed->value(3).toString();
    closed->finish();

    auto refunded = domain == QLatin1String("school")
        ? ctx.db.change("UPDATE children SET school_spent = school_spent - ? WHERE id = ?", {cost, child_id})
        : ctx.db.change("UPDATE children SET chores_spent = chores_spent - ? WHERE id = ?", {cost, child_id});
    if (!refunded)
        return refunded.error();
    return record(ctx, LedgerEntry{caller.family_id, child_id, LedgerKind::refunded, title, cost, domain,
                                   caller.role == Role::parent ? caller.parent_id : 0, reason});
}

} // namespace

Outcome<Done> cancel_redemption(Context &ctx, const Caller &caller, qint64 redemption_id)
{
    return ctx.db.write([&]() { return close_order(ctx, caller, redemption_id, "cancelled", QString()); });
}

Outcome<Done> decline_redemption(Context &ctx, const Caller &caller, qint64 redemption_id, const ReasonForm &form)
{
    return ctx.db.write([&]() { return close_order(ctx, caller, redemption_id, "declined", form.reason); });
}

Outcome<std::vector<ApprovalOutcome>> approve_tasks(Context &ctx, const Caller &caller, const IdsForm &form)
{
    return ctx.db.write([&]() -> Outcome<std::vector<ApprovalOutcome>> {
        std::vector<ApprovalOutcome> outcomes;
        for (const qint64 id : form.ids) {
            // Each approval moves its task only from "submitted", so an id
            // listed twice or approved by someone else meanwhile is credited
            // once. A refusal writes nothing, so the others go on.
            auto approved = approve_task(ctx, caller, id);
            if (!approved && approved.error().fault == Fault::internal)
                return approved.error();
            outcomes.push_back(ApprovalOutcome{id, approved ? std::nullopt : std::optional<Failure>(approved.error())});
        }
        return outcomes;
    });
}

} // namespace service
