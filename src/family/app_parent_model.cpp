#include "family/app_parent_model.h"

namespace client {

QStringList split_task_titles(const QString &text)
{
    QStringList titles;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString title = line.trimmed();
        if (!title.isEmpty())
            titles.append(title);
    }
    return titles;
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
    switch (index) {
    case 1:
        return QStringLiteral("weekly");
    case 2:
        return QStringLiteral("monthly");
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
