/*
 * Turns the JSON objects of the family service into plain structs and derives from them what the
 * screens show. Each reader fills a default-built struct field by field and leaves judgement to
 * others: group_tasks sorts tasks by period, judge_reward weighs a reward against a balance, and
 * the small text functions map codes to Russian source strings. Nothing here keeps state or calls
 * the network, so each result depends on the arguments alone, apart from the local time zone in
 * received_text.
 */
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
    // The struct's own initial value is handed over as the fallback, so the default for status and
    // cadence is written only in the header.
    out.status = json::str(task, QStringLiteral("status"), out.status);
    out.cadence = json::str(task, QStringLiteral("cadence"), out.cadence);
    out.creator_name = json::str(task, QStringLiteral("creator_name"));
    out.reason = json::str(task, QStringLiteral("reason"));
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
    out.redemption_id = json::integer(reward, QStringLiteral("redemption_id"), 0);
    return out;
}

int ChildGoal::percent() const
{
    // Also keeps a cost of 0 from reaching the division below.
    if (cost <= 0 || missing <= 0)
        return 100;
    if (missing >= cost)
        return 0;
    // Whole division rounds down: cost 300 with 1 missing gives 29900 / 300 = 99, so 100 appears
    // only when nothing is missing.
    return static_cast<int>((cost - missing) * 100 / cost);
}

std::optional<ChildGoal> read_goal(const QJsonValue &goal)
{
    if (!goal.isObject())
        return std::nullopt;
    const QJsonObject object = goal.toObject();
    ChildGoal out;
    out.reward_id = json::integer(object, QStringLiteral("reward_id"), 0);
    if (out.reward_id <= 0)
        return std::nullopt;
    out.title = json::str(object, QStringLiteral("title"));
    out.cost = json::integer(object, QStringLiteral("cost"), 0);
    out.domain = json::str(object, QStringLiteral("domain"), out.domain);
    // A negative shortfall is raised to 0, which percent() reads as reached.
    out.missing = qMax<qint64>(0, json::integer(object, QStringLiteral("missing"), 0));
    return out;
}

HistoryEntry read_history_entry(const QJsonObject &entry)
{
    HistoryEntry out;
    out.id = json::integer(entry, QStringLiteral("id"), 0);
    out.at = json::integer(entry, QStringLiteral("at"), 0);
    out.kind = json::str(entry, QStringLiteral("kind"));
    out.title = json::str(entry, QStringLiteral("title"));
    out.amount = json::integer(entry, QStringLiteral("amount"), 0);
    out.domain = json::str(entry, QStringLiteral("domain"), out.domain);
    out.parent_name = json::str(entry, QStringLiteral("parent_name"));
    out.balance_after = json::integer(entry, QStringLiteral("balance_after"), 0);
    out.reason = json::str(entry, QStringLiteral("reason"));
    return out;
}

// Kinds match exactly, case included; an unknown one still gets a neutral line.
QString history_kind_text(const QString &kind)
{
    if (kind == QLatin1String("approved"))
        return QStringLiteral("Дело подтверждено");
    if (kind == QLatin1String("school_award"))
        return QStringLiteral("Звёзды за учёбу");
    if (kind == QLatin1String("ordered"))
        return QStringLiteral("Награда заказана");
    if (kind == QLatin1String("refunded"))
        return QStringLiteral("Звёзды вернулись");
    if (kind == QLatin1String("returned"))
        return QStringLiteral("Дело возвращено");
    if (kind == QLatin1String("delivered"))
        return QStringLiteral("Награда выдана");
    return QStringLiteral("Запись");
}

TaskLook task_look(const QString &status)
{
    if (status == QLatin1String("submitted"))
        return TaskLook::Waiting;
    if (status == QLatin1String("approved") || status == QLatin1String("done")
        || status == QLatin1String("completed"))
        return TaskLook::Done;
    // "available" and any unknown status end here, and the child's screen draws Open as a card
    // that can be submitted.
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
        // Starts at the last group, "once", and stays there unless a cadence matches. The pointer
        // holds because the outer list does not grow inside the loop.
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
    // Any domain other than "school" is paid from the chores balance. With 30 stars and a cost of
    // 50, missing becomes 20.
    const qint64 balance = out.school ? school_balance : chores_balance;
    out.affordable = balance >= reward.cost;
    out.missing = out.affordable ? 0 : reward.cost - balance;
    return out;
}

bool service_unreachable(int status)
{
    // A status such as 404 is still an answer from the service, so it returns false.
    return status == 0 || status >= 500;
}

QString received_text(qint64 received_at, qint64 now)
{
    const QDateTime at = QDateTime::fromSecsSinceEpoch(received_at);
    // Compares calendar days, not elapsed hours: data from 23:50 read at 00:10 already shows its
    // date.
    const bool today = at.date() == QDateTime::fromSecsSinceEpoch(now).date();
    return at.toString(today ? QStringLiteral("HH:mm") : QStringLiteral("dd.MM HH:mm"));
}

} // namespace client
