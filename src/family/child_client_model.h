#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

namespace client {

// One task of the child dashboard, read with the defaults the screens use.
struct ChildTask {
    qint64 id = 0;
    QString title;
    qint64 points = 0;
    QString status = QStringLiteral("available");
    QString cadence = QStringLiteral("once");
    QString creator_name;
    QString reason; // why a parent sent it back, if it said
};
ChildTask read_task(const QJsonObject &task);

// One reward of the child's shop.
struct ChildReward {
    qint64 id = 0;
    QString title;
    qint64 cost = 0;
    QString domain = QStringLiteral("chores");
    QString status;
    qint64 redemption_id = 0; // the open order while "requested" (0: none known)
};
ChildReward read_reward(const QJsonObject &reward);

// The child's savings goal: a reward and how far its balance is from it.
struct ChildGoal {
    qint64 reward_id = 0;
    QString title;
    qint64 cost = 0;
    QString domain = QStringLiteral("chores");
    qint64 missing = 0;
    // The share saved, 0–100 (100 once nothing is missing).
    int percent() const;
};
// The dashboard's "goal", or nothing when it is null, not an object or names
// no reward.
std::optional<ChildGoal> read_goal(const QJsonValue &goal);

// One line of "Мои звёзды".
struct HistoryEntry {
    qint64 id = 0;
    qint64 at = 0; // Unix seconds
    QString kind;
    QString title;
    qint64 amount = 0;
    QString domain = QStringLiteral("chores");
    QString parent_name;
    qint64 balance_after = 0;
    QString reason;
};
HistoryEntry read_history_entry(const QJsonObject &entry);
// The Russian source of what an entry's kind means ("Подтверждено" …).
QString history_kind_text(const QString &kind);

// How a task card looks, by the task's status.
enum class TaskLook { Waiting, Done, Open };
TaskLook task_look(const QString &status);

// The group heading of a cadence ("Разовые дела" for anything unknown).
QString period_title(const QString &cadence);

// Tasks grouped by period in the order daily, weekly, monthly, once; an
// unknown or missing cadence counts as "once"; empty groups are left out and
// tasks keep the order received.
struct TaskGroup {
    QString cadence;
    QList<ChildTask> tasks;
};
QList<TaskGroup> group_tasks(const QJsonArray &tasks);

// A reward judged against the balance of its own domain.
struct RewardJudgement {
    bool requested = false;  // ordered already: shown as waiting, not pressable
    bool school = false;     // paid in school stars
    bool affordable = false; // its balance is at least the cost
    qint64 missing = 0;      // stars short when not affordable
};
RewardJudgement judge_reward(const ChildReward &reward, qint64 chores_balance,
                             qint64 school_balance);

// Where the shown dashboard comes from: nothing received yet, kept from an
// earlier load while the service cannot be reached (or from the file at
// start), or the last load, which reached the service.
enum class DashboardSource { None, Kept, Live };

// Whether a failed call means the service was not reached (no HTTP status,
// or a server error), so the data shown is no longer current.
bool service_unreachable(int status);

// The time of a kept dashboard for "Нет связи — данные от %s": "18:42" on
// the day of `now`, else "29.12 18:42" (local time).
QString received_text(qint64 received_at, qint64 now);

} // namespace client
