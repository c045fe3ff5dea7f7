#include "family/child_client_session.h"

#include "platform/json_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>

#include <filesystem>
#include <system_error>

namespace client {

ChildSession read_session(const QString &file, const ChildSession &fallback,
                          const QString &default_url)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return fallback;
    const auto object = platform::json::parse_object(in.readAll());
    if (!object)
        return fallback;

    ChildSession session;
    session.token = platform::json::text_of(object->value(QStringLiteral("token")));
    session.server = object->contains(QStringLiteral("server"))
                         ? platform::json::text_of(object->value(QStringLiteral("server")))
                         : fallback.server;
    if (session.server == QLatin1String(OLD_LOOPBACK_URL))
        session.server = default_url;
    return session;
}

namespace {
// Writes `text` into a file readable and writable by its owner only, via a
// ".tmp" file moved onto the target.
bool write_owner_only(const QString &file, const QByteArray &text)
{
    const QFile::Permissions owner_only = QFile::ReadOwner | QFile::WriteOwner;

    // A stale ".tmp" may carry wider permissions; the contents are only ever
    // written into a file created here with owner-only rights.
    const QString tmp_name = file + QStringLiteral(".tmp");
    QFile::remove(tmp_name);
    QFile tmp(tmp_name);
    if (!tmp.open(QIODevice::WriteOnly | QIODevice::NewOnly, owner_only))
        return false;
    const bool written = tmp.write(text) == text.size() && tmp.flush();
    tmp.close();
    if (!written) {
        tmp.remove();
        return false;
    }
    // rename(2) replaces the target in one step; where it cannot, the target
    // is removed and the move repeated.
    std::error_code error;
    std::filesystem::rename(tmp_name.toStdString(), file.toStdString(), error);
    if (!error)
        return true;
    QFile::remove(file);
    if (QFile::rename(tmp_name, file))
        return true;
    QFile::remove(tmp_name);
    return false;
}
} // namespace

bool write_session(const QString &file, const ChildSession &session)
{
    const QJsonObject object{{QStringLiteral("token"), session.token},
                             {QStringLiteral("server"), session.server}};
    return write_owner_only(file, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<KeptDashboard> read_kept_dashboard(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return std::nullopt;
    const auto object = platform::json::parse_object(in.readAll());
    if (!object)
        return std::nullopt;
    const QJsonValue dashboard = object->value(QStringLiteral("dashboard"));
    const QJsonValue received = object->value(QStringLiteral("received_at"));
    const double seconds = received.toDouble(0);
    if (!dashboard.isObject() || !received.isDouble() || seconds < 1
        || seconds != static_cast<double>(static_cast<qint64>(seconds)))
        return std::nullopt;
    return KeptDashboard{dashboard.toObject(), static_cast<qint64>(seconds)};
}

bool write_kept_dashboard(const QString &file, const KeptDashboard &kept)
{
    QJsonObject dashboard = kept.dashboard;
    dashboard.remove(QStringLiteral("token"));
    const QJsonObject object{{QStringLiteral("dashboard"), dashboard},
                             {QStringLiteral("received_at"), kept.received_at}};
    return write_owner_only(file, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace client
