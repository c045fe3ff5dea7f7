// Rewards, orders and school awards: everything that moves stars.
#include "clock.h"
#include "db.h"
#include "domain.h"
#include "family_domain.h"
#include "ledger.h"
#include "texts.h"

namespace service {

namespace {

Failure text_failure(Fault fault, const char *text)
{
    return fail(fault, QString::fromUtf8(text));
}

// Reserves `cost` stars of one balance only if the balance still covers it,
// in one statement, so two orders can never spend the same stars.
Outcome<bool> reserve(Context &ctx, qint64 child_id, const QString &domain, int cost)
{
    // Spending raises the spent counter and leaves the earned one alone. With 10 earned and 7
    // spent, a cost of 3 passes (10 - 7 >= 3) and spent becomes 10, while a cost of 4 changes no
    // row. Any domain other than "school" is taken from the chores balance.
    auto reserved = domain == QLatin1String("school")
        ? ctx.db.change("UPDATE children SET school_spent = school_spent + ?"
                        " WHERE id = ? AND school_earned - school_spent >= ?",
                        {cost, child_id, cost})
        : ctx.db.change("UPDATE children SET chores_spent = chores_spent + ?"
                        " WHERE id = ? AND chores_earned - chores_spent >= ?",
                        {cost, child_id, cost});
    if (!reserved)
        return reserved.error();
    // No changed row means that the balance is too small or that the child does not exist; the
    // caller cannot tell the two apart.
    return reserved.value() == 1;
}

} // namespace

// Finds the reason why an order could not be acted on. Call it after an attempt on a 'requested'
// order has matched nothing: it does not test for that status itself and would report an open
// order as closed.
Failure closed_order_refusal(Context &ctx, const Caller &caller, qint64 redemption_id)
{
    auto known = ctx.db.run("SELECT status, child_id FROM redemptions WHERE id = ? AND family_id = ?",
                            {redemption_id, caller.family_id});
    if (!known)
        return known.error();
    // A child knows only its own orders.
    if (!known->next() || (caller.role == Role::child && known->value(1).toLongLong() != caller.child_id))
        return text_failure(Fault::not_found, texts::NO_REDEMPTION);
    // Delivered orders get a text of their own; whatever other status is left counts as closed.
    if (known->value(0).toString() == QLatin1String("delivered"))
        return text_failure(Fault::conflict, texts::ALREADY_DELIVERED);
    return text_failure(Fault::conflict, texts::ORDER_CLOSED);
}

// Writes no ledger entry, because offering a reward moves no stars. The form's values are stored
// as they come, so they must have been checked before.
Outcome<qint64> add_reward(Context &ctx, const Caller &caller, const RewardForm &form)
{
    return ctx.db.write([&] {
        return ctx.db.insert("INSERT INTO rewards (family_id, title, cost, domain, created_by, created_at)"
                             " VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
                             {caller.family_id, form.title, form.cost, domain_text(form.domain), caller.parent_id,
                              ctx.clock.now()});
    });
}

Outcome<qint64> order_reward(Context &ctx, const Caller &caller, qint64 reward_id)
{
    // The reservation, the order row and the ledger entry belong in one write: stars reserved
    // without an order would be lost to the child.
    return ctx.db.write([&]() -> Outcome<qint64> {
        // A deleted reward and one of another family both match no row, so they get the same
        // answer as an unknown id.
        auto reward = ctx.db.run("SELECT title, cost, domain FROM rewards WHERE id = ? AND family_id = ? AND deleted_at IS NULL",
                                 {reward_id, caller.family_id});
        if (!reward)
            return reward.error();
        if (!reward->next())
            return text_failure(Fault::not_found, texts::NO_REWARD);
        // These are copied out before finish drops the result. Title, cost and domain are then
        // stored with the order itself, so it does not depend on the reward row staying as it is.
        const QString title = reward->value(0).toString();
        const int cost = reward->value(1).toInt();
        const QString domain = reward->value(2).toString();
        reward->finish();

        // Refuses a repeated order before any stars are touched. Orders in another status, such as
        // delivered, do not stand in the way of a new one.
        auto open = ctx.db.run("SELECT 1 FROM redemptions WHERE reward_id = ? AND child_id = ? AND status = 'requested'",
                               {reward_id, caller.child_id});
        if (!open)
            return open.error();
        if (open->next())
            return text_failure(Fault::conflict, texts::REWARD_ORDERED);
        open->finish();

        auto reserved = reserve(ctx, caller.child_id, domain, cost);
        if (!reserved)
            return reserved.error();
        if (!reserved.value())
            return text_failure(Fault::conflict, texts::NOT_ENOUGH_STARS);

        // The unique open-order index is the last word when two orders of
        // the same reward race on separate instances.
        auto order = ctx.db.insert_unique(
            "INSERT INTO redemptions (family_id, reward_id, child_id, title, cost, domain, status, ordered_at)"
            " VALUES (?, ?, ?, ?, ?, ?, 'requested', ?) ON CONFLICT DO NOTHING RETURNING id",
            {caller.family_id, reward_id, caller.child_id, title, cost, domain, ctx.clock.now()});
        // Two layers are checked here: an error means that the statement failed, while a success
        // without an id means that ON CONFLICT DO NOTHING skipped the row because an open order
        // exists.
        if (!order)
            return order.error();
        if (!order.value())
            return text_failure(Fault::conflict, texts::REWARD_ORDERED);
        // The amount is negative, so a reward costing 5 is entered as -5. The place where the
        // other entries carry the parent's id holds 0, as the order is made for caller.child_id.
        if (auto recorded = record(ctx, LedgerEntry{caller.family_id, caller.child_id, LedgerKind::ordered, title, -cost,
                                                    domain, 0, QString()});
            !recorded)
            return recorded.error();
        return *order.value();
    });
}

Outcome<Done> deliver_redemption(Context &ctx, const Caller &caller, qint64 redemption_id)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        // The status test and the change are one statement, so an order can be delivered once: a
        // second call finds it no longer 'requested' and gets no row back.
        auto delivered = ctx.db.run("UPDATE redemptions SET status = 'delivered', delivered_at = ?"
                                    " WHERE id = ? AND family_id = ? AND status = 'requested' RETURNING child_id, title, domain",
                                    {ctx.clock.now(), redemption_id, caller.family_id});
        if (!delivered)
            return delivered.error();
        if (delivered->next()) {
            // The amount is 0 because the stars were already taken when the order was placed;
            // entering the cost again would count it twice. The values are copied before finish
            // releases the row.
            const LedgerEntry entry{caller.family_id, delivered->value(0).toLongLong(), LedgerKind::delivered,
                                    delivered->value(1).toString(), 0, delivered->value(2).toString(), caller.parent_id,
                                    QString()};
            delivered->finish();
            return record(ctx, entry);
        }
        delivered->finish();
        // Still inside the same write, so the reason is looked up next to the update that found
        // nothing.
        return closed_order_refusal(ctx, caller, redemption_id);
    });
}

