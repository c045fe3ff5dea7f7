#include "http_front.h"

#include "content_coding.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace service {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

// After a stop, a connection that had begun a request gets this long to
// finish reading its head (already sent, so it is only being parsed).
constexpr auto STOP_READ_GRACE = 1s;
// A stop waits this long for replies still being made, then closes.
constexpr auto STOP_LIMIT = 30s;
// After a refusal that closes the connection, what the client still sends
// is read and dropped for this long (at most drain_bytes), so the refusal
// is not lost to a reset.
constexpr auto LINGER = 2s;
// Accepting failed (no descriptors left): tried again after this.
constexpr auto ACCEPT_RETRY = 50ms;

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

std::string peer_text(const asio::ip::address &address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

// Whom the per-address cap counts: an IPv4 address, or an IPv6 client by
// its /64 (one subscriber's network holds a whole /64).
std::string address_key(const asio::ip::address &address)
{
    if (!address.is_v6() || address.to_v6().is_v4_mapped())
        return peer_text(address);
    asio::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

int hex_digit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit(text[i + 1]);
            const int low = hex_digit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

// Shapes that two parsers on the way (a proxy, then this service) could
// read as different requests. Beast refuses most by itself; these it lets
// pass: a repeated or listed Content-Length of one value, and a
// Transfer-Encoding other than a single "chunked".
bool ambiguous_framing(const Request &head)
{
    int lengths = 0;
    int codings = 0;
    bool chunked_only = true;
    for (const auto &field : head) {
        if (field.name() == http::field::content_length) {
            ++lengths;
            if (field.value().find(',') != beast::string_view::npos)
                return true;
        } else if (field.name() == http::field::transfer_encoding) {
            ++codings;
            chunked_only = beast::iequals(field.value(), "chunked");
        }
    }
    if (lengths > 1 || codings > 1 || (codings == 1 && (lengths > 0 || !chunked_only)))
        return true;
    return codings == 1 && head.version() < 11;
}

int refusal_status(const beast::error_code &ec)
{
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
        return 431;
    if (ec == http::error::body_limit)
        return 413;
    return 400;
}

bool is_parse_error(const beast::error_code &ec)
{
    static const auto &category = http::make_error_code(http::error::bad_method).category();
    return ec.category() == category && ec != http::error::end_of_stream && ec != http::error::partial_message;
}

struct Hub;

class Session final : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, Hub &hub, std::string key, std::string peer);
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

    beast::tcp_stream _stream;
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
    char _first = 0;
};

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
        const HttpLimits &l = limits();
        if (open >= l.max_connections)
            return false;
        int &mine = per_address[key];
        if (l.max_connections_per_address > 0 && mine >= l.max_connections_per_address)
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

Session::Session(tcp::socket socket, Hub &hub, std::string key, std::string peer)
    : _stream(std::move(socket)), _hub(hub), _key(std::move(key)), _peer(std::move(peer)),
      _buffer(hub.limits().head_bytes + 4096)
{
}

Session::~Session()
{
    _hub.forget(this, _key);
}

void Session::start()
{
    {
        std::lock_guard lock(_hub.mutex);
        _hub.sessions.emplace(this, weak_from_this());
    }
    wait_for_request();
}

void Session::close()
{
    _phase = Phase::closed;
    _stop_timer.reset();
    beast::error_code ignored;
    _stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    _stream.close();
}

void Session::begin_stop()
{
    if (_stop_seen || _phase == Phase::closed)
        return;
    _stop_seen = true;
    beast::error_code ec;
    const std::size_t waiting = _stream.socket().available(ec);
    if (_phase == Phase::idle && _buffer.size() == 0 && (ec || waiting == 0)) {
        close();
        return;
    }
    if (_phase == Phase::lingering) {
        close();
        return;
    }
    if (_phase != Phase::idle && _phase != Phase::head)
        return;
    // A head already sent is only being parsed; one still dripping is not
    // waited for.
    _stop_timer.emplace(_stream.get_executor(), STOP_READ_GRACE);
    _stop_timer->async_wait([self = shared_from_this()](const beast::error_code &ec) {
        if (!ec && (self->_phase == Phase::idle || self->_phase == Phase::head))
            self->close();
    });
}

void Session::wait_for_request()
{
    _phase = Phase::idle;
    _request.reset();
    _reply.reset();
    _parser.reset();
    if (_hub.stopping)
        begin_stop();
    if (_phase == Phase::closed)
        return;
    if (_buffer.size() > 0) {
        read_head(); // pipelined: the next head is already here
        return;
    }
    _buffer.shrink_to_fit();
    // One byte, so an idle connection holds no read buffer.
    _stream.expires_after(_hub.limits().idle_timeout);
    _stream.async_read_some(asio::buffer(&_first, 1),
                            [self = shared_from_this()](const beast::error_code &ec, std::size_t got) {
                                if (self->_phase == Phase::closed)
                                    return;
                                if (ec || got == 0)
                                    return self->close();
                                self->_buffer.commit(asio::buffer_copy(self->_buffer.prepare(1),
                                                                       asio::buffer(&self->_first, 1)));
                                self->read_head();
                            });
}

