#pragma once

#include "common/result.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QFile;
class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace platform {

// Why a fetch did not succeed.
enum class HttpFailure {
    cannot_start, // bad URL or the target file could not be opened
    network,      // no HTTP answer: refused, reset, DNS, ...
    status,       // an answer other than 200 (redirects included: none is followed)
    too_large,    // the body went past the limit
    timed_out,    // the whole-request limit passed
    stalled,      // no byte for longer than the stall limit
    cancelled,    // abort()
    file_error,   // the body could not be written to the file
};

struct HttpOptions {
    // Whole request, from start to the last byte; 0 means no limit.
    qint64 timeout_ms = 0;
    // Largest body accepted, checked as bytes arrive; -1 means no limit.
    qint64 body_limit = -1;
    // When set, the body is streamed into this file instead of memory.
    QString file_path;
    // When above 0, the request is cancelled once the received count has
    // not changed for longer than this, as seen on FrameClock frames.
    qint64 stall_ms = 0;
    // When above 0, progress() is emitted on the first frame, then on frames
    // at least this far apart, and once more when the request ends.
    qint64 progress_interval_ms = 0;
    // Resuming a download to `file_path` that already holds this many bytes
    // of it: asks for the rest with "Range" and, with `if_range` (the entity
    // tag or date the first part came with), "If-Range". A 206 for exactly
    // the rest appends to the file; a 200 (the file changed) starts it over.
    // Received counts and `body_limit` cover the whole file either way.
    qint64 resume_from = 0;
    QByteArray if_range;
};

// A request that ended by itself with status 200 (206 for a resumed
// download) and the whole body.
struct HttpAnswer {
    int code = 200;
    QByteArray body;     // empty for a download to a file
    qint64 received = 0; // body bytes received (the whole file's, when resumed)
    // The answer's entity tag, else its Last-Modified date: what a later
    // resumption names in "If-Range". Empty when the host sent neither.
    QByteArray validator;
    bool resumed = false; // the host sent only the missing part (206)
};

// A request that failed, with what had arrived by then.
struct HttpError {
    HttpFailure failure = HttpFailure::network;
    int code = 0;        // HTTP status received; 0 when none (no connection, time-out, cancellation)
    qint64 received = 0; // body bytes received before the failure
    QByteArray body;     // what came of the answer's body, for a fetch into memory
    // As in HttpAnswer: a broken-off download resumes against it.
    QByteArray validator;
};

using HttpResult = zelmora::Result<HttpAnswer, HttpError>;

// One plain GET with limits over QNetworkAccessManager. Redirects are never
// followed: a 3xx answer fails with its status. The transfer itself runs on
// the network manager's own thread; everything here runs on the thread that
// owns this object. Time-outs and stalls are measured with platform::Clock.
class HttpFetch : public QObject {
    Q_OBJECT
public:
    HttpFetch(QNetworkAccessManager &network, QUrl url, HttpOptions options, QObject *parent = nullptr);
    ~HttpFetch() override;

    // Sends the request. False when it cannot be started; the fetch has
    // then ended with `cannot_start`.
    bool start();
    // Cancels a running request: it ends with code 0 and `cancelled`.
    void abort();

    bool done() const { return _done; }
    qint64 received() const { return _received; }
    // The outcome once done(); before that, an error with no status.
    const HttpResult &result() const { return _result; }

    // Awaits the end of a started fetch (answers at once when it has ended).
    // The object must outlive the wait.
    QCoro::Task<HttpResult> wait();

    // Convenience: fetch, wait, return.
    static QCoro::Task<HttpResult> get(QNetworkAccessManager &network, QUrl url, HttpOptions options);

signals:
    void progress(qint64 received);
    void finished();

private:
    void _on_ready_read();
    void _on_meta_data();
    void _on_reply_finished();
    void _on_frame();
    void _check_deadline();
    int _status_code() const;
    // Ends the request: with an answer of status `code` when `failure` is
    // empty, else with that failure (`code` then being the status to report).
    void _finish(std::optional<HttpFailure> failure, int code);
    bool _accept(const QByteArray &data);
    // On the answer's headers: the resumed part lines up, or starts over.
    bool _settle_resume();

    QNetworkAccessManager &_network;
    QUrl _url;
    HttpOptions _options;

    // Owned here and deleted later; guarded because the network manager
    // deletes its replies when it goes first.
    QPointer<QNetworkReply> _reply;
    void _drop_reply();
    std::unique_ptr<QFile> _file;
    std::unique_ptr<QTimer> _deadline;
    QByteArray _body;
    HttpResult _result = HttpError{};
    qint64 _received = 0;
    qint64 _started_ms = 0;
    qint64 _last_seen = -1;
    qint64 _last_change_ms = 0;
    qint64 _last_progress_ms = 0;
    bool _progress_sent = false;
    bool _resume_settled = false;
    bool _resumed = false;
    bool _started = false;
    bool _done = false;
};

} // namespace platform
