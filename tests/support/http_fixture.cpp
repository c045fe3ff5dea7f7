/*
 * Runs a scripted GET server on its own threads while the test thread changes and reads its state.
 * The setters store a route per path, handle() copies the route for each request and answers by
 * its kind, and larger or broken bodies are produced piece by piece after handle() has returned.
 * Both sides share the maps and sets in Impl under one mutex, and a condition variable wakes
 * requests held open until release() or destruction. Set a path's route before releasing it,
 * because setting a holding route clears an earlier release. A port that refuses connections and
 * an event loop waiter stand beside the server.
 */
#include "http_fixture.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>
#include <condition_variable>
#include <cstdio>
#include <httplib.h>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

enum class Kind { bytes, file, redirect, truncated, stall, hang, resumable };

// One scripted answer, with fields for all kinds side by side; each kind reads only its own.
// Requests work on a copy, so replacing a route does not alter an answer already under way.
struct Route {
    Kind kind = Kind::bytes;
    int status = 200;
    std::string content_type = "application/octet-stream";
    std::string body;  // bytes, truncated, stall head
    std::string tail;  // stall tail
    std::string file;  // serve_file
    std::string location;
    // Content-Length announced by a truncated route, independent of the size of body.
    qint64 declared = 0;
    std::string etag;       // resumable
    qint64 break_at = -1;   // resumable: bytes before a break
    // Counted down in the stored route, not in a request's copy, so the count carries over from
    // one request to the next.
    int break_after = 0;    // resumable: requests that break
};

constexpr const char *READY_PATH = "/.http-fixture-ready";
constexpr const char *READY_ROUTE = R"(/\.http-fixture-ready)"; // routes are patterns

// Gives test paths the form of httplib's req.path, which starts with a slash and has no query
// string: "a.json" and "/a.json" both become "/a.json". Every map and set is keyed this way.
std::string key(const QString &path)
{
    return (path.startsWith(u'/') ? path : u'/' + path).toStdString();
}

} // namespace

