/*
 * Runs one HTTP GET and collects the body in memory or in a file, with limits on size, total time
 * and stalls. start() sends the request and connects the reply and the frame clock; the slots then
 * pass arriving data through _accept(), while _on_frame() watches the time and reports progress.
 * Success and failure alike end in _finish(), which sets _result and emits finished() once; wait()
 * and get() turn that into a coroutine result.
 */
#include "platform/http_fetch.h"

#include "platform/clock.h"
#include "platform/frame_clock.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <qcoro/qcorosignal.h>
#include <utility>

namespace platform {
namespace {

constexpr qint64 READ_BUFFER = 256 * 1024;

} // namespace

void HttpFetch::_drop_reply()
{
    if (!_reply)
        return;
    QNetworkReply *reply = _reply;
    // The member is cleared and the signals are cut before abort(), because abort() emits
    // finished() at once and would otherwise re-enter _on_reply_finished(). The reply is deleted
    // later since this can run inside one of its own signals.
    _reply = nullptr;
    reply->disconnect(this);
    if (reply->isRunning())
        reply->abort();
    reply->deleteLater();
}

HttpFetch::HttpFetch(QNetworkAccessManager &network, QUrl url, HttpOptions options, QObject *parent)
    : QObject(parent), _network(network), _url(std::move(url)), _options(std::move(options))
{
}

HttpFetch::~HttpFetch()
{
    _drop_reply();
}

bool HttpFetch::start()
{
    // A repeated call sends nothing: it answers true while the fetch runs and false once it has
    // settled, even with success.
    if (_started || _done)
        return !_done;
    const QString scheme = _url.scheme();
    if (!_url.isValid() || _url.host().isEmpty() || (scheme != u"http" && scheme != u"https")) {
        _finish(HttpFailure::cannot_start, 0);
        return false;
    }
    if (!_options.file_path.isEmpty()) {
        _file = std::make_unique<QFile>(_options.file_path);
        const bool resuming = _options.resume_from > 0;
        // Resuming must keep the bytes already in the file, so it opens without truncating. A file
        // shorter than resume_from can't be continued and fails here, before a request goes out.
        const auto mode = resuming ? QIODevice::ReadWrite : QIODevice::WriteOnly | QIODevice::Truncate;
        if (!_file->open(mode) || (resuming && _file->size() < _options.resume_from)) {
            _file.reset();
            _finish(HttpFailure::cannot_start, 0);
            return false;
        }
    }

    QNetworkRequest request(_url);
    // Redirects are not followed, so a 302 ends as a status failure with that code.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    if (_file && _options.resume_from > 0) {
        // With resume_from 1000 this asks for "bytes=1000-", everything from that offset on.
        // If-Range makes the server send the whole file when its copy no longer matches.
        request.setRawHeader("Range", "bytes=" + QByteArray::number(_options.resume_from) + '-');
        if (!_options.if_range.isEmpty())
            request.setRawHeader("If-Range", _options.if_range);
    }
    _started = true;
    _reply = _network.get(request);
    // Without a bound the network thread buffers as fast as the socket
    // delivers, so a fast host would put the whole body in memory before
    // it reaches the file.
    _reply->setReadBufferSize(READ_BUFFER);
    _started_ms = Clock::monotonic_ms();
    _last_change_ms = _started_ms;

    connect(_reply, &QNetworkReply::metaDataChanged, this, &HttpFetch::_on_meta_data);
    connect(_reply, &QIODevice::readyRead, this, &HttpFetch::_on_ready_read);
    connect(_reply, &QNetworkReply::finished, this, &HttpFetch::_on_reply_finished);
    connect(&FrameClock::instance(), &FrameClock::frame, this, &HttpFetch::_on_frame);

    // With a real clock the limit fires by timer even when no frames run;
    // with a manual clock only frames move time, so frames check it.
    if (_options.timeout_ms > 0 && !Clock::is_manual()) {
        _deadline = std::make_unique<QTimer>();
        _deadline->setSingleShot(true);
        connect(_deadline.get(), &QTimer::timeout, this, &HttpFetch::_check_deadline);
        _deadline->start(int(qMin<qint64>(_options.timeout_ms, std::numeric_limits<int>::max())));
    }
    return true;
}

void HttpFetch::abort()
{
    if (_started && !_done)
        _finish(HttpFailure::cancelled, 0);
}

QCoro::Task<HttpResult> HttpFetch::wait()
{
    // finished() is not emitted a second time, so waiting on a settled fetch would never return.
    if (!_done)
        co_await qCoro(this, &HttpFetch::finished);
    co_return _result;
}

QCoro::Task<HttpResult> HttpFetch::get(QNetworkAccessManager &network, QUrl url, HttpOptions options)
{
    // The coroutine owns the fetch, which keeps it alive across the wait. A failed start() has
    // already emitted finished(), so its result is read directly.
    auto fetch = std::make_unique<HttpFetch>(network, std::move(url), std::move(options));
    if (!fetch->start())
        co_return fetch->result();
    co_return co_await fetch->wait();
}

