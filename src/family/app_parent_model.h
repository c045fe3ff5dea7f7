#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

namespace client {

// The lines of the task-list text: trimmed, blank lines dropped, in order.
// A line is kept whole here ("Убрать стол | 15" stays one line).
QStringList split_task_titles(const QString &text);

// The points a task may carry (the service's range, also the number
// fields').
inline constexpr int MIN_POINTS = 1;
inline constexpr int MAX_POINTS = 10000;

// Tasks of one task-list request: the titles that carry the same points.
struct TaskListGroup {
    int points = 0;
    QStringList titles;
};
// The task-list text as requests: a line "Title | N" (N a whole number in
// MIN_POINTS..MAX_POINTS, spaces allowed around "|", a title left before
// it) is the task "Title" worth N; every other line is a task worth
// `default_points`, titled as written. Groups follow the order in which
// their points first appear; titles keep the order of their lines.
QList<TaskListGroup> task_list_groups(const QString &text, int default_points);

// A child's pairing key as the parent dashboard shows it on the child's row.
struct ChildKey {
    QString key;
    qint64 expires_ms = 0; // on platform::Clock::monotonic_ms
    qint64 devices = 0;    // the child's paired devices when it was issued
};
// Seconds a key is good for: the reply's "expires_in" when it is a whole
// number from 1 to KEY_SECONDS_CAP, else the service's ten minutes.
inline constexpr qint64 KEY_SECONDS = 600;
inline constexpr qint64 KEY_SECONDS_CAP = 24 * 3600;
qint64 key_lifetime_seconds(const QJsonObject &reply);
// Whole seconds left, rounded up, so a fresh key reads "10:00" and the last
// second "0:01"; 0 once expired.
qint64 seconds_left(const ChildKey &key, qint64 now_ms);

// The cadence word of a recurring task ("разово" for anything unknown).
QString cadence_title(const QString &cadence);

// The cadence sent for an entry of the cadence choice (0 daily, 1 weekly,
// 2 monthly, 3 once).
QString cadence_for_choice(int index);

// Entries of a parent-dashboard list whose "status" equals `status`.
QJsonArray with_status(const QJsonArray &entries, const QString &status);

} // namespace client
