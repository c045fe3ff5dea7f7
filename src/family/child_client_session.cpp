/*
 * Loads and stores the child client's session and its last dashboard as small JSON files. Both
 * readers parse the whole file first and give back the caller's fallback, or nothing, when that
 * fails. Both writers build one compact object and pass it to write_owner_only, so file rights and
 * replacement are handled in a single place.
 */
#include "family/child_client_session.h"

#include "platform/json_util.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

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
    // Only an absent key takes the fallback's address; a present one replaces it, whatever text it
    // yields.
    session.server = object->contains(QStringLiteral("server"))
                         ? platform::json::text_of(object->value(QStringLiteral("server")))
                         : fallback.server;
    // The match is exact and also covers an address that came from the fallback; the same address
    // with a trailing slash stays. The file itself changes only at the next write_session.
    if (session.server == QLatin1String(OLD_LOOPBACK_URL))
        session.server = default_url;
    return session;
}

bool write_owner_only(const QString &file, const QByteArray &text)
{
    // QSaveFile writes a temporary file beside the target and moves it over
    // the target on commit. The temporary file starts with the old file's
    // (or the default) rights; it is narrowed to the owner before the
    // contents go in, and the move keeps that.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (!out.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        out.cancelWriting();
        return false;
    }
    // A short write counts as a failure: cancelling drops the temporary file, so the target keeps
    // its old contents.
    if (out.write(text) != text.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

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
    // Anything but a number gives 0 here, which the range check refuses as well.
    const double seconds = received.toDouble(0);
    // The cast there and back refuses fractions: 1700000000.5 becomes 1700000000 and no longer
    // matches.
    if (!dashboard.isObject() || !received.isDouble() || seconds < 1
        || seconds != static_cast<double>(static_cast<qint64>(seconds)))
        return std::nullopt;
    return KeptDashboard{dashboard.toObject(), static_cast<qint64>(seconds)};
}

bool write_kept_dashboard(const QString &file, const KeptDashboard &kept)
{
    // The token is taken out of a copy, so the caller's dashboard keeps its own.
    QJsonObject dashboard = kept.dashboard;
    dashboard.remove(QStringLiteral("token"));
    const QJsonObject object{{QStringLiteral("dashboard"), dashboard},
                             {QStringLiteral("received_at"), kept.received_at}};
    return write_owner_only(file, QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace client
