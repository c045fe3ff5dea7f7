#include "family/child_client_link.h"

#include "family/family_log.h"
#include "platform/clock.h"
#include "platform/frame_clock.h"
#include "platform/json_util.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace client {

namespace {
const QString NO_REPLY = QStringLiteral("Сервер не ответил");
const QString NETWORK_ERROR = QStringLiteral("Ошибка сети");
} // namespace

QString without_trailing_slash(const QString &address)
{
    return address.endsWith(QLatin1Char('/')) ? address.chopped(1) : address;
}

QString typed_address(const QString &typed)
{
    return without_trailing_slash(typed.trimmed());
}

bool is_service_address(const QString &address)
{
    if (!address.startsWith(QLatin1String("http://")) && !address.startsWith(QLatin1String("https://")))
        return false;
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.host().isEmpty();
}

QString service_url(const QString &server_url, const QString &path)
{
    return without_trailing_slash(server_url) + path;
}

zelmora::Result<QNetworkRequest> build_request(const QString &server_url, const QString &path,
                                                const QString &token)
{
    const QUrl url(service_url(server_url, path), QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return zelmora::Error{QStringLiteral("bad-address"), url.errorString()};

    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    if (!token.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"), "Bearer " + token.toUtf8());
    // Redirects come back as failures with their status: a bearer token must
    // never follow a redirect to another host.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    // ServiceLink bounds the whole call instead of Qt's idle-time limit, so a
    // service that trickles bytes cannot hold a tap forever either.
    request.setTransferTimeout(0);
    return request;
}

QByteArray request_body(Method method, const QJsonObject &payload)
{
    if (method == Method::Get)
        return {};
    return QJsonDocument(payload).toJson(QJsonDocument::Compact);
}

zelmora::Result<QJsonObject, Refusal> judge_reply(int status, const QByteArray &body)
{
    QJsonObject object = platform::json::parse_object(body).value_or(QJsonObject{{QStringLiteral("detail"), NO_REPLY}});
    if (status >= 200 && status <= 299)
        return object;
    const QJsonValue detail = object.value(QStringLiteral("detail"));
    const QString text = detail.isUndefined() || detail.isNull() ? NETWORK_ERROR : platform::json::text_of(detail);
    return Refusal{status == 401, text, std::move(object)};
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
    return _start(method, server_url, path, token, payload, {}, context,
                  [finished = std::move(finished)](int status, const QByteArray &body, const QByteArray &) {
                      finished(status, body);
                  });
}

bool ServiceLink::get_unless_match(const QString &server_url, const QString &path, const QString &token,
                                   const QByteArray &etag, QObject *context, Tagged finished)
{
    return _start(Method::Get, server_url, path, token, {}, etag, context, std::move(finished));
}

void ServiceLink::abort_all()
{
    const QList<QNetworkReply *> replies = _replies;
    for (QNetworkReply *reply : replies)
        reply->abort();
}

bool ServiceLink::_start(Method method, const QString &server_url, const QString &path, const QString &token,
                         const QJsonObject &payload, const QByteArray &etag, QObject *context, Tagged finished)
{
    // Log lines name the call by method and path only: the address may
    // carry user information, the header a token, the body a password or key.
    const char *verb = method == Method::Get ? "GET" : "POST";
    auto request = build_request(server_url, path, token);
    if (request && !etag.isEmpty())
        request.value().setRawHeader(QByteArrayLiteral("If-None-Match"), etag);
    if (!request) {
        qCWarning(lc_family).noquote() << verb << path << "not sent: the service address cannot be called";
        return false;
    }
    if (!_trusted.isEmpty()) {
        QSslConfiguration tls = request->sslConfiguration();
        tls.addCaCertificates(_trusted);
        request->setSslConfiguration(tls);
    }

    QNetworkReply *reply = method == Method::Get
                               ? _manager->get(request.value())
                               : _manager->post(request.value(), request_body(method, payload));
    if (!reply) {
        qCWarning(lc_family).noquote() << verb << path << "not sent: the network layer refused it";
        return false;
    }
    qCDebug(lc_family).noquote() << verb << path << "sent";
    _replies.append(reply);
    ++_in_flight;
    auto timed_out = std::make_shared<bool>(false);
    _limit_time(reply, timed_out);
    QPointer<QObject> guard(context);
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, guard, verb, path, timed_out, limit = _time_limit, finished = std::move(finished)] {
                --_in_flight;
                _replies.removeOne(reply);
                reply->deleteLater();
                const QVariant code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
                const int status = code.isValid() ? code.toInt() : 0;
                const QByteArray body = reply->readAll();
                if (*timed_out)
                    qCWarning(lc_family).noquote() << verb << path << "brought no answer within" << limit.count() << "ms";
                else if (status == 0)
                    qCWarning(lc_family).noquote() << verb << path << "brought no answer, network error" << reply->error();
                else if ((status < 200 || status > 299) && status != 304)
                    qCWarning(lc_family).noquote() << verb << path << "answered" << status;
                else
                    qCDebug(lc_family).noquote() << verb << path << "answered" << status;
                if (guard)
                    finished(status, body, reply->rawHeader(QByteArrayLiteral("ETag")));
            });
    return true;
}

void ServiceLink::_limit_time(QNetworkReply *reply, const std::shared_ptr<bool> &timed_out)
{
    const std::chrono::milliseconds limit = _time_limit;
    if (limit.count() <= 0)
        return;
    const auto expire = [reply, timed_out] {
        if (reply->isFinished())
            return;
        *timed_out = true;
        reply->abort();
    };
    // Both die with the reply.
    if (!platform::Clock::is_manual()) {
        QTimer::singleShot(limit, reply, expire);
        return;
    }
    const qint64 started = platform::Clock::monotonic_ms();
    connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, reply, [=] {
        if (platform::Clock::monotonic_ms() - started >= limit.count())
            expire();
    });
}

} // namespace client
