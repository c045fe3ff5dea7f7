/*
 * Turns parent dashboard input and service replies into plain values, with no widgets or requests
 * of its own. Task text flows from split_task_titles through line_with_points into
 * task_list_groups, which merges lines worth the same points into one group. The remaining
 * functions stand alone: they hold no shared state and answer odd input with a fallback value
 * instead of an error.
 */
#include "family/app_parent_model.h"

#include <algorithm>
#include <optional>

namespace client {

QStringList split_task_titles(const QString &text)
{
    QStringList titles;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // trimmed() also drops a trailing carriage return, so CRLF text gives the same titles.
        const QString title = line.trimmed();
        if (!title.isEmpty())
            titles.append(title);
    }
    return titles;
}

namespace {
// The title and points of a "Title | N" line, or nothing for any other line.
std::optional<TaskListGroup> line_with_points(const QString &line)
{
    // The last bar splits the line, so "A | B | 5" is the title "A | B" worth 5.
    const qsizetype bar = line.lastIndexOf(QLatin1Char('|'));
    if (bar < 0)
        return std::nullopt;
    const QString title = line.left(bar).trimmed();
    const QString number = line.mid(bar + 1).trimmed();
    if (title.isEmpty() || number.isEmpty())
        return std::nullopt;
    // toInt() would accept a sign; this loop makes "Lamp | +5" an ordinary title.
    for (const QChar c : number) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    // Long digit runs fail toInt() and count as out of range.
    bool ok = false;
    const int points = number.toInt(&ok);
    if (!ok || points < MIN_POINTS || points > MAX_POINTS)
        return std::nullopt;
    return TaskListGroup{points, {title}};
}
} // namespace

QList<TaskListGroup> task_list_groups(const QString &text, int default_points)
{
    QList<TaskListGroup> groups;
    for (const QString &line : split_task_titles(text)) {
        const TaskListGroup task = line_with_points(line).value_or(TaskListGroup{default_points, {line}});
        // With a default of 10, the lines "A", "B | 15", "C | 10" give 10: A, C and then 15: B.
        auto same = std::find_if(groups.begin(), groups.end(),
                                 [&](const TaskListGroup &group) { return group.points == task.points; });
        if (same == groups.end())
            groups.append(task);
        else
            same->titles.append(task.titles);
    }
    return groups;
}

qint64 key_lifetime_seconds(const QJsonObject &reply)
{
    // A value over the cap is not clamped: 90000 gives 600, as does a number sent as a string.
    const QJsonValue given = reply.value(QStringLiteral("expires_in"));
    const double seconds = given.toDouble(-1);
    if (!given.isDouble() || seconds != static_cast<double>(static_cast<qint64>(seconds)) || seconds < 1
        || seconds > KEY_SECONDS_CAP)
        return KEY_SECONDS;
    return static_cast<qint64>(seconds);
}

qint64 seconds_left(const ChildKey &key, qint64 now_ms)
{
    const qint64 left_ms = key.expires_ms - now_ms;
    // 1 ms and 1000 ms both give 1, 1001 ms gives 2.
    return left_ms <= 0 ? 0 : (left_ms + 999) / 1000;
}

QString cadence_title(const QString &cadence)
{
    if (cadence == QLatin1String("daily"))
        return QStringLiteral("каждый день");
    if (cadence == QLatin1String("weekly"))
        return QStringLiteral("каждую неделю");
    if (cadence == QLatin1String("monthly"))
        return QStringLiteral("каждый месяц");
    return QStringLiteral("разово");
}

QString cadence_for_choice(int index)
{
    // The indexes follow the order in which App::_tab_tasks adds its items; the default also takes
    // -1, the index of a combo box with no selection.
    switch (index) {
    case 1:
        return QStringLiteral("weekly");
    case 2:
        return QStringLiteral("monthly");
    case 3:
        return QStringLiteral("once");
    default:
        return QStringLiteral("daily");
    }
}

QJsonArray with_status(const QJsonArray &entries, const QString &status)
{
    QJsonArray out;
    for (const QJsonValue &entry : entries) {
        if (entry.toObject().value(QStringLiteral("status")).toString() == status)
            out.append(entry);
    }
    return out;
}

} // namespace client
