#pragma once

#include "platform/result.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace client {

enum class Method { Get, Post };

// The base address with one trailing "/" removed, followed by `path`
// (which begins with "/").
QString service_url(const QString &server_url, const QString &path);

// The request for one call of the family service: JSON content type, and a
// bearer header only when `token` is not empty. Fails when the address is
// not one the HTTP client can start a transfer to (no http/https scheme, no
// host, unparsable), so the caller can tell "cannot start" from a failed
// transfer.
platform::Result<QNetworkRequest> build_request(const QString &server_url, const QString &path,
                                                const QString &token);

// The body sent for a call: the payload's JSON text for POST ("{}" when
// empty), nothing for GET.
QByteArray request_body(Method method, const QJsonObject &payload);

// What a reply means to the client. `status` 0 stands for a transfer that
// brought no HTTP status at all.
struct ReplyVerdict {
    bool success = false;
    bool unauthorized = false; // status 401
    QJsonObject object;        // the reply object, or {"detail": "Сервер не ответил"}
    QString status_text;       // the failure message to show (only when !success)
};
ReplyVerdict judge_reply(int status, const QByteArray &body);

// The token or key that a success reply brings under `key`, as text (a
// number counts by its digits); nothing when the reply lacks it or holds an
// empty text, null, a list or an object there.
std::optional<QString> reply_text(const QJsonObject &reply, const QString &key);

// Sends calls of the family service over one QNetworkAccessManager. Every
// call is independent; nothing is queued, cancelled or timed out.
class ServiceLink : public QObject {
    Q_OBJECT
public:
    using Finished = std::function<void(int status, const QByteArray &body)>;

    explicit ServiceLink(QObject *parent = nullptr);
    ~ServiceLink() override;

    // Starts the transfer and answers true, or answers false when it cannot
    // be started (then `finished` is never called). `finished` runs on the
    // main thread when the reply is complete, unless `context` is gone.
    bool send(Method method, const QString &server_url, const QString &path, const QString &token,
              const QJsonObject &payload, QObject *context, Finished finished);

    // Transfers started and not yet finished.
    int in_flight() const { return _in_flight; }

private:
    QNetworkAccessManager *_manager;
    int _in_flight = 0;
};

} // namespace client
