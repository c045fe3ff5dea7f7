/*
 * Turns Unix seconds into calendar period keys in one time zone, and cadences into text and back.
 * key() does the calendar work, and keys() calls it once for each recurring cadence.
 */
#include "periods.h"

#include <QDateTime>

namespace service {

// The match is exact and case-sensitive: "Daily" or an empty text gives nullopt.
std::optional<Cadence> cadence_from_text(const QString &text)
{
    if (text == QLatin1String("daily"))
        return Cadence::daily;
    if (text == QLatin1String("weekly"))
        return Cadence::weekly;
    if (text == QLatin1String("monthly"))
        return Cadence::monthly;
    if (text == QLatin1String("once"))
        return Cadence::once;
    return std::nullopt;
}

QString cadence_text(Cadence cadence)
{
    switch (cadence) {
    case Cadence::daily:
        return QStringLiteral("daily");
    case Cadence::weekly:
        return QStringLiteral("weekly");
    case Cadence::monthly:
        return QStringLiteral("monthly");
    case Cadence::once:
        return QStringLiteral("once");
    }
    return QStringLiteral("daily");
}

QString Periods::key(Cadence cadence, qint64 unix_seconds) const
{
    // The local date decides: at UTC+3, 22:30 UTC on 31 December already counts as 1 January.
    const QDate date = QDateTime::fromSecsSinceEpoch(unix_seconds, _zone).date();
    switch (cadence) {
    case Cadence::daily:
        return date.toString(QStringLiteral("yyyy-MM-dd"));
    case Cadence::weekly: {
        // The ISO week's own year: 2027-01-01 belongs to 2026-W53.
        int week_year = 0;
        const int week = date.weekNumber(&week_year);
        // Zero padding keeps keys in date order when compared as text: "2026-W05" sorts before
        // "2026-W10".
        return QStringLiteral("%1-W%2").arg(week_year, 4, 10, QLatin1Char('0')).arg(week, 2, 10, QLatin1Char('0'));
    }
    case Cadence::monthly:
        return date.toString(QStringLiteral("yyyy-MM"));
    case Cadence::once:
        return QStringLiteral("once");
    }
    return QString();
}

qint64 Periods::day_start(qint64 unix_seconds) const
{
    const QDate date = QDateTime::fromSecsSinceEpoch(unix_seconds, _zone).date();
    // Where a clock change skips midnight, startOfDay gives the first moment that exists on that
    // day.
    return date.startOfDay(_zone).toSecsSinceEpoch();
}

PeriodKeys Periods::keys(qint64 unix_seconds) const
{
    return {key(Cadence::daily, unix_seconds), key(Cadence::weekly, unix_seconds), key(Cadence::monthly, unix_seconds)};
}

std::optional<QTimeZone> zone_from_id(const QString &id)
{
    if (id.isEmpty())
        return QTimeZone::systemTimeZone();
    QTimeZone zone(id.toUtf8());
    // QTimeZone accepts an unknown id without an error and is merely invalid, hence this check.
    if (!zone.isValid())
        return std::nullopt;
    return zone;
}

} // namespace service