struct HttpFixture::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    // Guards the maps, the sets and stopping. It is not recursive, so hold() must be called
    // without it.
    mutable std::mutex lock;
    std::condition_variable changed;
    std::map<std::string, Route> routes;
    // Counts requests without a route too. Neither this nor sent and headers is reset when a route
    // is set or removed.
    std::map<std::string, int> hits;
    std::map<std::string, qint64> sent;
    std::map<std::string, httplib::Headers> headers;
    // A released path stays released: later requests to it pass straight through hold() until a
    // holding route is set again.
    std::set<std::string> released;
    // Entries stay after the release, so this tells that a request has reached the hold, not that
    // one is still waiting.
    std::set<std::string> holding;
    bool stopping = false;

    // Routes the path. A route that holds its requests starts over with
    // none of them held or released.
    void set(const QString &path, Route route)
    {
        const std::string k = key(path);
        const bool holds = route.kind == Kind::stall || route.kind == Kind::hang;
        std::lock_guard<std::mutex> guard(lock);
        routes[k] = std::move(route);
        if (holds) {
            released.erase(k);
            holding.erase(k);
        }
    }

    // Blocks a server thread until the test releases the path or the
    // fixture stops. Returns false when stopping.
    bool hold(const std::string &path)
    {
        // The wait gives up the mutex while it sleeps, so release() and other requests can go on.
        // The predicate is tested before sleeping, so a release that came before the request is
        // not lost.
        std::unique_lock<std::mutex> guard(lock);
        holding.insert(path);
        changed.notify_all();
        changed.wait(guard, [&] { return stopping || released.count(path) > 0; });
        return !stopping;
    }

    // Runs on httplib's worker threads, possibly several at once. The request is recorded before
    // the route lookup, so a 404 counts as a hit as well.
    void handle(const httplib::Request &req, httplib::Response &res)
    {
        Route route;
        {
            std::lock_guard<std::mutex> guard(lock);
            ++hits[req.path];
            headers[req.path] = req.headers;
            const auto it = routes.find(req.path);
            if (it == routes.end()) {
                res.status = 404;
                res.set_content("not found", "text/plain");
                return;
            }
            // Copied so that the mutex can be dropped before the switch, where hold() and the
            // resumable branch lock it again.
            route = it->second;
        }
        const std::string path = req.path;
        switch (route.kind) {
        case Kind::bytes:
            res.status = route.status;
            res.set_content(route.body, route.content_type);
            return;
        case Kind::redirect:
            res.set_redirect(route.location, route.status);
            return;
        case Kind::file: {
            // Shared ownership keeps the file open until httplib drops the provider, which
            // outlives this call. A std::function must also be copyable, and QFile is not.
            auto file = std::make_shared<QFile>(QString::fromStdString(route.file));
            if (!file->open(QIODevice::ReadOnly)) {
                res.status = 500;
                return;
            }
            res.status = 200;
            res.set_content_provider(size_t(file->size()), route.content_type,
                                     [file](size_t offset, size_t length, httplib::DataSink &sink) {
                                         file->seek(qint64(offset));
                                         // httplib calls again with a higher offset until the
                                         // announced size is reached. An empty read, from an error
                                         // or a file that has shrunk, returns false and ends the
                                         // transfer.
                                         const QByteArray chunk = file->read(qint64(qMin<size_t>(length, 65536)));
                                         return !chunk.isEmpty() && sink.write(chunk.constData(), size_t(chunk.size()));
                                     });
            return;
        }
        case Kind::truncated: {
            const std::string body = route.body;
            res.status = route.status;
            // With body "abc" and a declared length of 10, the call at offset 0 sends 3 bytes and
            // the call at offset 3 returns false, so the client gets 3 of 10.
            res.set_content_provider(size_t(route.declared), route.content_type,
                                     [body](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset < body.size())
                                             return sink.write(body.data() + offset, body.size() - offset);
                                         return false; // close the connection short of the declared length
                                     });
            return;
        }
        case Kind::stall: {
            const std::string head = route.body;
            const std::string tail = route.tail;
            res.status = route.status;
            // With a head of 4 bytes and a tail of 6, the announced length is 10. The call at
            // offset 0 sends the head, the call at offset 4 blocks in hold(), and after the
            // release the tail goes out from its start.
            res.set_content_provider(head.size() + tail.size(), route.content_type,
                                     [this, head, tail, path](size_t offset, size_t, httplib::DataSink &sink) {
                                         if (offset < head.size())
                                             return sink.write(head.data() + offset, head.size() - offset);
                                         if (!hold(path))
                                             return false;
                                         const size_t at = offset - head.size();
                                         return sink.write(tail.data() + at, tail.size() - at);
                                     });
            return;
        }
        case Kind::resumable: {
            const auto body = std::make_shared<std::string>(route.body);
            qint64 from = 0;
            const std::string range = req.get_header_value("Range");
            const std::string if_range = req.get_header_value("If-Range");
            // The order of the tests matters: a request with a range, or a route without a break
            // point, stops before the lambda and uses up no break. With break_after 2, the first
            // two requests without a range break and the third is whole.
            const bool breaks = range.empty() && route.break_at >= 0 && [&] {
                std::lock_guard<std::mutex> guard(lock);
                return routes[path].break_after-- > 0;
            }();
            // Cuts the digits out of "bytes=N-": for "bytes=100-", 10 characters long, it takes 3
            // characters from index 6, "100". Other forms, such as "bytes=1-5" or a list, fail the
            // test below and leave from at 0.
            const std::string first = range.size() > 7 ? range.substr(6, range.size() - 7) : std::string();
            if (range.rfind("bytes=", 0) == 0 && range.back() == '-' && !first.empty()
                && first.find_first_not_of("0123456789") == std::string::npos
                && (if_range.empty() || if_range == route.etag))
                from = std::stoll(first);
            // The ranges are answered here; cpp-httplib would apply them
            // again (the request is the server's own object).
            const_cast<httplib::Request &>(req).ranges.clear();
            res.set_header("ETag", route.etag);
            // For a body of 10 bytes, "bytes=4-" gives 206 with "bytes 4-9/10" and 6 bytes. A
            // start of 0, or one at or past the end, gets the whole body with 200.
            if (from > 0 && from < qint64(body->size())) {
                res.status = 206;
                res.set_header("Content-Range", "bytes " + std::to_string(from) + "-" + std::to_string(body->size() - 1)
                                                    + "/" + std::to_string(body->size()));
            } else {
                from = 0;
                res.status = 200;
            }
            // The full length is still announced when the answer breaks, which is how the client
            // can tell that bytes are missing. A break happens only without a range, so from is 0
            // then.
            const qint64 stop = breaks ? route.break_at : qint64(body->size());
            res.set_content_provider(body->size() - size_t(from), route.content_type,
                                     [this, body, from, stop, path](size_t offset, size_t length, httplib::DataSink &sink) {
                                         const qint64 at = from + qint64(offset);
                                         if (at >= stop)
                                             return false; // breaks off short of the length
                                         // With a body of 100000 and a break at 70000, the pieces
                                         // are at most 65536 and then 4464 bytes, and the next
                                         // call ends the connection.
                                         const size_t n = size_t(qMin<qint64>(qint64(length), qMin<qint64>(65536, stop - at)));
                                         {
                                             // Locked afresh because this runs after handle() has
                                             // let go of the mutex, while the test may be in
                                             // bytes_sent(). The piece is counted before it is
                                             // written.
                                             std::lock_guard<std::mutex> guard(lock);
                                             sent[path] += qint64(n);
                                         }
                                         return sink.write(body->data() + at, n);
                                     });
            return;
        }
        case Kind::hang:
            if (!hold(path))
                return;
            res.status = 200;
            res.set_content("", "text/plain");
            return;
        }
    }
};

