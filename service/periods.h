#pragma once

#include <QString>
#include <QTimeZone>
#include <optional>

namespace service {

// `once`: a single task that never recurs and never lapses.
enum class Cadence { daily, weekly, monthly, once };

std::optional<Cadence> cadence_from_text(const QString &text);
QString cadence_text(Cadence cadence);

struct PeriodKeys {
    QString day, week, month;
};

// Which period a moment falls into, in the family service's time zone:
// "2026-12-30" (calendar day), "2026-W53" (ISO week), "2026-12" (month);
// a task made once has the one key "once".
// A recurring task has one task per period key.
class Periods {
public:
    explicit Periods(QTimeZone zone) : _zone(std::move(zone)) {}
    QString key(Cadence cadence, qint64 unix_seconds) const;
    PeriodKeys keys(qint64 unix_seconds) const;
    // The moment the day of `unix_seconds` began, in Unix seconds.
    qint64 day_start(qint64 unix_seconds) const;

private:
    QTimeZone _zone;
};

// The zone named by an IANA id, or the machine's own for an empty id;
// nullopt for an unknown id.
std::optional<QTimeZone> zone_from_id(const QString &id);

} // namespace service
