#include "family/child_client_live.h"

#include "family/child_client_link.h"
#include "family/child_client_model.h"
#include "family/family_log.h"
#include "platform/clock.h"
#include "platform/frame_clock.h"
#include "platform/json_util.h"

#include <QRandomGenerator>
#include <algorithm>

namespace client {

namespace {
// A same-counter answer sooner than this after sending is no real wait
// (a service stopping, a proxy cutting the request): it is retried like a
// failure, so it cannot become a busy loop.
constexpr qint64 SHORTEST_WAIT_MS = 1000;
} // namespace

std::chrono::milliseconds retry_delay(int failures, double jitter)
{
    qint64 delay = RETRY_FIRST.count();
    for (int i = 1; i < failures && delay < RETRY_CAP.count(); ++i)
        delay *= 2;
    delay = std::min(delay, qint64(RETRY_CAP.count()));
    const double factor = 0.5 + 0.5 * std::clamp(jitter, 0.0, 1.0);
    return std::chrono::milliseconds(qint64(double(delay) * factor));
}

QString changes_path(std::optional<qint64> since, int wait_seconds)
{
    QString path = QStringLiteral("/api/changes?wait=%1").arg(wait_seconds);
    if (since)
        path += QStringLiteral("&since=%1").arg(*since);
    return path;
}

ChangeWatch::ChangeWatch(QObject *parent) : QObject(parent), _link(new ServiceLink(this))
{
    _link->set_time_limit(CHANGES_CALL_LIMIT);
    _retry.setSingleShot(true);
    connect(&_retry, &QTimer::timeout, this, [this] {
        _retry_delay = std::chrono::milliseconds{0};
        _poll();
    });
    connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this, [this](double) { _on_frame(); });
}

ChangeWatch::~ChangeWatch() = default;

void ChangeWatch::trust_certificates(const QList<QSslCertificate> &certificates)
{
    _link->trust_certificates(certificates);
}

void ChangeWatch::start(const QString &server_url, const QString &token)
{
    if (_running && server_url == _server_url && token == _token)
        return;
    stop();
    _running = true;
    _server_url = server_url;
    _token = token;
    _since.reset();
    _report_next = true;
    _failures = 0;
    _poll();
}

void ChangeWatch::stop()
{
    ++_generation;
    _running = false;
    _retry.stop();
    _retry_at = -1;
    _retry_delay = std::chrono::milliseconds{0};
    _link->abort_all();
    _token.clear();
}

void ChangeWatch::recheck()
{
    if (!_running || _retry_delay.count() > 0)
        return;
    ++_generation;
    _link->abort_all();
    _report_next = true;
    _poll();
}

void ChangeWatch::_poll()
{
    if (!_running)
        return;
    ++_polls_sent;
    const quint64 generation = _generation;
    const qint64 sent_at = platform::Clock::monotonic_ms();
    // While the next answer counts as a change anyway (after a start or a
    // failure) the poll names no counter, so the service answers at once: a
    // service back after an outage is seen at its first retry, not after a
    // held wait.
    const std::optional<qint64> since = _report_next ? std::nullopt : _since;
    const bool sent = _link->send(Method::Get, _server_url, changes_path(since, CHANGES_WAIT_SECONDS), _token, {},
                                  this, [this, generation, sent_at](int status, const QByteArray &body) {
                                      if (generation == _generation)
                                          _answered(status, body, sent_at);
                                  });
    if (!sent) {
        // An address that cannot be called now will not become one later.
        _running = false;
        return;
    }
}

void ChangeWatch::_answered(int status, const QByteArray &body, qint64 sent_at)
{
    if (status == 401 || status == 403 || status == 404) {
        // A token gone or a service without the counter: asking again
        // would be refused the same way. The screen's own loads report it.
        qCInfo(lc_family) << "live updates stop: the service answered" << status;
        _running = false;
        return;
    }
    const auto object = status >= 200 && status <= 299 ? platform::json::parse_object(body) : std::nullopt;
    const QJsonValue change = object ? object->value(QStringLiteral("change")) : QJsonValue();
    if (!change.isDouble()) {
        ++_failures;
        // A refusal of another kind (a throttled poll, a query not
        // understood) comes from a service that is there.
        if (service_unreachable(status) || status <= 299)
            emit unreachable();
        _report_next = true;
        if (_running)
            _retry_later();
        return;
    }
    const qint64 counter = change.toInteger();
    const bool moved = !_since || *_since != counter;
    _since = counter;
    const bool report = _report_next || moved;
    if (!report && platform::Clock::monotonic_ms() - sent_at < SHORTEST_WAIT_MS) {
        ++_failures;
        _retry_later();
        return;
    }
    _failures = 0;
    _report_next = false;
    if (report)
        emit changed();
    // A slot may have stopped (or restarted) the watch.
    if (_running && _retry_delay.count() == 0 && _link->in_flight() == 0)
        _poll();
}

void ChangeWatch::_retry_later()
{
    _retry_delay = retry_delay(_failures, QRandomGenerator::global()->generateDouble());
    if (!platform::Clock::is_manual()) {
        _retry.start(_retry_delay);
        return;
    }
    _retry_at = platform::Clock::monotonic_ms() + _retry_delay.count();
}

void ChangeWatch::_on_frame()
{
    if (_retry_at < 0 || platform::Clock::monotonic_ms() < _retry_at)
        return;
    _retry_at = -1;
    _retry_delay = std::chrono::milliseconds{0};
    _poll();
}

} // namespace client
