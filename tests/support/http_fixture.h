#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

// A scriptable HTTP server on 127.0.0.1 with a free port, one per test,
// running on its own threads. Routes are exact paths set by the test:
// bytes, statuses, redirects, files streamed from disk, and stalls that
// hold the answer until the test releases them (never a timed sleep).
// Every connection serves one request, so stopping never waits for an
// idle keep-alive connection.
class HttpFixture {
public:
    HttpFixture();  // starts listening
    ~HttpFixture(); // releases every stall, stops, joins

    HttpFixture(const HttpFixture &) = delete;
    HttpFixture &operator=(const HttpFixture &) = delete;

    int port() const;
    // "http://127.0.0.1:PORT/"
    QString base_url() const;
    QString url(const QString &path) const; // path with or without a leading "/"

    void serve(const QString &path, const QByteArray &body, int status = 200,
               const QByteArray &content_type = "application/octet-stream");
    // Streams a file from disk in 64 KiB pieces (large packs without a copy in memory).
    void serve_file(const QString &path, const QString &file);
    void redirect(const QString &path, const QString &location, int status = 302);
    // Answers with `declared_length` in Content-Length but sends only `body`
    // and closes: a transfer that breaks off.
    void truncated(const QString &path, const QByteArray &body, qint64 declared_length);
    // Sends the status line, headers and `head`, then holds the rest until
    // release(path); then sends `tail`. The body length is head + tail.
    void stall(const QString &path, const QByteArray &head, const QByteArray &tail = {}, int status = 200);
    // Accepts the request but answers nothing (no status line) until released.
    void hang(const QString &path);
    // Bytes with an entity tag that answer "Range: bytes=N-" with 206 and
    // the rest when "If-Range" is absent or names the tag (else the whole
    // body, 200). The first `break_after` requests without a range break
    // off after `break_at` body bytes.
    void resumable(const QString &path, const QByteArray &body, const QByteArray &etag, qint64 break_at = -1,
                   int break_after = 0);
    // Body bytes sent for a path so far, over all its requests.
    qint64 bytes_sent(const QString &path) const;
    void release(const QString &path);
    void remove(const QString &path);

    // Requests seen for a path, and the request headers of the last one.
    int hits(const QString &path) const;
    QByteArray last_header(const QString &path, const QByteArray &name) const;
    // Paths whose stall or hang has been entered by a request (the server is
    // now holding the answer).
    bool holding(const QString &path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// A loopback port that refuses connections: a socket bound to it but not
// listening, held for the object's life so no other server (of this or a
// parallel test process) can take the port meanwhile.
class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort &) = delete;
    RefusingPort &operator=(const RefusingPort &) = delete;

    int port() const { return _port; }
    QString base_url() const; // "http://127.0.0.1:PORT/"

private:
    int _socket = -1;
    int _port = 0;
};

// Runs the event loop until pred() holds. Returns false only when 30 s of
// real time pass first: a guard against a hanging test, not a timing that
// any test relies on.
bool spin_until(const std::function<bool()> &pred);

// Runs the event loop until the task has ended and returns its value
// (nullopt when the guard above gave up).
template <typename T>
std::optional<T> finish(QCoro::Task<T> task)
{
    std::optional<T> out;
    auto done = task.then([&out](T value) { out = std::move(value); });
    spin_until([&out] { return out.has_value(); });
    return out;
}
