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

bool write_session(const QString &file, const ChildSession &session)
{
    const QJsonObject object{{QStringLiteral("token"), session.token},
                             {QStringLiteral("server"), session.server}};
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    const QFile::Permissions owner_only = QFile::ReadOwner | QFile::WriteOwner;

    // A stale ".tmp" may carry wider permissions; the token is only ever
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

} // namespace client
