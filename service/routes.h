#pragma once

#include <functional>

namespace httplib {
class Server;
}

namespace service {

class Clock;
class Db;
class Periods;

// What the handlers need besides the request: the calling worker thread's
// database connection (null when it cannot be opened), the clock and the
// period calendar. Must outlive the server.
struct RouteEnvironment {
    std::function<Db *()> db;
    const Clock &clock;
    const Periods &periods;
};

inline constexpr size_t MAX_BODY_BYTES = 64 * 1024;

// Registers every endpoint, the JSON error bodies and /healthz.
void install_routes(httplib::Server &server, const RouteEnvironment &env);

} // namespace service
