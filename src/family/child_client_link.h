#pragma once

#include "common/result.h"

#include <QJsonObject>
#include <QNetworkRequest>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

namespace client {

enum class Method { Get, Post };

// `address` with one trailing "/" removed.
QString without_trailing_slash(const QString &address);
// A service address as typed: white space around it and one trailing "/"
// removed.
QString typed_address(const QString &typed);
// Whether the client will call `address`: "http://" or "https://" (lower
// case, as typed) followed by a host. Every screen that takes an address
// asks this before it sends anything.
bool is_service_address(const QString &address);

// The base address with one trailing "/" removed, followed by `path`
// (which begins with "/").
QString service_url(const QString &server_url, const QString &path);

// The request for one call of the family service: JSON content type, and a
// bearer header only when `token` is not empty. Fails when the address is
// not one the HTTP client can start a transfer to (no http/https scheme, no
// host, unparsable), so the caller can tell "cannot start" from a failed
// transfer.
zelmora::Result<QNetworkRequest> build_request(const QString &server_url, const QString &path,
                                                const QString &token);

// The body sent for a call: the payload's JSON text for POST ("{}" when
// empty), nothing for GET.
QByteArray request_body(Method method, const QJsonObject &payload);

// A reply the client takes as a failure.
struct Refusal {
    bool unauthorized = false; // status 401
    QString status_text;       // the message to show (a Russian source text)
    QJsonObject reply;         // the reply object, or {"detail": "Сервер не ответил"}
};

// What a reply means to the client: on a 2xx status the reply object, or
// {"detail": "Сервер не ответил"} when the body is no JSON object; any other
// status is a Refusal. `status` 0 stands for a transfer that brought no HTTP
// status at all.
zelmora::Result<QJsonObject, Refusal> judge_reply(int status, const QByteArray &body);

// The token or key that a success reply brings under `key`, as text (a
// number counts by its digits); nothing when the reply lacks it or holds an
// empty text, null, a list or an object there.
std::optional<QString> reply_text(const QJsonObject &reply, const QString &key);

// The longest a family-service call may take, from sending to the last
// byte of the answer; then it ends like a call that brought no answer
// ("Сервер не ответил").
inline constexpr std::chrono::milliseconds SERVICE_CALL_LIMIT{20'000};

// Sends calls of the family service over one QNetworkAccessManager. Every
// call is independent; nothing is queued. A call still running after the
// time limit is aborted and finishes with status 0. The limit runs on
// platform::Clock: by timer with the real clock, on FrameClock frames with
// a manual one.
class ServiceLink : public QObject {
    Q_OBJECT
public:
    using Finished = std::function<void(int status, const QByteArray &body)>;

    explicit ServiceLink(QObject *parent = nullptr);
    ~ServiceLink() override;

    // For calls sent from now on; 0 or less means no limit.
    void set_time_limit(std::chrono::milliseconds limit) { _time_limit = limit; }
    std::chrono::milliseconds time_limit() const { return _time_limit; }
    // Extra authorities for calls sent from now on, beside the system's.
    void trust_certificates(const QList<QSslCertificate> &certificates) { _trusted = certificates; }

    // Starts the transfer and answers true, or answers false when it cannot
    // be started (then `finished` is never called). `finished` runs on the
    // main thread when the reply is complete, unless `context` is gone.
    bool send(Method method, const QString &server_url, const QString &path, const QString &token,
              const QJsonObject &payload, QObject *context, Finished finished);

    // A GET sent with `If-None-Match: etag` (none when empty); `finished`
    // also gets the reply's ETag ("" when it has none). A 304 comes with
    // its status and an empty body.
    using Tagged = std::function<void(int status, const QByteArray &body, const QByteArray &etag)>;
    bool get_unless_match(const QString &server_url, const QString &path, const QString &token,
                          const QByteArray &etag, QObject *context, Tagged finished);

    // Aborts every call in flight; each still finishes, with status 0.
    void abort_all();

    // Transfers started and not yet finished.
    int in_flight() const { return _in_flight; }

private:
    bool _start(Method method, const QString &server_url, const QString &path, const QString &token,
                const QJsonObject &payload, const QByteArray &etag, QObject *context, Tagged finished);
    // Aborts `reply` once the time limit has passed, marking `timed_out`.
    void _limit_time(QNetworkReply *reply, const std::shared_ptr<bool> &timed_out);

    QNetworkAccessManager *_manager;
    std::chrono::milliseconds _time_limit = SERVICE_CALL_LIMIT;
    int _in_flight = 0;
    QList<QNetworkReply *> _replies; // in flight
    QList<QSslCertificate> _trusted;
};

} // namespace client
