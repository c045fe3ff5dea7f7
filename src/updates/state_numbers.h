#pragma once

// How the update rules read numbers of the stored state and of records:
// loosely (a fractional part is truncated, decimal texts count), so a
// hand-edited or older file still loads. Internal to src/updates.

#include <QJsonValue>
#include <optional>

namespace update_numbers {

// The integer form of a value, or none for anything that has none.
std::optional<qint64> int_form(const QJsonValue &v);
qint64 to_int(const QJsonValue &v, qint64 fallback);

} // namespace update_numbers
