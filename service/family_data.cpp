// A family's data is the family's: all of it as one document, or gone.
#include "changes.h"
#include "clock.h"
#include "db.h"
#include "family_domain.h"
#include "secrets.h"
#include "texts.h"
#include "throttle.h"

#include <QJsonArray>
#include <QSqlRecord>

namespace service {

namespace {

// Wrong passwords for a delete count per parent like failed sign-ins: a
// stolen token alone must not be enough to try passwords without end.
constexpr int DELETE_ATTEMPTS_FREE = 10;
constexpr qint64 DELETE_FIRST_DELAY = 60;

// Every row of a query as an object keyed by column name; integers stay
// integers and NULL stays null.
Outcome<QJsonArray> rows_of(Context &ctx, const char *sql, qint64 family_id)
{
    auto query = ctx.db.run(sql, {family_id});
    if (!query)
        return query.error();
    QJsonArray rows;
    while (query->next()) {
        const QSqlRecord record = query->record();
        QJsonObject row;
        for (int i = 0; i < record.count(); ++i) {
            const QVariant value = query->value(i);
            const QString name = record.fieldName(i);
            if (value.isNull())
                row.insert(name, QJsonValue());
            else if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray)
                row.insert(name, value.toString());
            else
                row.insert(name, value.toLongLong());
        }
        rows.append(row);
    }
    return rows;
}

// What the export holds: named columns only, so a secret column added to a
// table later never slips into it. No hash, token or key is listed here.
struct Section {
    const char *name;
    const char *sql;
};

const Section SECTIONS[] = {
    {"parents", "SELECT id, name, created_at FROM parents WHERE family_id = ? ORDER BY id"},
    {"children", "SELECT id, name, created_at, chores_earned - chores_spent AS balance,"
                 " school_earned - school_spent AS school_balance, goal_reward_id"
                 " FROM children WHERE family_id = ? ORDER BY id"},
    {"devices", "SELECT d.id, d.child_id, d.created_at, d.revoked_at FROM devices d JOIN children c ON c.id = d.child_id"
                " WHERE c.family_id = ? ORDER BY d.id"},
    {"rules", "SELECT id, child_id, title, points, cadence, status, creator_id, created_at FROM rules"
              " WHERE family_id = ? ORDER BY id"},
    {"tasks", "SELECT id, rule_id, child_id, period, title, points, status, reason, created_at, submitted_at,"
              " decided_at, decided_by FROM tasks WHERE family_id = ? ORDER BY id"},
    {"rewards", "SELECT id, title, cost, domain, created_by, created_at, deleted_at FROM rewards"
                " WHERE family_id = ? ORDER BY id"},
    {"redemptions", "SELECT id, reward_id, child_id, title, cost, domain, status, reason, ordered_at, delivered_at,"
                    " closed_at FROM redemptions WHERE family_id = ? ORDER BY id"},
    {"school_awards", "SELECT id, child_id, parent_id, description, points, created_at FROM school_awards"
                      " WHERE family_id = ? ORDER BY id"},
    {"ledger", "SELECT id, child_id, at, kind, title, amount, domain, parent_id, balance_after, reason FROM ledger"
               " WHERE family_id = ? ORDER BY id"},
};

// Children's rows go before their parents' tables: the order foreign keys
// allow. Keys, sessions and devices go with the family.
const char *const DELETIONS[] = {
    "DELETE FROM ledger WHERE family_id = ?",
    "DELETE FROM school_awards WHERE family_id = ?",
    "DELETE FROM redemptions WHERE family_id = ?",
    "DELETE FROM rewards WHERE family_id = ?",
    "DELETE FROM tasks WHERE family_id = ?",
    "DELETE FROM rules WHERE family_id = ?",
    "DELETE FROM access_keys WHERE family_id = ?",
    "DELETE FROM devices WHERE child_id IN (SELECT id FROM children WHERE family_id = ?)",
    "DELETE FROM parent_sessions WHERE parent_id IN (SELECT id FROM parents WHERE family_id = ?)",
    "DELETE FROM children WHERE family_id = ?",
    "DELETE FROM parents WHERE family_id = ?",
    "DELETE FROM families WHERE id = ?",
};

} // namespace

Outcome<QJsonObject> export_family(Context &ctx, const Caller &caller)
{
    auto family = rows_of(ctx, "SELECT id, name, created_at, change_counter FROM families WHERE id = ?", caller.family_id);
    if (!family)
        return family.error();
    QJsonObject out{{QStringLiteral("family"), family->isEmpty() ? QJsonValue() : family->first()},
                    {QStringLiteral("exported_at"), ctx.clock.now()}};
    for (const Section &section : SECTIONS) {
        auto rows = rows_of(ctx, section.sql, caller.family_id);
        if (!rows)
            return rows.error();
        out.insert(QString::fromLatin1(section.name), rows.value());
    }
    return out;
}

Outcome<Done> delete_family(Context &ctx, const Caller &caller, const PasswordForm &form, const Origin &origin)
{
    const std::vector<Limit> limits{
        Limit{QStringLiteral("delete-parent:%1").arg(caller.parent_id), DELETE_ATTEMPTS_FREE, DELETE_FIRST_DELAY},
        Limit{QStringLiteral("delete-ip:") + address_group(origin.address), DELETE_ATTEMPTS_FREE, DELETE_FIRST_DELAY},
    };
    if (auto admitted = admit(ctx, limits); !admitted)
        return admitted.error();
    auto stored = ctx.db.run("SELECT password_hash FROM parents WHERE id = ?", {caller.parent_id});
    if (!stored)
        return stored.error();
    if (!stored->next())
        return fail(Fault::unauthorized, QString::fromUtf8(texts::NO_TOKEN));
    const QString hash = stored->value(0).toString();
    stored->finish();
    // Checked before the write begins: a hash takes long enough that
    // holding the write lock for it would stall every other family.
    if (!secrets::verify_password(hash, form.password))
        return fail(Fault::unauthorized, QString::fromUtf8(texts::BAD_PASSWORD));
    if (auto given_back = refund(ctx, limits); !given_back)
        return given_back.error();
    return ctx.db.write([&]() -> Outcome<Done> {
        // Wakes the family's waiters, which then find their tokens gone.
        if (auto noted = note_change(ctx, caller.family_id); !noted)
            return noted.error();
        for (const char *sql : DELETIONS) {
            if (auto deleted = ctx.db.change(sql, {caller.family_id}); !deleted)
                return deleted.error();
        }
        return Done{};
    });
}

} // namespace service
