#include "family_schema.h"

namespace service {

namespace {

const char *const SCHEMA_V3[] = {
    // Bumped by every write that changes what a dashboard of the family
    // shows: the dashboards' ETag and what /api/changes waits on.
    "ALTER TABLE families ADD COLUMN change_counter %INT% NOT NULL DEFAULT 0",
    // status: 'active', 'paused' or 'deleted' (kept: its tasks refer to it).
    "ALTER TABLE rules ADD COLUMN status TEXT NOT NULL DEFAULT 'active'",
    // A task keeps the title and points the child saw when its period
    // began, whatever the rule says later.
    "ALTER TABLE tasks ADD COLUMN title TEXT NOT NULL DEFAULT ''",
    "ALTER TABLE tasks ADD COLUMN points %INT% NOT NULL DEFAULT 0",
    "ALTER TABLE tasks ADD COLUMN reason TEXT",
    "ALTER TABLE tasks ADD COLUMN decided_by %INT%",
    "UPDATE tasks SET title = (SELECT r.title FROM rules r WHERE r.id = tasks.rule_id),"
    " points = (SELECT r.points FROM rules r WHERE r.id = tasks.rule_id)",
    // A deleted reward stays for the orders that name it.
    "ALTER TABLE rewards ADD COLUMN deleted_at %INT%",
    // status gains 'cancelled' (by the child) and 'declined' (by a parent).
    "ALTER TABLE redemptions ADD COLUMN reason TEXT",
    "ALTER TABLE redemptions ADD COLUMN closed_at %INT%",
    "ALTER TABLE children ADD COLUMN goal_reward_id %INT%",
    // One row per event in a child's history. Rows that move stars carry
    // the amount; the others carry 0. balance_after is the balance of the
    // row's domain once the row took effect.
    "CREATE TABLE ledger ("
    " id %ID%, family_id %INT% NOT NULL REFERENCES families(id), child_id %INT% NOT NULL REFERENCES children(id),"
    " at %INT% NOT NULL, kind TEXT NOT NULL, title TEXT NOT NULL, amount %INT% NOT NULL, domain TEXT NOT NULL,"
    " parent_id %INT%, balance_after %INT% NOT NULL, reason TEXT)",
    "CREATE INDEX ledger_child ON ledger (child_id, id)",
    "CREATE INDEX ledger_family ON ledger (family_id)",
    // The history of a database made before the ledger, from its rows, in
    // the order things happened. Who approved a task was not recorded then.
    "INSERT INTO ledger (family_id, child_id, at, kind, title, amount, domain, parent_id, balance_after)"
    " SELECT family_id, child_id, at, kind, title, amount, domain, parent_id, 0 FROM ("
    " SELECT t.family_id, t.child_id, COALESCE(t.decided_at, t.created_at) AS at, 'approved' AS kind, r.title AS title,"
    " r.points AS amount, 'chores' AS domain, CAST(NULL AS %INT%) AS parent_id, t.id * 4 AS seq"
    " FROM tasks t JOIN rules r ON r.id = t.rule_id WHERE t.status = 'approved'"
    " UNION ALL SELECT family_id, child_id, created_at, 'school_award', description, points, 'school', parent_id, id * 4 + 1"
    " FROM school_awards"
    " UNION ALL SELECT family_id, child_id, ordered_at, 'ordered', title, -cost, domain, CAST(NULL AS %INT%), id * 4 + 2"
    " FROM redemptions"
    " UNION ALL SELECT family_id, child_id, COALESCE(delivered_at, ordered_at), 'delivered', title, 0, domain,"
    " CAST(NULL AS %INT%), id * 4 + 3 FROM redemptions WHERE status = 'delivered'"
    ") history ORDER BY at, seq",
    "UPDATE ledger SET balance_after = (SELECT SUM(e.amount) FROM ledger e"
    " WHERE e.child_id = ledger.child_id AND e.domain = ledger.domain AND e.id <= ledger.id)",
};

} // namespace

QStringList family_schema_v3(const QString &id_type, const QString &int_type)
{
    QStringList out;
    for (const char *statement : SCHEMA_V3) {
        QString sql = QString::fromUtf8(statement);
        sql.replace(QLatin1String("%ID%"), id_type);
        sql.replace(QLatin1String("%INT%"), int_type);
        out.append(sql);
    }
    return out;
}

} // namespace service
