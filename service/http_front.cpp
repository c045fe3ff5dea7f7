/*
 * Runs the listener and the I/O threads beneath the HTTP sessions. An accept loop on the
 * acceptor's strand gives each new socket a strand of its own, asks the hub to admit it and hands
 * it to a Session, which stays alive through its pending handlers. Once the threads run, work on
 * the acceptor or a session is posted to its strand instead of being done from outside. The hub
 * holds what they share, such as the settings, the stop flag and the count of open connections.
 */
#include "http_front.h"

#include "http_session.h"

#include <cstdio>
#include <future>
#include <thread>

namespace service {

namespace {

using namespace std::chrono_literals;
using namespace front;

// A stop waits this long for replies still being made, then closes.
constexpr auto STOP_LIMIT = 30s;
// Accepting failed (no descriptors left): tried again after this.
constexpr auto ACCEPT_RETRY = 50ms;

} // namespace

struct HttpFront::Impl {
    explicit Impl(HttpFrontSettings settings) : hub(std::move(settings)) {}

    void accept();
    void admit(tcp::socket socket);
    void close_listener();

    Hub hub;
    std::vector<std::thread> threads;
    std::atomic<bool> running{false};
    // A plain int: start() writes it before setting running, and port() reads it only after seeing
    // running true.
    int port = 0;
    // Destroyed before the members above: its end destroys handlers never
    // run, and with them sessions that still refer to the hub.
    asio::io_context io;
    // These three refer to io, so they are declared after it and destroyed before it.
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
    std::optional<tcp::acceptor> acceptor;
    std::optional<asio::steady_timer> retry;
};

void HttpFront::Impl::accept()
{
    acceptor->async_accept(asio::make_strand(io), [this](const beast::error_code &ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted)
            return;
        if (!ec)
            admit(std::move(socket));
        // The listener may have closed after this accept completed but before its handler ran; the
        // socket is still admitted, but the loop ends.
        if (!acceptor->is_open())
            return;
        if (ec) {
            // Out of descriptors or memory: try again shortly, not in a spin.
            retry->expires_after(ACCEPT_RETRY);
            retry->async_wait([this](const beast::error_code &wait) {
                // Cancelling cannot call back a wait that has already expired, so the acceptor is
                // checked as well.
                if (!wait && acceptor->is_open())
                    accept();
            });
            return;
        }
        accept();
    });
}

void HttpFront::Impl::admit(tcp::socket socket)
{
    beast::error_code ec;
    const tcp::endpoint remote = socket.remote_endpoint(ec);
    if (ec)
        return; // gone already
    // With TLS, the pair in force now serves this connection to its end.
    std::shared_ptr<asio::ssl::context> tls = hub.settings.tls ? hub.settings.tls() : nullptr;
    std::string key = address_key(remote.address());
    // The missing context is tested first, so the hub is not asked to admit a connection that
    // cannot be served.
    if ((hub.settings.tls && !tls) || !hub.admit(key)) {
        socket.close(ec);
        return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto session =
        std::make_shared<Session>(std::move(socket), std::move(tls), hub, std::move(key), peer_text(remote.address()));
    session->start();
}

// On the acceptor's strand: connections the kernel already accepted are
// taken in (their requests were sent before the stop), then no more.
void HttpFront::Impl::close_listener()
{
    beast::error_code ec;
    acceptor->cancel(ec);
    // Without this, accept() would wait for the next client once the kernel's queue is empty,
    // instead of failing and ending the loop.
    acceptor->non_blocking(true, ec);
    for (;;) {
        tcp::socket socket(asio::make_strand(io));
        acceptor->accept(socket, ec);
        if (ec)
            break;
        admit(std::move(socket));
    }
    acceptor->close(ec);
    if (retry)
        retry->cancel();
}

HttpFront::HttpFront(HttpFrontSettings settings) : _impl(std::make_unique<Impl>(std::move(settings))) {}

HttpFront::~HttpFront()
{
    stop();
}

std::optional<std::string> HttpFront::start(const std::string &host, int port)
{
    Impl &d = *_impl;
    if (d.running)
        return "already running";
    beast::error_code ec;
    tcp::resolver resolver(d.io);
    const auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty())
        return "cannot resolve " + host;
    // Only the first address found is tried.
    const tcp::endpoint endpoint = found.begin()->endpoint();
    d.acceptor.emplace(asio::make_strand(d.io));
    d.acceptor->open(endpoint.protocol(), ec);
    if (!ec)
        d.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        d.acceptor->bind(endpoint, ec);
    if (!ec)
        d.acceptor->listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        d.acceptor.reset();
        return ec.message();
    }
    d.port = d.acceptor->local_endpoint(ec).port();
    d.retry.emplace(d.acceptor->get_executor());
    d.hub.stopping = false;
    d.io.restart(); // after an earlier stop
    // Keeps run() from returning when nothing is pending; stop() releases it.
    d.work.emplace(d.io.get_executor());
    asio::post(d.acceptor->get_executor(), [&d] { d.accept(); });
    const int count = std::max(1, d.hub.settings.io_threads);
    for (int i = 0; i < count; ++i) {
        d.threads.emplace_back([&d] {
            for (;;) {
                try {
                    d.io.run();
                    return;
                } catch (const std::exception &error) {
                    // An exception leaves run() without stopping the context, so the thread goes
                    // back in. Only a normal return ends it.
                    std::fprintf(stderr, "http: %s\n", error.what());
                }
            }
        });
    }
    d.running = true;
    return std::nullopt;
}

