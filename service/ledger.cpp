/*
 * Keeps the log of what changed a child's balance and reads it back in pages. record() does not
 * apply the amount: it copies the balance that the children row shows at that moment, so the
 * totals have to be updated before it is called for balance_after to include the entry. history()
 * settles which child the caller may see, then returns that child's rows newest first.
 */
#include "ledger.h"

#include "clock.h"
#include "db.h"
#include "domain.h"
#include "texts.h"

#include <QJsonArray>

namespace service {

// These words are stored in the kind column and history() sends them out unchanged, so renaming
// one would leave older rows with the old word.
QString ledger_kind_text(LedgerKind kind)
{
    switch (kind) {
    case LedgerKind::approved:
        return QStringLiteral("approved");
    case LedgerKind::school_award:
        return QStringLiteral("school_award");
    case LedgerKind::ordered:
        return QStringLiteral("ordered");
    case LedgerKind::refunded:
        return QStringLiteral("refunded");
    case LedgerKind::returned:
        return QStringLiteral("returned");
    case LedgerKind::delivered:
        return QStringLiteral("delivered");
    }
    return QString();
}

Outcome<Done> record(Context &ctx, const LedgerEntry &entry)
{
    // Any domain but 'school' takes the chores totals. With school_earned 50 and school_spent 20,
    // a school entry records 30, whatever its amount.
    auto balance = ctx.db.run("SELECT CASE WHEN ? = 'school' THEN school_earned - school_spent"
                              " ELSE chores_earned - chores_spent END FROM children WHERE id = ?",
                              {entry.domain, entry.child_id});
    if (!balance)
        return balance.error();
    if (!balance->next())
        return fail(Fault::not_found, QString::fromUtf8(texts::NO_CHILD));
    const qint64 after = balance->value(0).toLongLong();
    balance->finish();
    // Typed nulls, so that a parent_id of 0 and an empty reason are stored as NULL; history()
    // gives both back as JSON null.
    const QVariant no_int(QMetaType(QMetaType::LongLong));
    const QVariant no_text(QMetaType(QMetaType::QString));
    auto written = ctx.db.change(
        "INSERT INTO ledger (family_id, child_id, at, kind, title, amount, domain, parent_id, balance_after, reason)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {entry.family_id, entry.child_id, ctx.clock.now(), ledger_kind_text(entry.kind), entry.title, entry.amount,
         entry.domain, entry.parent_id ? QVariant(entry.parent_id) : no_int, after,
         entry.reason.isEmpty() ? no_text : QVariant(entry.reason)});
    if (!written)
        return written.error();
    return Done{};
}

// Pages run by id: before 0 starts at the newest row, and otherwise rows with a smaller id follow.
// Passing the last id received gives the next page, which rows added meanwhile do not shift.
Outcome<QJsonObject> history(Context &ctx, const Caller &caller, const HistoryQuery &query)
{
    qint64 child_id = query.child_id;
    if (caller.role == Role::child) {
        // A sibling's history is as unknown to a child as another family's.
        if (child_id != 0 && child_id != caller.child_id)
            return fail(Fault::not_found, QString::fromUtf8(texts::NO_CHILD));
        // A child may leave the id at 0 to mean itself.
        child_id = caller.child_id;
    }
    // The ledger query below filters by child alone, so this check is what keeps one family out of
    // another's history. An unknown child and a foreign one get the same answer.
    auto child = ctx.db.run("SELECT 1 FROM children WHERE id = ? AND family_id = ?", {child_id, caller.family_id});
    if (!child)
        return child.error();
    if (!child->next())
        return fail(Fault::not_found, QString::fromUtf8(texts::NO_CHILD));
    child->finish();

    // One row more than asked tells whether another page follows.
    auto rows = ctx.db.run("SELECT l.id, l.at, l.kind, l.title, l.amount, l.domain, p.name, l.balance_after, l.reason"
                           " FROM ledger l LEFT JOIN parents p ON p.id = l.parent_id"
                           " WHERE l.child_id = ? AND (? = 0 OR l.id < ?) ORDER BY l.id DESC LIMIT ?",
                           {child_id, query.before, query.before, query.limit + 1});
    if (!rows)
        return rows.error();
    QJsonArray entries;
    bool more = false;
    while (rows->next()) {
        // With a limit of 20 up to 21 rows come back; the 21st finds 20 entries, sets more and is
        // not sent.
        if (entries.size() == query.limit) {
            more = true;
            break;
        }
        entries.append(QJsonObject{
            {QStringLiteral("id"), rows->value(0).toLongLong()},
            {QStringLiteral("at"), rows->value(1).toLongLong()},
            {QStringLiteral("kind"), rows->value(2).toString()},
            {QStringLiteral("title"), rows->value(3).toString()},
            {QStringLiteral("amount"), rows->value(4).toLongLong()},
            {QStringLiteral("domain"), rows->value(5).toString()},
            {QStringLiteral("parent_name"), rows->value(6).isNull() ? QJsonValue() : QJsonValue(rows->value(6).toString())},
            {QStringLiteral("balance_after"), rows->value(7).toLongLong()},
            {QStringLiteral("reason"), rows->value(8).isNull() ? QJsonValue() : QJsonValue(rows->value(8).toString())},
        });
    }
    return QJsonObject{{QStringLiteral("entries"), entries}, {QStringLiteral("more"), more}};
}

} // namespace service