void Session::read_head()
{
    _phase = Phase::head;
    _parser.emplace();
    _parser->header_limit(static_cast<std::uint32_t>(_hub.limits().head_bytes));
    _parser->body_limit(_hub.limits().drain_bytes);
    _parser->get().body().cap = _hub.limits().body_bytes;
    _stream.expires_after(_hub.limits().head_timeout);
    http::async_read_header(_stream, _buffer, *_parser,
                            [self = shared_from_this()](const beast::error_code &ec, std::size_t) { self->on_head(ec); });
}

void Session::fill_request()
{
    const Request &head = _parser->get();
    _request = std::make_shared<HttpRequest>();
    _request->method = std::string(head.method_string());
    const beast::string_view target = head.target();
    const size_t query = target.find('?');
    const beast::string_view path = target.substr(0, query);
    _request->path = percent_decoded(std::string_view(path.data(), path.size()));
    if (query != beast::string_view::npos)
        _request->query = std::string(target.substr(query + 1));
    for (const auto &field : head)
        _request->fields.emplace_back(std::string(field.name_string()), std::string(field.value()));
    _request->peer = _peer;
    _head_method = head.method() == http::verb::head;
}

void Session::on_head(const beast::error_code &ec)
{
    if (_phase == Phase::closed)
        return;
    if (ec) {
        if (is_parse_error(ec))
            return refuse(refusal_status(ec));
        return close(); // a timeout, a peer gone, a stop
    }
    fill_request();
    const Request &head = _parser->get();
    const HttpLimits &limits = _hub.limits();
    if (_request->fields.size() > limits.head_fields)
        return refuse(431);
    if (ambiguous_framing(head))
        return refuse(400);
    if (head.target().size() > limits.target_bytes)
        return refuse(414);
    if (head.target().empty() || head.target()[0] != '/')
        return refuse(400);
    if (_parser->is_done())
        return dispatch();
    _phase = Phase::body;
    if (head.version() >= 11 && beast::iequals(head[http::field::expect], "100-continue")) {
        static constexpr char CONTINUE[] = "HTTP/1.1 100 Continue\r\n\r\n";
        _stream.expires_after(limits.write_timeout);
        asio::async_write(_stream, asio::buffer(CONTINUE, sizeof CONTINUE - 1),
                          [self = shared_from_this()](const beast::error_code &ec, std::size_t) {
                              if (self->_phase == Phase::closed)
                                  return;
                              if (ec)
                                  return self->close();
                              self->read_body();
                          });
        return;
    }
    read_body();
}

void Session::read_body()
{
    _stream.expires_after(_hub.limits().body_timeout);
    http::async_read(_stream, _buffer, *_parser,
                     [self = shared_from_this()](const beast::error_code &ec, std::size_t) { self->on_body(ec); });
}

void Session::on_body(const beast::error_code &ec)
{
    if (_phase == Phase::closed)
        return;
    if (ec) {
        if (is_parse_error(ec))
            return refuse(refusal_status(ec));
        return close();
    }
    CappedBody::value_type &body = _parser->get().body();
    if (body.over())
        return refuse(413, After::keep_alive); // read whole: the connection can go on
    DecodedBody decoded = decode_content(std::string(_parser->get()[http::field::content_encoding]),
                                         std::move(body.bytes), _hub.limits().body_bytes);
    switch (decoded.fault) {
    case DecodeFault::none:
        break;
    case DecodeFault::too_large:
        return refuse(413, After::keep_alive);
    case DecodeFault::corrupt:
        return refuse(400, After::keep_alive);
    case DecodeFault::unknown_coding:
        return refuse(415, After::keep_alive);
    }
    _request->body = std::move(decoded.bytes);
    dispatch();
}

void Session::dispatch()
{
    _phase = Phase::handling;
    _stream.expires_never();
    Responder respond([self = shared_from_this()](std::optional<HttpReply> &&reply) {
        asio::post(self->executor(), [self, reply = std::move(reply)]() mutable { self->on_reply(std::move(reply)); });
    });
    try {
        _hub.settings.handler(_request, std::move(respond));
    } catch (const std::exception &error) {
        // The handler's Responder is gone with it and answers 500.
        std::fprintf(stderr, "http: handler failed: %s\n", error.what());
    }
}

void Session::on_reply(std::optional<HttpReply> &&reply)
{
    if (_phase != Phase::handling)
        return;
    if (!reply)
        return refuse(500);
    const bool keep = _parser->get().keep_alive() && !_hub.stopping && !_stop_seen;
    write(std::move(*reply), keep ? After::keep_alive : After::close);
}

