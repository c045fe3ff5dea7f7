#include "family/child_client_link.h"

#include "platform/json_util.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QUrl>

namespace client {

namespace {
const QString NO_REPLY = QStringLiteral("Сервер не ответил");
const QString NETWORK_ERROR = QStringLiteral("Ошибка сети");
} // namespace

QString service_url(const QString &server_url, const QString &path)
{
    QString base = server_url;
    if (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return base + path;
}

platform::Result<QNetworkRequest> build_request(const QString &server_url, const QString &path,
                                                const QString &token)
{
    const QUrl url(service_url(server_url, path), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return platform::Error{QStringLiteral("bad-address"), url.errorString()};

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8());
    // Redirects come back as failures with their status: a bearer token must
    // never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(0);
    return request;
}

QByteArray request_body(Method method, const QJsonObject &payload)
{
    if (method == Method::Get)
        return {};
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

ReplyVerdict judge_reply(int status, const QByteArray &body)
{
    ReplyVerdict verdict;
    verdict.object = platform::json::parse_object(body).value_or(
        QJsonObject{{QStringLiteral("detail"), NO_REPLY}});
    verdict.success = status >= 200 && status <= 299;
    verdict.unauthorized = status == 401;
    if (!verdict.success) {
        const QJsonValue detail = verdict.object.value(QStringLiteral("detail"));
        verdict.status_text = detail.isUndefined() || detail.isNull()
                                  ? NETWORK_ERROR
                                  : platform::json::text_of(detail);
    }
    return verdict;
}

std::optional<QString> reply_text(const QJsonObject &reply, const QString &key)
{
    const QJsonValue value = reply.value(key);
    if (!value.isString() && !value.isDouble())
        return std::nullopt;
    const QString text = platform::json::text_of(value);
    if (text.isEmpty())
        return std::nullopt;
    return text;
}

ServiceLink::ServiceLink(QObject *parent)
    : QObject(parent), _manager(new QNetworkAccessManager(this))
{
}

ServiceLink::~ServiceLink() = default;

bool ServiceLink::send(Method method, const QString &server_url, const QString &path,
                       const QString &token, const QJsonObject &payload, QObject *context,
                       Finished finished)
{
    auto request = build_request(server_url, path, token);
    if (!request)
        return false;

    QNetworkReply *reply = method == Method::Get
                               ? _manager->get(request.value())
                               : _manager->post(request.value(), request_body(method, payload));
    if (!reply)
        return false;
    ++_in_flight;
    QPointer<QObject> guard(context);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, guard, finished = std::move(finished)] {
                --_in_flight;
                reply->deleteLater();
                const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                const int status = code.isValid() ? code.toInt() : 0;
                const QByteArray body = reply->readAll();
                if (guard)
                    finished(status, body);
            });
    return true;
}

} // namespace client
