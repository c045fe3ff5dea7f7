#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <string>

namespace httplib {
class Server;
struct Request;
}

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
    // How many requests may wait for a change at once, each on a request
    // thread; past that /api/changes answers at once.
    int max_waiting = 0;
};

// The address attempts are counted by: the peer, or behind a proxy the
// last X-Forwarded-For entry (the one the proxy itself wrote).
std::string client_address(const httplib::Request &request, bool behind_proxy);

// A request field (path, method, address) as a log may show it: httplib
// hands over the path percent-decoded, so a request for "/x%0A..." would
// otherwise write a forged line of its own. Everything but printable ASCII
// (so also spaces, which separate the fields, and "%") is percent-encoded
// again; an empty field (a request httplib could not read) is "-".
QString log_field(const std::string &text);

inline constexpr size_t MAX_BODY_BYTES = 64 * 1024;

// Registers every endpoint, the JSON error bodies and /healthz.
void install_routes(httplib::Server &server, const RouteEnvironment &env);

} // namespace service
