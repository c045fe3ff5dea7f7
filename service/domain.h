#pragma once

#include "forms.h"
#include "json_text.h"
#include "outcome.h"

#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>
#include <vector>

namespace service {

class Clock;
class Db;
class Periods;
struct FamilyChange;
namespace secrets {
class TokenHasher;
}

// What every domain function works with: this thread's connection, the
// clock, the period calendar and how tokens and keys are stored;
// `changes` collects the change counters the request moved (null: nobody
// is told).
struct Context {
    Db &db;
    const Clock &clock;
    const Periods &periods;
    const secrets::TokenHasher &hasher;
    std::vector<FamilyChange> *changes = nullptr;
};

enum class Role { parent, child };

// The holder of a valid bearer token.
struct Caller {
    Role role = Role::parent;
    qint64 family_id = 0;
    qint64 parent_id = 0; // parent role
    qint64 child_id = 0;  // child role
    qint64 session_id = 0; // parent role: the session the token belongs to
};

// Where a sign-in, pairing or join attempt comes from; failed attempts
// are counted by it.
struct Origin {
    QString address;
};

struct Session {
    QString token;
    qint64 family_id = 0;
};

struct IssuedKey {
    QString key;
    qint64 expires_at = 0;
};

inline constexpr qint64 KEY_LIFETIME_SECONDS = 600;
// A parent session ends after this long without a request; its last use is
// written at most once per SESSION_TOUCH_SECONDS, to keep writes few.
inline constexpr qint64 SESSION_IDLE_SECONDS = 30 * 24 * 3600;
inline constexpr qint64 SESSION_TOUCH_SECONDS = 60;

// Accounts, tokens and keys.
Outcome<Caller> authenticate(Context &ctx, const QString &token);
// Ends the caller's parent session: its token answers 401 from now on.
Outcome<Done> sign_out(Context &ctx, const Caller &caller);
Outcome<Session> create_family(Context &ctx, const FamilyForm &form, const Origin &origin);
Outcome<Session> sign_in(Context &ctx, const FamilyForm &form, const Origin &origin);
Outcome<Session> join_family(Context &ctx, const JoinForm &form, const Origin &origin);
Outcome<Session> pair_device(Context &ctx, const PairForm &form, const Origin &origin);
Outcome<qint64> add_child(Context &ctx, const Caller &caller, const ChildForm &form);
Outcome<IssuedKey> invite_child(Context &ctx, const Caller &caller, qint64 child_id);
Outcome<IssuedKey> invite_parent(Context &ctx, const Caller &caller);
Outcome<int> revoke_child(Context &ctx, const Caller &caller, qint64 child_id);

// Recurring tasks.
Outcome<int> assign_task_list(Context &ctx, const Caller &caller, const TaskListForm &form);
Outcome<Done> submit_task(Context &ctx, const Caller &caller, qint64 task_id);
Outcome<Done> approve_task(Context &ctx, const Caller &caller, qint64 task_id);
// `reason` may be empty; the child's dashboard shows it on the task.
Outcome<Done> return_task(Context &ctx, const Caller &caller, qint64 task_id, const QString &reason);
// Makes sure every rule of the child (or of the family) has its task for
// the current period.
Outcome<Done> ensure_current_tasks(Context &ctx, qint64 family_id, qint64 child_id);
// The write half of that, for a caller that already counted missing tasks.
Outcome<Done> make_current_tasks(Context &ctx, qint64 family_id, qint64 child_id);

// Stars and rewards.
Outcome<qint64> add_reward(Context &ctx, const Caller &caller, const RewardForm &form);
Outcome<qint64> order_reward(Context &ctx, const Caller &caller, qint64 reward_id);
Outcome<Done> deliver_redemption(Context &ctx, const Caller &caller, qint64 redemption_id);
Outcome<qint64> award_school_stars(Context &ctx, const Caller &caller, const AwardForm &form);

// A dashboard as read: the family's change counter, read in the same
// statement as the dashboard's first rows (the version its ETag names),
// and the body, unless the caller's copy is of that version.
struct DashboardRead {
    std::optional<qint64> counter; // nullopt: no such family
    std::optional<JsonText> body;  // nullopt: the caller's copy is current
};
// Whether the caller's copy is of the version `counter` names.
using CopyIsCurrent = std::function<bool(qint64 counter)>;

// The two dashboards, as the client reads them, written as JSON text.
Outcome<DashboardRead> child_dashboard(Context &ctx, const Caller &caller, const CopyIsCurrent &current);
Outcome<DashboardRead> parent_dashboard(Context &ctx, const Caller &caller, const CopyIsCurrent &current);

} // namespace service
