#include "platform/json_util.h"

#include <QJsonDocument>
#include <cmath>

namespace platform::json {

std::optional<QJsonObject> parse_object(const QByteArray &text)
{
    QJsonParseError err{};
    const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

bool is_integer(const QJsonValue &value)
{
    if (!value.isDouble())
        return false;
    const double d = value.toDouble();
    return std::isfinite(d) && std::floor(d) == d;
}

QString str(const QJsonObject &obj, const QString &key, const QString &fallback)
{
    const QJsonValue v = obj.value(key);
    return v.isString() ? v.toString() : fallback;
}

qint64 integer(const QJsonObject &obj, const QString &key, qint64 fallback)
{
    const QJsonValue v = obj.value(key);
    return is_integer(v) ? static_cast<qint64>(v.toDouble()) : fallback;
}

bool boolean(const QJsonObject &obj, const QString &key, bool fallback)
{
    const QJsonValue v = obj.value(key);
    return v.isBool() ? v.toBool() : fallback;
}

QJsonObject object(const QJsonObject &obj, const QString &key)
{
    return obj.value(key).toObject();
}

QJsonArray array(const QJsonObject &obj, const QString &key)
{
    return obj.value(key).toArray();
}

QString text_of(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        if (is_integer(value) && std::fabs(value.toDouble()) < 9.0e15)
            return QString::number(static_cast<qint64>(value.toDouble()));
        return QString::number(value.toDouble(), 'g', 17);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Null:
        return QStringLiteral("null");
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

} // namespace platform::json
