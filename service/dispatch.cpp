#include "dispatch.h"

#include "routes.h"
#include "worker_pool.h"

namespace service {

namespace {

// What a refused client is told to wait: the queue drains in well under a
// second, so the next try usually finds room.
constexpr const char *RETRY_AFTER_SECONDS = "1";

} // namespace

RequestHandler route_dispatcher(const RouteEnvironment &env, WorkerPool &pool, std::function<void()> before_work)
{
    return [&env, &pool, before_work = std::move(before_work)](std::shared_ptr<const HttpRequest> request,
                                                               Responder respond) {
        // HEAD is GET without the body (the front leaves it out).
        const std::string &method = request->method == "HEAD" ? std::string("GET") : request->method;
        RouteMatch match = match_route(method, request->path);
        if (!match) {
            respond(refusal_reply(404));
            return;
        }
        auto job = [&env, before_work, request, match = std::move(match), respond] {
            if (before_work)
                before_work();
            respond(answer_route(env, match, *request));
        };
        if (!pool.try_post(std::move(job))) {
            HttpReply busy = refusal_reply(503);
            busy.fields.emplace_back("Retry-After", RETRY_AFTER_SECONDS);
            respond(std::move(busy));
        }
    };
}

} // namespace service