int HttpFetch::_status_code() const
{
    if (!_reply)
        return 0;
    const QVariant status = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

// Decides once, when the status is known, whether the file is continued or begun again. Both the
// header and the data path call it, so the file position is right before the first write. False
// means the fetch has already been finished with a failure.
bool HttpFetch::_settle_resume()
{
    if (_resume_settled || !_file || _options.resume_from <= 0)
        return true;
    const int code = _status_code();
    if (code == 0)
        return true; // headers not there yet
    _resume_settled = true;
    if (code == 206) {
        // Only the part that starts where the file ends will do.
        const QByteArray range = _reply->rawHeader("Content-Range");
        if (!range.startsWith("bytes " + QByteArray::number(_options.resume_from) + '-')) {
            _finish(HttpFailure::status, code);
            return false;
        }
        _resumed = true;
        // Kept bytes count as received, so the size limit and progress cover the whole file. With
        // 1000 kept and a limit of 1500, a declared rest of 600 makes 1600 and fails.
        _received = _options.resume_from;
        if (!_file->seek(_options.resume_from)) {
            _finish(HttpFailure::file_error, code);
            return false;
        }
        return true;
    }
    // The whole file again: what was kept belongs to other bytes.
    if (!_file->resize(0) || !_file->seek(0)) {
        _finish(HttpFailure::file_error, code);
        return false;
    }
    return true;
}

void HttpFetch::_on_meta_data()
{
    if (_done || !_settle_resume())
        return;
    // A declared length past the limit fails before any byte is stored.
    if (_options.body_limit < 0)
        return;
    const QVariant length = _reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && _received + length.toLongLong() > _options.body_limit)
        _finish(HttpFailure::too_large, _status_code());
}

bool HttpFetch::_accept(const QByteArray &data)
{
    if (data.isEmpty())
        return true;
    if (!_settle_resume())
        return false;
    // Checked before storing, so a chunk that would cross the limit is dropped whole. A body of
    // exactly the limit passes.
    if (_options.body_limit >= 0 && _received + data.size() > _options.body_limit) {
        _finish(HttpFailure::too_large, _status_code());
        return false;
    }
    _received += data.size();
    if (_file) {
        if (_file->write(data) != data.size()) {
            _finish(HttpFailure::file_error, _status_code());
            return false;
        }
    } else {
        _body += data;
    }
    return true;
}

void HttpFetch::_on_ready_read()
{
    // _finish() clears _reply, so a settled fetch must not go on to read from it.
    if (_done)
        return;
    (void)_accept(_reply->readAll());
}

void HttpFetch::_on_reply_finished()
{
    if (_done)
        return;
    // Bytes may still be buffered when the reply ends, and they have to be stored before the
    // outcome is judged.
    if (!_accept(_reply->readAll()))
        return;
    // The order of the cases matters. Qt also sets an error for answers such as 404, so the status
    // is tested before error() to report those as status and not network failures. Code 0 means no
    // HTTP answer arrived.
    const int code = _status_code();
    if (_file && !_file->flush())
        _finish(HttpFailure::file_error, code);
    else if (code == 0)
        _finish(HttpFailure::network, code);
    else if (code != 200 && !(code == 206 && _resumed))
        _finish(HttpFailure::status, code);
    else if (_reply->error() != QNetworkReply::NoError)
        // A 200 whose transfer broke off (connection closed before the
        // announced length, for example).
        _finish(HttpFailure::network, code);
    else
        _finish(std::nullopt, code);
}

void HttpFetch::_on_frame()
{
    if (_done)
        return;
    const qint64 now = Clock::monotonic_ms();
    if (_options.timeout_ms > 0 && now - _started_ms >= _options.timeout_ms) {
        _finish(HttpFailure::timed_out, 0);
        return;
    }
    // New bytes restart the stall window. With stall_ms 5000 and the last change seen at 2000, a
    // frame at 7000 still passes and one at 7001 fails.
    if (_received != _last_seen) {
        _last_seen = _received;
        _last_change_ms = now;
    } else if (_options.stall_ms > 0 && now - _last_change_ms > _options.stall_ms) {
        _finish(HttpFailure::stalled, 0);
        return;
    }
    // The first frame reports at once, even with nothing received; later reports keep the
    // interval.
    if (_options.progress_interval_ms > 0
        && (!_progress_sent || now - _last_progress_ms >= _options.progress_interval_ms)) {
        _progress_sent = true;
        _last_progress_ms = now;
        emit progress(_received);
    }
}

// The timer can fire before the limit is reached, either slightly early or because a long limit
// was cut to the int range. It is then started again for the remainder: 4998 of 5000 ms gives 2 ms
// more.
void HttpFetch::_check_deadline()
{
    if (!_done && Clock::monotonic_ms() - _started_ms >= _options.timeout_ms)
        _finish(HttpFailure::timed_out, 0);
    else if (!_done && _deadline)
        _deadline->start(int(qMax<qint64>(1, _options.timeout_ms - (Clock::monotonic_ms() - _started_ms))));
}

void HttpFetch::_finish(std::optional<HttpFailure> failure, int code)
{
    if (_done)
        return;
    // Set first, so calls that arrive while the rest is torn down return at once and the first
    // outcome stands.
    _done = true;
    disconnect(&FrameClock::instance(), nullptr, this, nullptr);
    _deadline.reset();
    QByteArray validator;
    // The headers have to be read before _drop_reply() lets go of the reply. ETag is preferred,
    // with Last-Modified as the substitute.
    if (_reply) {
        const QByteArray etag = _reply->rawHeader("ETag");
        validator = etag.isEmpty() ? _reply->rawHeader("Last-Modified") : etag;
    }
    _drop_reply(); // aborts a transfer still running
    // Closed before the signals go out, so a listener can open or move the finished file.
    if (_file) {
        _file->close();
        _file.reset();
    }
    // Only a fetch into memory collects a body.
    QByteArray body = std::exchange(_body, {});
    if (failure)
        _result = HttpError{*failure, code, _received, std::move(body), std::move(validator)};
    else
        _result = HttpAnswer{code, std::move(body), _received, std::move(validator), _resumed};
    // A progress listener may delete this object, so the pointer is checked before finished() is
    // emitted. No member is used after that signal, for the same reason.
    QPointer<HttpFetch> self(this);
    if (_options.progress_interval_ms > 0 && failure != HttpFailure::cannot_start)
        emit progress(_received);
    if (self)
        emit finished();
}

} // namespace platform
