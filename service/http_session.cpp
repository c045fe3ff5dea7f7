#include "http_session.h"

#include "content_coding.h"

#include <chrono>
#include <cstdio>

namespace service::front {

namespace {

using namespace std::chrono_literals;

// After a stop, a connection that had begun a request gets this long to
// finish reading its head (already sent, so it is only being parsed).
constexpr auto STOP_READ_GRACE = 1s;
// After a refusal that closes the connection, what the client still sends
// is read and dropped for this long (at most drain_bytes), so the refusal
// is not lost to a reset.
constexpr auto LINGER = 2s;
// What a connection waiting for its next request reads into.
constexpr std::size_t IDLE_BUFFER_BYTES = 1024;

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

} // namespace

std::string peer_text(const asio::ip::address &address)
{
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, address.to_v6()).to_string();
    return address.to_string();
}

std::string address_key(const asio::ip::address &address)
{
    if (!address.is_v6() || address.to_v6().is_v4_mapped())
        return peer_text(address);
    asio::ip::address_v6::bytes_type bytes = address.to_v6().to_bytes();
    std::fill(bytes.begin() + 8, bytes.end(), 0);
    return asio::ip::address_v6(bytes).to_string() + "/64";
}

Session::Session(tcp::socket socket, std::shared_ptr<asio::ssl::context> tls, Hub &hub, std::string key,
                 std::string peer)
    : _stream(std::move(socket), std::move(tls)), _hub(hub), _key(std::move(key)), _peer(std::move(peer)),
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
    if (!_stream.secure())
        return wait_for_request();
    // The handshake counts as part of the first request's head.
    _phase = Phase::head;
    _stream.transport().expires_after(_hub.limits().head_timeout);
    _stream.async_handshake([self = shared_from_this()](const beast::error_code &ec) {
        if (self->_phase == Phase::closed)
            return;
        if (ec)
            return self->close();
        self->wait_for_request();
    });
}

void Session::close()
{
    _phase = Phase::closed;
    _stop_timer.reset();
    beast::error_code ignored;
    _stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
    _stream.transport().close();
}

void Session::begin_stop()
{
    if (_stop_seen || _phase == Phase::closed)
        return;
    _stop_seen = true;
    if (_phase == Phase::lingering) {
        close();
        return;
    }
    if (_phase != Phase::idle && _phase != Phase::head)
        return;
    beast::error_code ec;
    if (_phase == Phase::idle && _buffer.size() == 0 && _stream.socket().available(ec) == 0 && !ec) {
        // Nothing waits on the socket: the read ends at once. A read that
        // already took a request still completes with it.
        _stream.socket().cancel(ec);
    }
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
    if (_hub.stopping) {
        // Taken in during a stop: only a request already sent is read.
        beast::error_code ec;
        if (_buffer.size() == 0 && (_stream.socket().available(ec) == 0 || ec))
            return close();
        begin_stop();
    }
    if (_buffer.size() > 0) {
        read_head(); // pipelined: the next head is already here
        return;
    }
    // An idle connection keeps a small buffer only, whatever its last
    // request took; most heads fit in it whole.
    if (_buffer.capacity() > IDLE_BUFFER_BYTES)
        _buffer.shrink_to_fit();
    _stream.transport().expires_after(_hub.limits().idle_timeout);
    _stream.async_read_some(_buffer.prepare(IDLE_BUFFER_BYTES),
                            [self = shared_from_this()](const beast::error_code &ec, std::size_t got) {
                                if (self->_phase == Phase::closed)
                                    return;
                                if (ec || got == 0)
                                    return self->close();
                                self->_buffer.commit(got);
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
    _stream.transport().expires_after(_hub.limits().head_timeout);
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
    _request->received = std::chrono::steady_clock::now();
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
        _stream.transport().expires_after(limits.write_timeout);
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
    _stream.transport().expires_after(_hub.limits().body_timeout);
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
    _stream.transport().expires_never();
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
    _stream.transport().expires_after(_hub.limits().write_timeout);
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
    _stream.transport().expires_after(LINGER);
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

} // namespace service::front
