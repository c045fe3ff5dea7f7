#include "dispatch.h"

#include "parked_requests.h"
#include "routes.h"
#include "worker_pool.h"

namespace service {

namespace {

// What a refused client is told to wait: the queue drains in well under a
// second, so the next try usually finds room.
constexpr const char *RETRY_AFTER_SECONDS = "1";

} // namespace

RequestHandler route_dispatcher(const RouteEnvironment &env, WorkerPool &pool, ParkedRequests *parked,
                                std::function<void()> before_work)
{
    return [&env, &pool, parked, before_work = std::move(before_work)](std::shared_ptr<const HttpRequest> request,
                                                                       Responder respond) {
        // HEAD is GET without the body (the front leaves it out).
        const std::string &method = request->method == "HEAD" ? std::string("GET") : request->method;
        RouteMatch match = match_route(method, request->path);
        if (!match) {
            respond(refusal_reply(404));
            return;
        }
        auto job = [&env, parked, before_work, request, match = std::move(match), respond] {
            if (before_work)
                before_work();
            RouteAnswer answer = answer_route(env, match, *request, parked ? Waiting::allowed : Waiting::over);
            if (!answer.wait) {
                respond(std::move(answer.reply));
                return;
            }
            // Parked until its family changes or its time is up, then
            // answered again by whichever worker is free.
            parked->park(
                *answer.wait,
                [&env, request, match, respond] { respond(answer_route(env, match, *request, Waiting::over).reply); },
                [respond](HttpReply reply) { respond(std::move(reply)); });
        };
        if (!pool.try_post(std::move(job))) {
            HttpReply busy = refusal_reply(503);
            busy.fields.emplace_back("Retry-After", RETRY_AFTER_SECONDS);
            respond(std::move(busy));
        }
    };
}

} // namespace service
