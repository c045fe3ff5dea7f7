#pragma once

#include "http_request.h"

#include <functional>

namespace service {

class ParkedRequests;
struct RouteEnvironment;
class WorkerPool;

// Binds the route table to the HTTP front. On the I/O thread a request is
// matched; an unknown path is answered at once, a route's work goes to the
// worker pool and its reply is sent from the worker. When the pool's queue
// is full the request is refused with 503 and Retry-After at once, so a
// burst never grows an unbounded queue. `before_work` (null in the
// service) runs on the worker before each request; tests hold workers busy
// with it. `env` and `pool` must outlive the handler.
// A request that is to wait for a change is parked in `parked` (null: it
// is answered at once, as if its wait were over).
RequestHandler route_dispatcher(const RouteEnvironment &env, WorkerPool &pool, ParkedRequests *parked,
                                std::function<void()> before_work);

} // namespace service
