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
    session.server = object->contains(QStringLiteral("server"))
                         ? platform::json::text_of(object->value(QStringLiteral("server")))
                         : fallback.server;
    if (session.server == QLatin1String(OLD_LOOPBACK_URL))
        session.server = default_url;
    return session;
}

bool write_session(const QString &file, const ChildSession &session)
{
    const QJsonObject object{{QStringLiteral("token"), session.token},
                             {QStringLiteral("server"), session.server}};
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);

    // QSaveFile writes a temporary file beside the target and moves it over
    // the target on commit. The temporary file starts with the old file's
    // (or the default) rights; it is narrowed to the owner before the token
    // goes in, and the move keeps that.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly))
        return false;
    if (!out.setPermissions(QFile::ReadOwner | QFile::WriteOwner)) {
        out.cancelWriting();
        return false;
    }
    if (out.write(text) != text.size()) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace client