int HttpFront::port() const
{
    return _impl->running ? _impl->port : 0;
}

bool HttpFront::running() const
{
    return _impl->running;
}

int HttpFront::open_connections() const
{
    std::lock_guard lock(_impl->hub.mutex);
    return _impl->hub.open;
}

// Must not be called from an I/O thread, since it waits for work done there and then joins those
// threads.
void HttpFront::stop()
{
    Impl &d = *_impl;
    if (!d.running)
        return;
    // Set before the listener closes, so a connection taken from the kernel's queue sees the stop
    // and closes unless its request has begun to arrive.
    d.hub.stopping = true;
    std::promise<void> closed;
    asio::post(d.acceptor->get_executor(), [&d, &closed] {
        d.close_listener();
        d.hub.for_each_session([](const std::shared_ptr<Session> &session) {
            asio::post(session->executor(), [session] { session->begin_stop(); });
        });
        closed.set_value();
    });
    // The posted handler uses `closed` by reference, so this frame must outlive it. After the wait
    // no new session can appear.
    closed.get_future().wait();
    if (d.hub.settings.stopping)
        d.hub.settings.stopping();
    {
        std::unique_lock lock(d.hub.mutex);
        // Ends as soon as no connection is open; sessions left after the limit are told to close.
        d.hub.drained.wait_for(lock, STOP_LIMIT, [&d] { return d.hub.open == 0; });
    }
    d.hub.for_each_session([](const std::shared_ptr<Session> &session) {
        asio::post(session->executor(), [session] { session->close(); });
    });
    d.work.reset();
    d.io.stop();
    for (std::thread &thread : d.threads)
        thread.join();
    d.threads.clear();
    d.running = false;
}

std::function<void()> HttpFront::after(std::chrono::milliseconds delay, std::function<void()> callback)
{
    // The pending handlers own the timer and the cancel function holds only a weak pointer, so
    // cancelling after the callback has run does nothing. Arming and cancelling are both posted to
    // the timer's strand, so a cancel cannot overtake the arming.
    auto timer = std::make_shared<asio::steady_timer>(asio::make_strand(_impl->io));
    asio::post(timer->get_executor(), [timer, delay, callback = std::move(callback)]() mutable {
        timer->expires_after(delay);
        timer->async_wait([timer, callback = std::move(callback)](const beast::error_code &ec) {
            if (!ec)
                callback();
        });
    });
    return [weak = std::weak_ptr<asio::steady_timer>(timer)] {
        if (auto timer = weak.lock())
            asio::post(timer->get_executor(), [timer] { timer->cancel(); });
    };
}

} // namespace service
