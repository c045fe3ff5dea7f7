#include "family/child_client_model.h"

#include "platform/json_util.h"

#include <QDateTime>

namespace client {

namespace json = platform::json;

ChildTask read_task(const QJsonObject &task)
{
    ChildTask out;
    out.id = json::integer(task, QStringLiteral("id"), 0);
    out.title = json::str(task, QStringLiteral("title"));
    out.points = json::integer(task, QStringLiteral("points"), 0);
    out.status = json::str(task, QStringLiteral("status"), out.status);
    out.cadence = json::str(task, QStringLiteral("cadence"), out.cadence);
    out.creator_name = json::str(task, QStringLiteral("creator_name"));
    return out;
}

ChildReward read_reward(const QJsonObject &reward)
{
    ChildReward out;
    out.id = json::integer(reward, QStringLiteral("id"), 0);
    out.title = json::str(reward, QStringLiteral("title"));
    out.cost = json::integer(reward, QStringLiteral("cost"), 0);
    out.domain = json::str(reward, QStringLiteral("domain"), out.domain);
    out.status = json::str(reward, QStringLiteral("status"));
    return out;
}

TaskLook task_look(const QString &status)
{
    if (status == QLatin1String("submitted"))
        return TaskLook::Waiting;
    if (status == QLatin1String("approved") || status == QLatin1String("done")
        || status == QLatin1String("completed"))
        return TaskLook::Done;
    return TaskLook::Open;
}

QString period_title(const QString &cadence)
{
    if (cadence == QLatin1String("daily"))
        return QStringLiteral("На каждый день");
    if (cadence == QLatin1String("weekly"))
        return QStringLiteral("На неделю");
    if (cadence == QLatin1String("monthly"))
        return QStringLiteral("На месяц");
    return QStringLiteral("Разовые дела");
}

QList<TaskGroup> group_tasks(const QJsonArray &tasks)
{
    QList<TaskGroup> groups{{QStringLiteral("daily"), {}},
                            {QStringLiteral("weekly"), {}},
                            {QStringLiteral("monthly"), {}},
                            {QStringLiteral("once"), {}}};
    for (const QJsonValue &value : tasks) {
        const ChildTask task = read_task(value.toObject());
        TaskGroup *target = &groups.last();
        for (TaskGroup &group : groups) {
            if (group.cadence == task.cadence)
                target = &group;
        }
        target->tasks.append(task);
    }
    groups.removeIf([](const TaskGroup &group) { return group.tasks.isEmpty(); });
    return groups;
}

RewardJudgement judge_reward(const ChildReward &reward, qint64 chores_balance,
                             qint64 school_balance)
{
    RewardJudgement out;
    out.requested = reward.status == QLatin1String("requested");
    out.school = reward.domain == QLatin1String("school");
    const qint64 balance = out.school ? school_balance : chores_balance;
    out.affordable = balance >= reward.cost;
    out.missing = out.affordable ? 0 : reward.cost - balance;
    return out;
}

bool service_unreachable(int status)
{
    return status == 0 || status >= 500;
}

QString received_text(qint64 received_at, qint64 now)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(received_at);
    const bool today = at.date() == QDateTime::fromSecsSinceEpoch(now).date();
    return at.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("dd.MM HH:mm"));
}

} // namespace client
