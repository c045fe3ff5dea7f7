#pragma once

// The request and reply as the routes see them: plain data, whatever
// carried them. The HTTP front fills a request once its head and whole body
// are read; a handler answers through a Responder, at once or later.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace service {

// Fields in the order received, names as sent.
using HttpFields = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method;
    std::string path;  // percent-decoded, without the query
    std::string query; // after "?", as sent
    HttpFields fields;
    std::string body; // with any Content-Encoding undone
    std::string peer; // numeric address of the TCP peer
    std::chrono::steady_clock::time_point received{}; // when its head was read

    // The first field named `name` (any letter case); empty when none.
    std::string field(std::string_view name) const;
    // Every field named `name`, in the order received.
    std::vector<std::string> fields_named(std::string_view name) const;
};

struct HttpReply {
    int status = 200;
    // Fields beyond Content-Type and Content-Length (WWW-Authenticate,
    // Retry-After, ETag).
    HttpFields fields;
    // Left empty for a reply without a body (a 304).
    std::string content_type;
    std::string body;
};

// Completes one request: the reply goes out on the request's connection.
// Callable from any thread, at once or much later (a reply that waits for
// a change); only the first call counts. A Responder dropped without a call
// answers 500 and closes the connection, so no client is left waiting.
class Responder {
public:
    using Send = std::function<void(std::optional<HttpReply> &&reply)>;

    explicit Responder(Send send);
    void operator()(HttpReply reply) const;

private:
    struct State;
    std::shared_ptr<State> _state;
};

// Called on an I/O thread with each whole request. It must not block: work
// that takes a database goes to the worker pool and answers from there.
using RequestHandler = std::function<void(std::shared_ptr<const HttpRequest> request, Responder respond)>;

} // namespace service
