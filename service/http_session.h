#pragma once

// The inside of the HTTP front: one Session per connection, and the Hub of
// settings, counts and live sessions they share. Only the front's own
// sources include this (it brings Boost.Beast in).
#include "http_front.h"

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace service::front {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// A request body as it is read: kept up to `cap` bytes as sent, past that
// only counted, so an oversize body never sits in memory.
struct CappedBody {
    struct value_type {
        std::string bytes;
        std::uint64_t received = 0;
        std::size_t cap = 0;
        bool over() const { return received > cap; }
    };

    class reader {
    public:
        template <bool is_request, class Fields>
        reader(http::header<is_request, Fields> &, value_type &body) : _body(body)
        {
        }

        void init(const boost::optional<std::uint64_t> &, beast::error_code &ec) { ec = {}; }

        template <class Buffers>
        std::size_t put(const Buffers &buffers, beast::error_code &ec)
        {
            ec = {};
            const std::size_t size = asio::buffer_size(buffers);
            _body.received += size;
            if (_body.over()) {
                std::string().swap(_body.bytes);
                return size;
            }
            for (const auto buffer : beast::buffers_range_ref(buffers))
                _body.bytes.append(static_cast<const char *>(buffer.data()), buffer.size());
            return size;
        }

        void finish(beast::error_code &ec) { ec = {}; }

    private:
        value_type &_body;
    };
};

using Parser = http::request_parser<CappedBody>;
using Request = http::request<CappedBody>;

// The address as the log and the routes see it (IPv4 mapped into IPv6 as
// plain IPv4).
std::string peer_text(const asio::ip::address &address);
// Whom the per-address cap counts: an IPv4 address, or an IPv6 client by
// its /64 (one subscriber's network holds a whole /64).
std::string address_key(const asio::ip::address &address);

// A connection's byte stream: plain TCP, or TLS over it. Reads, writes and
// deadlines go through here, so a session reads the same either way.
class SessionStream {
public:
    using executor_type = beast::tcp_stream::executor_type;

    SessionStream(tcp::socket socket, std::shared_ptr<asio::ssl::context> tls)
        : _context(std::move(tls))
    {
        if (_context)
            _tls.emplace(std::move(socket), *_context);
        else
            _plain.emplace(std::move(socket));
    }

    executor_type get_executor() { return transport().get_executor(); }
    beast::tcp_stream &transport() { return _tls ? _tls->next_layer() : *_plain; }
    tcp::socket &socket() { return transport().socket(); }
    bool secure() const { return _tls.has_value(); }

    template <class Buffers, class Handler>
    void async_read_some(const Buffers &buffers, Handler &&handler)
    {
        if (_tls)
            _tls->async_read_some(buffers, std::forward<Handler>(handler));
        else
            _plain->async_read_some(buffers, std::forward<Handler>(handler));
    }
    template <class Buffers, class Handler>
    void async_write_some(const Buffers &buffers, Handler &&handler)
    {
        if (_tls)
            _tls->async_write_some(buffers, std::forward<Handler>(handler));
        else
            _plain->async_write_some(buffers, std::forward<Handler>(handler));
    }
    template <class Handler>
    void async_handshake(Handler &&handler)
    {
        _tls->async_handshake(asio::ssl::stream_base::server, std::forward<Handler>(handler));
    }

private:
    std::shared_ptr<asio::ssl::context> _context; // outlives the stream that uses it
    std::optional<beast::tcp_stream> _plain;
    std::optional<beast::ssl_stream<beast::tcp_stream>> _tls;
};

class Session;

// What every session shares: settings, counts and the list of sessions
// a stop must reach.
struct Hub {
    explicit Hub(HttpFrontSettings s) : settings(std::move(s)) {}

    const HttpFrontSettings settings;
    std::atomic<bool> stopping{false};
    std::mutex mutex;
    std::condition_variable drained;
    int open = 0;
    std::unordered_map<std::string, int> per_address;
    std::unordered_map<Session *, std::weak_ptr<Session>> sessions;

    const HttpLimits &limits() const { return settings.limits; }

    HttpReply refusal(int status) const
    {
        if (settings.refusal)
            return settings.refusal(status);
        return HttpReply{status, {}, std::string(), std::string()};
    }

    // Counts a new connection in, unless a cap says no.
    bool admit(const std::string &key)
    {
        std::lock_guard lock(mutex);
        const HttpLimits &caps = limits();
        if (open >= caps.max_connections)
            return false;
        int &mine = per_address[key];
        if (caps.max_connections_per_address > 0 && mine >= caps.max_connections_per_address)
            return false;
        ++mine;
        ++open;
        return true;
    }

    void forget(Session *session, const std::string &key)
    {
        std::lock_guard lock(mutex);
        sessions.erase(session);
        --open;
        if (const auto it = per_address.find(key); it != per_address.end() && --it->second <= 0)
            per_address.erase(it);
        if (open == 0)
            drained.notify_all();
    }

    template <typename F>
    void for_each_session(F &&f)
    {
        std::vector<std::shared_ptr<Session>> live;
        {
            std::lock_guard lock(mutex);
            for (const auto &[raw, weak] : sessions) {
                if (auto session = weak.lock())
                    live.push_back(std::move(session));
            }
        }
        for (const auto &session : live)
            f(session);
    }

    void log(const HttpRequest &request, int status) const
    {
        if (settings.access_log)
            settings.access_log(request, status);
    }
};

// One connection: reads requests one after another, hands each to the
// handler and writes its reply. All of it runs on the connection's strand.
class Session final : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, std::shared_ptr<asio::ssl::context> tls, Hub &hub, std::string key, std::string peer);
    ~Session();

    void start();
    // On the session's strand: a stop was asked for.
    void begin_stop();
    void close();
    asio::any_io_executor executor() { return _stream.get_executor(); }

private:
    enum class Phase { idle, head, body, handling, writing, lingering, closed };
    enum class After { keep_alive, close };

    void wait_for_request();
    void read_head();
    void on_head(const beast::error_code &ec);
    void read_body();
    void on_body(const beast::error_code &ec);
    void dispatch();
    void on_reply(std::optional<HttpReply> &&reply);
    void refuse(int status, After after = After::close);
    void write(HttpReply reply, After after);
    void on_written(const beast::error_code &ec, After after);
    void linger(std::size_t dropped);
    void fill_request();

    SessionStream _stream;
    Hub &_hub;
    const std::string _key;
    const std::string _peer;
    beast::flat_buffer _buffer;
    std::optional<Parser> _parser;
    std::shared_ptr<HttpRequest> _request;
    std::optional<http::response<http::string_body>> _reply;
    std::optional<asio::steady_timer> _stop_timer;
    Phase _phase = Phase::idle;
    int _status = 0;
    bool _stop_seen = false;
    bool _refused = false; // closing after a refusal, with the request perhaps unread
    bool _head_method = false;
};

} // namespace service::front
