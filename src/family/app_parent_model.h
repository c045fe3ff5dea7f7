#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace client {

// Task titles from the task-list text: one per line, trimmed, blank lines
// dropped, in order. A line is kept whole ("Убрать стол | 15" stays one
// title).
QStringList split_task_titles(const QString &text);

// The cadence word of a recurring task ("разово" for anything unknown).
QString cadence_title(const QString &cadence);

// The cadence sent for an entry of the cadence choice (0 daily, 1 weekly,
// 2 monthly).
QString cadence_for_choice(int index);

// Entries of a parent-dashboard list whose "status" equals `status`.
QJsonArray with_status(const QJsonArray &entries, const QString &status);

} // namespace client
