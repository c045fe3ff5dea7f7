#pragma once

// Live dashboards: one long poll of the family's change counter at a time,
// retried with a growing, capped and jittered delay while the service cannot
// be reached, so a screen follows its family without a tap and a network
// that comes back meets no burst of requests.

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QTimer>
#include <chrono>
#include <optional>

namespace client {

class ServiceLink;

// How long the service is asked to hold a poll (it holds at most 30 s).
inline constexpr int CHANGES_WAIT_SECONDS = 25;
// The poll's own limit: the wait plus time for the answer to travel.
inline constexpr std::chrono::milliseconds CHANGES_CALL_LIMIT{(CHANGES_WAIT_SECONDS + 10) * 1000};
// The first retry delay after a failed poll, and the most it grows to.
inline constexpr std::chrono::milliseconds RETRY_FIRST{1000};
inline constexpr std::chrono::milliseconds RETRY_CAP{60'000};

// The delay before the next poll after `failures` failed ones in a row (at
// least 1): RETRY_FIRST doubled per further failure, capped at RETRY_CAP,
// then scaled by a factor between 0.5 and 1 chosen by `jitter` (0 to 1),
// so clients cut off together do not come back together.
std::chrono::milliseconds retry_delay(int failures, double jitter);

// The path of one poll: `since` when a counter is known.
QString changes_path(std::optional<qint64> since, int wait_seconds);

// Watches one family's change counter while started. The first answer
// after a start and the first after a failure count as a change (what was
// shown may be old; those polls name no counter, so they are answered at
// once); later answers only when the counter moved. The token goes in the
// Authorization header only.
class ChangeWatch : public QObject {
    Q_OBJECT
public:
    explicit ChangeWatch(QObject *parent = nullptr);
    ~ChangeWatch() override;

    // Starts polling `server_url` as `token`; a running watch of another
    // address or token starts over.
    void start(const QString &server_url, const QString &token);
    // Ends the poll in flight and any retry waiting.
    void stop();
    // Another call found the service out of reach while this watch thinks
    // it is there: the poll held by the service is replaced by one answered
    // at once, whose answer counts as a change. Nothing while a retry waits
    // (that one is counted so already) or while stopped.
    void recheck();
    bool running() const { return _running; }
    // As ServiceLink::trust_certificates, for the polls.
    void trust_certificates(const QList<QSslCertificate> &certificates);

    // Polls sent since construction.
    int polls_sent() const { return _polls_sent; }
    // Failed polls in a row.
    int failures() const { return _failures; }
    // The delay of the retry waiting now, or 0 when none is.
    std::chrono::milliseconds retry_waiting() const { return _retry_delay; }

signals:
    // The family may have changed: the screen should reload.
    void changed();
    // A poll could not reach the service (no answer, a server error, or an
    // answer that is not the service's).
    void unreachable();

private:
    void _poll();
    void _answered(int status, const QByteArray &body, qint64 sent_at);
    void _retry_later();
    void _on_frame();

    ServiceLink *_link;
    QTimer _retry;
    bool _running = false;
    quint64 _generation = 0; // answers of an earlier start are dropped
    QString _server_url;
    QString _token;
    std::optional<qint64> _since;
    bool _report_next = true;
    int _failures = 0;
    int _polls_sent = 0;
    std::chrono::milliseconds _retry_delay{0};
    qint64 _retry_at = -1; // monotonic ms of a retry under the manual clock
};

} // namespace client
