#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

namespace platform::json {

// Parses text into an object; nullopt unless the text is a JSON object.
std::optional<QJsonObject> parse_object(const QByteArray &text);

// An integer is a number with a whole value (5.0 counts, 5.5 does not).
bool is_integer(const QJsonValue &value);

// Reading with defaults: a missing key or a value of the wrong type gives
// the fallback.
QString str(const QJsonObject &obj, const QString &key, const QString &fallback = {});
qint64 integer(const QJsonObject &obj, const QString &key, qint64 fallback = 0);
bool boolean(const QJsonObject &obj, const QString &key, bool fallback = false);
QJsonObject object(const QJsonObject &obj, const QString &key);
QJsonArray array(const QJsonObject &obj, const QString &key);

// Text form of any value: strings as they are, numbers without a trailing
// ".0" when whole, other values as compact JSON.
QString text_of(const QJsonValue &value);

} // namespace platform::json
