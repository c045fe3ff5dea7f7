#pragma once

// The service's HTTP/1.1 front (Boost.Beast over Asio): a few I/O threads
// hold any number of connections, read each request whole within its limits
// and hand it to a RequestHandler; no thread waits on a slow or idle client.
#include "http_request.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace boost::asio::ssl {
class context;
}

namespace service {

struct HttpLimits {
    // From a request's first byte until its head (line and fields) is in.
    std::chrono::milliseconds head_timeout{10'000};
    // From the end of the head until the end of the body.
    std::chrono::milliseconds body_timeout{30'000};
    // A kept-alive connection waits this long for its next request.
    std::chrono::milliseconds idle_timeout{30'000};
    // For writing one reply.
    std::chrono::milliseconds write_timeout{20'000};
    // Request line and fields together; past either limit 431.
    std::size_t head_bytes = 16 * 1024;
    std::size_t head_fields = 100;
    // Request target; past it 414.
    std::size_t target_bytes = 8 * 1024;
    // Body after any Content-Encoding is undone; past it 413.
    std::size_t body_bytes = 64 * 1024;
    // A body over the limit is still read, and dropped, up to this much as
    // sent, so its client reads the 413 rather than a reset; past it the
    // connection ends after the 413.
    std::size_t drain_bytes = 1024 * 1024;
    // Open connections in all and per client address (an IPv6 client by
    // its /64); 0 for no per-address cap (behind a proxy every connection
    // comes from the proxy). A connection past a cap is closed at once.
    int max_connections = 16384;
    int max_connections_per_address = 256;
};

// One line of the access log: the request as far as it was read (empty
// method and path when its head could not be read) and the status sent.
using AccessLog = std::function<void(const HttpRequest &request, int status)>;

// Turns a status the front refuses with itself (400, 413, 414, 431, 500)
// into a reply, so its body has the same shape as the handler's refusals.
using RefusalReply = std::function<HttpReply(int status)>;

struct HttpFrontSettings {
    HttpLimits limits;
    int io_threads = 1;
    RequestHandler handler;
    RefusalReply refusal;
    AccessLog access_log; // null: no log
    // Called once a stop has closed the listener, before it waits for the
    // replies still owed: where a handler keeps requests waiting (a long
    // poll), it answers them now. Null: no handler waits.
    std::function<void()> stopping;
    // Set: every connection speaks TLS with the context this gives at its
    // accept (so a reload reaches new connections). Null: plain HTTP.
    std::function<std::shared_ptr<boost::asio::ssl::context>()> tls;
};

class HttpFront {
public:
    explicit HttpFront(HttpFrontSettings settings);
    ~HttpFront();

    HttpFront(const HttpFront &) = delete;
    HttpFront &operator=(const HttpFront &) = delete;

    // Binds host:port (0 picks a free port) and starts the I/O threads.
    // Why it cannot listen; none once it listens.
    [[nodiscard]] std::optional<std::string> start(const std::string &host, int port);
    int port() const;
    bool running() const;
    // Client connections open at this moment.
    int open_connections() const;

    // Graceful stop: accepts no more connections (those already waiting
    // to be accepted are still read), closes idle ones, answers every
    // request whose head had arrived, then ends the I/O threads. A handler
    // that answers later must answer once it hears of the stop (`stopping`).
    void stop();

    // Runs `callback` on an I/O thread after `delay`, unless the returned
    // cancel function was called first. For replies that wait (a long poll
    // that gives up). Neither blocks; both may be called from any thread.
    std::function<void()> after(std::chrono::milliseconds delay, std::function<void()> callback);

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace service