Outcome<qint64> award_school_stars(Context &ctx, const Caller &caller, const AwardForm &form)
{
    return ctx.db.write([&]() -> Outcome<qint64> {
        // The balance is credited first because this update also proves that the child belongs to
        // the caller's family; a foreign or unknown child changes no row and is refused before an
        // award is stored.
        auto credited = ctx.db.change("UPDATE children SET school_earned = school_earned + ? WHERE id = ? AND family_id = ?",
                                      {form.points, form.child_id, caller.family_id});
        if (!credited)
            return credited.error();
        if (credited.value() == 0)
            return text_failure(Fault::not_found, texts::NO_CHILD);
        auto award = ctx.db.insert("INSERT INTO school_awards (family_id, child_id, parent_id, description, points, created_at)"
                                   " VALUES (?, ?, ?, ?, ?, ?) RETURNING id",
                                   {caller.family_id, form.child_id, caller.parent_id, form.description, form.points,
                                    ctx.clock.now()});
        if (!award)
            return award;
        // Points go in with their own sign, so an award of 5 is entered as +5, against the
        // negative amount of an order. The domain is always school here, matching the counter
        // raised above.
        if (auto recorded = record(ctx, LedgerEntry{caller.family_id, form.child_id, LedgerKind::school_award,
                                                    form.description, form.points, QStringLiteral("school"),
                                                    caller.parent_id, QString()});
            !recorded)
            return recorded.error();
        // The new award's id is handed back only once the ledger entry has been recorded as well.
        return award;
    });
}

} // namespace service
