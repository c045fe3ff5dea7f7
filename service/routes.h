#pragma once

#include "http_request.h"

#include <QString>
#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace service {

class ChangeHub;
class Clock;
class Db;
class Periods;
namespace secrets {
class TokenHasher;
}

// What the handlers need besides the request: the calling worker thread's
// database connection (null when it cannot be opened), the clock and the
// period calendar. Must outlive the server.
struct RouteEnvironment {
    std::function<Db *()> db;
    const Clock &clock;
    const Periods &periods;
    const secrets::TokenHasher &hasher;
    // Behind a reverse proxy every request comes from the proxy; the client
    // is then the address the proxy appended to X-Forwarded-For.
    bool behind_proxy = false;
    // Where waiters of /api/changes are woken; null: nobody waits.
    std::shared_ptr<ChangeHub> changes;
    // Runs a callback after a delay unless cancelled (HttpFront::after):
    // how a waiting request gives up. Null: nobody waits.
    std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)> after;
};

// A request that is to be answered once the family's change counter moves
// past `since`, or after `seconds`: it is parked without a worker or a
// database connection and then answered again with Waiting::over.
struct ChangeWait {
    qint64 family_id = 0;
    qint64 since = 0;
    int seconds = 0;
};

struct RouteAnswer {
    HttpReply reply;
    std::optional<ChangeWait> wait; // set: `reply` is not to be sent yet
};

enum class Waiting { allowed, over };

// The address attempts are counted by: the peer, or behind a proxy the
// last X-Forwarded-For entry (the one the proxy itself wrote).
// Several X-Forwarded-For fields count as one list in their order.
std::string client_address(const HttpRequest &request, bool behind_proxy);

// A request field (path, method, address) as a log may show it: the path
// arrives percent-decoded, so a request for "/x%0A..." would otherwise
// write a forged line of its own. Everything but printable ASCII (so also
// spaces, which separate the fields, and "%") is percent-encoded again; an
// empty field (a request that could not be read) is "-".
QString log_field(const std::string &text);

// The access log's line for one request: time, client address, method,
// path and status.
QString access_line(const HttpRequest &request, int status, bool behind_proxy);
// The same fields as one JSON object on one line: "time", "client",
// "method", "path" (as received, JSON-escaped) and "status".
QString access_json(const HttpRequest &request, int status, bool behind_proxy);

inline constexpr size_t MAX_BODY_BYTES = 64 * 1024;

// Where a request goes in the route table, found from its method and path
// alone (on the I/O thread, before any database work).
struct RouteMatch {
    int route = -1; // index into the table; -1: no endpoint has this path
    std::string id; // the path's id, for routes that take one
    explicit operator bool() const { return route >= 0; }
};

RouteMatch match_route(const std::string &method, const std::string &path);

// The route's method and path template with "{id}" for its id, as metrics
// label it ("POST /api/tasks/{id}/approve"); "unmatched" for -1.
std::string route_template(int route);

// Answers a matched request; runs on a worker thread, with its database
// connection. Never throws: an unexpected exception becomes a 500.
// With Waiting::over a request that would wait is answered as it stands.
RouteAnswer answer_route(const RouteEnvironment &env, const RouteMatch &match, const HttpRequest &request,
                         Waiting waiting = Waiting::allowed);

// The answer to a parked /api/changes request that cannot be answered
// again by a worker (the service is stopping or overloaded): the counter
// it waited on, so the client simply asks again.
HttpReply unchanged_reply(qint64 counter);

// The JSON refusal for a status given without a route's handler: 404 for
// an unknown path, the front's own refusals (400, 413, 414, 415, 431, 500),
// 503 when the workers are full.
HttpReply refusal_reply(int status);

} // namespace service