HttpFixture::HttpFixture() : _impl(std::make_unique<Impl>())
{
    Impl &d = *_impl;
    d.server.set_keep_alive_max_count(1);
    // Answered before the routes and never counted: the start-up probe below.
    d.server.Get(READY_ROUTE, [](const httplib::Request &, httplib::Response &res) { res.set_content("", "text/plain"); });
    const auto handler = [&d](const httplib::Request &req, httplib::Response &res) { d.handle(req, res); };
    // httplib tries patterns in the order they were added, so this catch-all must come after the
    // ready route or it would take the probe and count it.
    d.server.Get(".*", handler);
    d.port = d.server.bind_to_any_port("127.0.0.1");
    // Without a port no thread is started, and the destructor's joinable() check allows for that.
    if (d.port <= 0)
        return;
    // Bound and listening already: connections wait in the backlog until
    // the server thread accepts them.
    d.thread = std::thread([&d] { d.server.listen_after_bind(); });
    // Server::stop() does nothing until the accept loop has begun, so a
    // fixture destroyed before its thread got that far would join forever.
    // One answered request proves the loop is running.
    httplib::Client probe("127.0.0.1", d.port);
    // Both limits are in seconds and only cap the wait; the probe returns as soon as the answer is
    // there.
    probe.set_connection_timeout(300);
    probe.set_read_timeout(300);
    const auto answer = probe.Get(READY_PATH);
    if (!answer || answer->status != 200)
        std::fprintf(stderr, "HttpFixture: the server on port %d did not answer its start-up probe\n", d.port);
}

// Held requests must be let go before the join: the accept loop waits for its workers as it ends,
// and a worker still in hold() would keep it from ending. Setting stopping under the mutex keeps a
// request from missing the wake-up between its test and its sleep.
HttpFixture::~HttpFixture()
{
    Impl &d = *_impl;
    {
        std::lock_guard<std::mutex> guard(d.lock);
        d.stopping = true;
    }
    d.changed.notify_all();
    d.server.stop();
    if (d.thread.joinable())
        d.thread.join();
}

int HttpFixture::port() const
{
    return _impl->port;
}

QString HttpFixture::base_url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(_impl->port);
}

QString HttpFixture::url(const QString &path) const
{
    return base_url() + (path.startsWith(u'/') ? path.mid(1) : path);
}

void HttpFixture::serve(const QString &path, const QByteArray &body, int status, const QByteArray &content_type)
{
    Route r;
    r.kind = Kind::bytes;
    r.status = status;
    r.body = body.toStdString();
    r.content_type = content_type.toStdString();
    _impl->set(path, std::move(r));
}

