/*
 * Turns the dashboard's JSON into plain lists for bulk approval and back into request bodies.
 * Submitted tasks are grouped by child, a group yields its ids, and the reply is then matched to
 * the asked tasks by id. The functions keep no state between calls.
 */
#include "family/parent_manage_model.h"

#include "platform/json_util.h"

#include <algorithm>
#include <map>

namespace json = platform::json;

namespace client {

QList<qint64> WaitingGroup::ids() const
{
    QList<qint64> out;
    for (const QJsonValue &task : tasks)
        out.append(json::integer(task.toObject(), QStringLiteral("id"), 0));
    return out;
}

QList<WaitingGroup> waiting_by_child(const QJsonArray &tasks)
{
    QList<WaitingGroup> groups;
    for (const QJsonValue &entry : tasks) {
        const QJsonObject task = entry.toObject();
        if (json::str(task, QStringLiteral("status")) != QLatin1String("submitted"))
            continue;
        const qint64 child_id = json::integer(task, QStringLiteral("child_id"), 0);
        const QString name = json::str(task, QStringLiteral("child_name"));
        // A linear search keeps the groups in order of first appearance: tasks of children 7, 9, 7
        // give group 7 with two tasks, then group 9.
        auto group = std::find_if(groups.begin(), groups.end(), [&](const WaitingGroup &g) {
            return g.child_id == child_id && g.child_name == name;
        });
        // Inserting may move the list's storage, so the iterator is taken anew from insert.
        if (group == groups.end())
            group = groups.insert(groups.end(), WaitingGroup{child_id, name, {}});
        group->tasks.append(task);
    }
    return groups;
}

ApprovalReport read_approval_report(const QJsonObject &reply, const QJsonArray &asked_tasks,
                                    const QString &no_answer)
{
    // emplace keeps the first result when the reply repeats an id.
    std::map<qint64, QJsonObject> results;
    for (const QJsonValue &entry : json::array(reply, QStringLiteral("results"))) {
        const QJsonObject result = entry.toObject();
        results.emplace(json::integer(result, QStringLiteral("id"), 0), result);
    }
    ApprovalReport report;
    // Walking the asked tasks, not the reply, keeps asked equal to approved plus the number of
    // refused, and ignores results for ids nobody asked about.
    for (const QJsonValue &entry : asked_tasks) {
        const QJsonObject task = entry.toObject();
        ++report.asked;
        const auto result = results.find(json::integer(task, QStringLiteral("id"), 0));
        if (result != results.end() && json::str(result->second, QStringLiteral("status")) == QLatin1String("approved")) {
            ++report.approved;
            continue;
        }
        QString detail = result == results.end() ? QString() : json::str(result->second, QStringLiteral("detail"));
        if (detail.isEmpty())
            detail = no_answer;
        report.refused.append({json::str(task, QStringLiteral("title")), detail});
    }
    return report;
}

QJsonObject reason_body(const QString &typed)
{
    // Trimming serves the test alone; " late " is sent with its spaces.
    if (typed.trimmed().isEmpty())
        return {};
    return {{QStringLiteral("reason"), typed}};
}

} // namespace client