void Session::refuse(int status, After after)
{
    if (_hub.stopping || _stop_seen || !_parser || !_parser->is_header_done() || !_parser->get().keep_alive())
        after = After::close;
    _refused = after == After::close;
    write(_hub.refusal(status), after);
}

void Session::write(HttpReply reply, After after)
{
    _phase = Phase::writing;
    _status = reply.status;
    const unsigned version = _parser && _parser->got_some() && _parser->get().version() == 10 ? 10 : 11;
    _reply.emplace();
    _reply->version(version);
    _reply->result(static_cast<unsigned>(reply.status));
    for (auto &[name, value] : reply.fields)
        _reply->set(name, value);
    if (!reply.content_type.empty())
        _reply->set(http::field::content_type, reply.content_type);
    const bool bodiless = reply.status == 304 || reply.status == 204 || reply.status < 200;
    if (!bodiless)
        _reply->content_length(reply.body.size());
    if (!_head_method && !bodiless)
        _reply->body() = std::move(reply.body);
    _reply->keep_alive(after == After::keep_alive);
    _stream.expires_after(_hub.limits().write_timeout);
    http::async_write(_stream, *_reply, [self = shared_from_this(), after](const beast::error_code &ec, std::size_t) {
        self->on_written(ec, after);
    });
}

void Session::on_written(const beast::error_code &ec, After after)
{
    if (!_request) {
        // Refused before its head could be read: the log still names the peer.
        _request = std::make_shared<HttpRequest>();
        _request->peer = _peer;
    }
    _hub.log(*_request, _status);
    if (_phase == Phase::closed)
        return;
    if (ec)
        return close();
    if (after == After::keep_alive)
        return wait_for_request();
    // Unread bytes at close would make the kernel answer with a reset that
    // can overtake the reply; after a refusal (the client may still be
    // sending) stop sending and drain them first.
    beast::error_code ignored;
    if (!_refused && _buffer.size() == 0 && _stream.socket().available(ignored) == 0)
        return close();
    _stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    _phase = Phase::lingering;
    _stream.expires_after(LINGER);
    linger(0);
}

void Session::linger(std::size_t dropped)
{
    if (dropped > _hub.limits().drain_bytes)
        return close();
    _buffer.consume(_buffer.size());
    _stream.async_read_some(_buffer.prepare(4096),
                            [self = shared_from_this(), dropped](const beast::error_code &ec, std::size_t got) {
                                if (self->_phase == Phase::closed)
                                    return;
                                if (ec)
                                    return self->close();
                                self->linger(dropped + got);
                            });
}

} // namespace

struct HttpFront::Impl {
    explicit Impl(HttpFrontSettings settings) : hub(std::move(settings)) {}

    void accept();
    void admit(tcp::socket socket);
    void close_listener();

    Hub hub;
    std::vector<std::thread> threads;
    std::atomic<bool> running{false};
    int port = 0;
    // Destroyed before the members above: its end destroys handlers never
    // run, and with them sessions that still refer to the hub.
    asio::io_context io;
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
        if (!acceptor->is_open())
            return;
        if (ec) {
            // Out of descriptors or memory: try again shortly, not in a spin.
            retry->expires_after(ACCEPT_RETRY);
            retry->async_wait([this](const beast::error_code &wait) {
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
    std::string key = address_key(remote.address());
    if (!hub.admit(key)) {
        socket.close(ec);
        return;
    }
    socket.set_option(tcp::no_delay(true), ec);
    auto session = std::make_shared<Session>(std::move(socket), hub, std::move(key), peer_text(remote.address()));
    session->start();
}

// On the acceptor's strand: connections the kernel already accepted are
// taken in (their requests were sent before the stop), then no more.
void HttpFront::Impl::close_listener()
{
    beast::error_code ec;
    acceptor->cancel(ec);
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

std::string HttpFront::start(const std::string &host, int port)
{
    Impl &d = *_impl;
    if (d.running)
        return "already running";
    beast::error_code ec;
    tcp::resolver resolver(d.io);
    const auto found = resolver.resolve(host, std::to_string(port), tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty())
        return "cannot resolve " + host;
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
                    std::fprintf(stderr, "http: %s\n", error.what());
                }
            }
        });
    }
    d.running = true;
    return std::string();
}

int HttpFront::port() const
{
    return _impl->running ? _impl->port : 0;
}

bool HttpFront::running() const
{
    return _impl->running;
}

void HttpFront::stop()
{
    Impl &d = *_impl;
    if (!d.running)
        return;
    d.hub.stopping = true;
    std::promise<void> closed;
    asio::post(d.acceptor->get_executor(), [&d, &closed] {
        d.close_listener();
        d.hub.for_each_session([](const std::shared_ptr<Session> &session) {
            asio::post(session->executor(), [session] { session->begin_stop(); });
        });
        closed.set_value();
    });
    closed.get_future().wait();
    {
        std::unique_lock lock(d.hub.mutex);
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