void HttpFixture::serve_file(const QString &path, const QString &file)
{
    Route r;
    r.kind = Kind::file;
    r.file = file.toStdString();
    _impl->set(path, std::move(r));
}

void HttpFixture::redirect(const QString &path, const QString &location, int status)
{
    Route r;
    r.kind = Kind::redirect;
    r.status = status;
    r.location = location.toStdString();
    _impl->set(path, std::move(r));
}

void HttpFixture::truncated(const QString &path, const QByteArray &body, qint64 declared_length)
{
    Route r;
    r.kind = Kind::truncated;
    r.body = body.toStdString();
    r.declared = declared_length;
    _impl->set(path, std::move(r));
}

void HttpFixture::stall(const QString &path, const QByteArray &head, const QByteArray &tail, int status)
{
    Route r;
    r.kind = Kind::stall;
    r.status = status;
    r.body = head.toStdString();
    r.tail = tail.toStdString();
    _impl->set(path, std::move(r));
}

void HttpFixture::resumable(const QString &path, const QByteArray &body, const QByteArray &etag, qint64 break_at,
                            int break_after)
{
    Route r;
    r.kind = Kind::resumable;
    r.body = body.toStdString();
    r.etag = etag.toStdString();
    r.break_at = break_at;
    r.break_after = break_after;
    _impl->set(path, std::move(r));
}

qint64 HttpFixture::bytes_sent(const QString &path) const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    const auto it = _impl->sent.find(key(path));
    return it == _impl->sent.end() ? 0 : it->second;
}

void HttpFixture::hang(const QString &path)
{
    Route r;
    r.kind = Kind::hang;
    _impl->set(path, std::move(r));
}

// Wakes all held requests, and each tests its own path again, so those on other paths go back to
// sleep. It needs no waiting request to take effect.
void HttpFixture::release(const QString &path)
{
    {
        std::lock_guard<std::mutex> guard(_impl->lock);
        _impl->released.insert(key(path));
    }
    _impl->changed.notify_all();
}

// Later requests get 404 and are still counted; one already being answered carries on with its
// copy.
void HttpFixture::remove(const QString &path)
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    _impl->routes.erase(key(path));
}

int HttpFixture::hits(const QString &path) const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    const auto it = _impl->hits.find(key(path));
    return it == _impl->hits.end() ? 0 : it->second;
}

// Empty both when the path was never requested and when the header was absent. httplib compares
// header names without regard to case, so "range" finds "Range".
QByteArray HttpFixture::last_header(const QString &path, const QByteArray &name) const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    const auto it = _impl->headers.find(key(path));
    if (it == _impl->headers.end())
        return {};
    const auto h = it->second.find(name.toStdString());
    return h == it->second.end() ? QByteArray() : QByteArray::fromStdString(h->second);
}

bool HttpFixture::holding(const QString &path) const
{
    std::lock_guard<std::mutex> guard(_impl->lock);
    return _impl->holding.count(key(path)) > 0;
}

RefusingPort::RefusingPort()
{
    _socket = ::socket(AF_INET, SOCK_STREAM, 0);
    if (_socket < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname then reads back. If a step
    // fails, _port stays 0.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    if (::bind(_socket, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0
        && ::getsockname(_socket, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        _port = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort()
{
    if (_socket >= 0)
        ::close(_socket);
}

QString RefusingPort::base_url() const
{
    return QStringLiteral("http://127.0.0.1:%1/").arg(_port);
}

// The predicate is tested before the deadline, so a condition that already holds returns true
// without running the event loop, and one that comes true in the last round still counts. The
// predicate must not block, since the deadline is looked at only between its calls.
bool spin_until(const std::function<bool()> &pred)
{
    QDeadlineTimer guard(30000);
    while (!pred()) {
        if (guard.hasExpired())
            return false;
        // Wait for the next event, waking at least every few milliseconds
        // to look at the predicate again.
        QEventLoop loop;
        // The loop is the timer's context object, so quit() cannot reach a loop that has already
        // been destroyed.
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}
