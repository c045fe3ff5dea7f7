/*
 * Counts answered requests and serves the totals as Prometheus text on a listener of its own.
 * observe adds to the counters and render reads them under the same mutex, so a scrape sees each
 * request either in both maps or in neither. The gauges are different: the endpoint's handler
 * samples them through a callback at each scrape and passes them to render. The handler shares
 * ownership of the counters, which therefore live at least as long as it does.
 */
#include "metrics.h"

#include "http_front.h"

#include <cstdio>

namespace service {

namespace {

// Label values here are route templates and numbers; the escaping the text
// format asks for keeps even an odd template well formed.
std::string label(const std::string &value)
{
    std::string out;
    for (const char c : value) {
        // The backslash goes in front and the character itself follows below, so a"b becomes a\"b.
        // A newline is replaced outright, because a raw one would end the sample line.
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// %.6g drops trailing zeros, so the bounds read 0.005, 2.5 and 10. Larger values keep six
// significant digits: 1234567.8 becomes 1.23457e+06.
std::string number(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.6g", value);
    return text;
}

// What a refusal status means to an operator watching the service.
const char *refusal_kind(int status)
{
    // Other statuses give nullptr and are not refusals: a 404 counts only among the requests. Each
    // name must also stand in the list in render, or its count would be gathered and never
    // printed.
    switch (status) {
    case 429: return "attempt_limit";
    case 503: return "overloaded";
    case 413: return "body_too_large";
    case 431: return "head_too_large";
    case 500: return "internal_error";
    default: return nullptr;
    }
}

} // namespace

// The first request of a route or status creates its entry, with counts starting at zero.
void ServiceMetrics::observe(const std::string &route, int status, double seconds)
{
    std::lock_guard lock(_mutex);
    ++_requests[{route, status}];
    Latency &latency = _latency[route];
    // Buckets are cumulative, as the histogram format wants: 0.03 s adds one to the 0.05 bucket
    // and to each larger one, 8 of the 11. A request of 12 s fits none and shows only in count.
    for (size_t i = 0; i < BUCKETS.size(); ++i) {
        if (seconds <= BUCKETS[i])
            ++latency.buckets[i];
    }
    ++latency.count;
    latency.sum += seconds;
}

std::string ServiceMetrics::render(const ServiceGauges &gauges) const
{
    std::lock_guard lock(_mutex);
    std::string out;
    out += "# HELP zelmora_requests_total Requests answered, by route template and status.\n";
    out += "# TYPE zelmora_requests_total counter\n";
    // Worked out from the status at each scrape and summed over routes: 429 three times on one
    // route and twice on another gives attempt_limit 5.
    std::map<std::string, long long> refusals;
    for (const auto &[key, count] : _requests) {
        out += "zelmora_requests_total{route=\"" + label(key.first) + "\",status=\"" + std::to_string(key.second) +
               "\"} " + std::to_string(count) + "\n";
        if (const char *kind = refusal_kind(key.second))
            refusals[kind] += count;
    }
    out += "# HELP zelmora_request_duration_seconds From a request's head to its reply, by route template.\n";
    out += "# TYPE zelmora_request_duration_seconds histogram\n";
    for (const auto &[route, latency] : _latency) {
        const std::string name = "zelmora_request_duration_seconds";
        for (size_t i = 0; i < BUCKETS.size(); ++i)
            out += name + "_bucket{route=\"" + label(route) + "\",le=\"" + number(BUCKETS[i]) + "\"} " +
                   std::to_string(latency.buckets[i]) + "\n";
        // The +Inf bucket takes in requests slower than the last bound, so it has to equal _count.
        out += name + "_bucket{route=\"" + label(route) + "\",le=\"+Inf\"} " + std::to_string(latency.count) + "\n";
        out += name + "_sum{route=\"" + label(route) + "\"} " + number(latency.sum) + "\n";
        out += name + "_count{route=\"" + label(route) + "\"} " + std::to_string(latency.count) + "\n";
    }
    out += "# HELP zelmora_refusals_total Requests refused, by kind (attempt_limit: too many sign-in, pairing or "
           "join attempts).\n";
    out += "# TYPE zelmora_refusals_total counter\n";
    // Goes through the fixed list and not the map, so a kind that has not occurred is written as 0
    // and its series exists before the first refusal.
    for (const char *kind : {"attempt_limit", "overloaded", "body_too_large", "head_too_large", "internal_error"}) {
        const auto it = refusals.find(kind);
        out += std::string("zelmora_refusals_total{kind=\"") + kind + "\"} " +
               std::to_string(it == refusals.end() ? 0 : it->second) + "\n";
    }
    out += "# HELP zelmora_open_connections Client connections open now.\n";
    out += "# TYPE zelmora_open_connections gauge\n";
    out += "zelmora_open_connections " + std::to_string(gauges.open_connections) + "\n";
    out += "# HELP zelmora_waiting_change_requests Requests waiting on /api/changes now.\n";
    out += "# TYPE zelmora_waiting_change_requests gauge\n";
    out += "zelmora_waiting_change_requests " + std::to_string(gauges.waiting_changes) + "\n";
    out += "# HELP zelmora_database_errors_total Database failures other than a busy lock.\n";
    out += "# TYPE zelmora_database_errors_total counter\n";
    out += "zelmora_database_errors_total " + std::to_string(gauges.database_errors) + "\n";
    out += "# HELP zelmora_database_write_retries_total Write transactions run again after meeting another writer.\n";
    out += "# TYPE zelmora_database_write_retries_total counter\n";
    out += "zelmora_database_write_retries_total " + std::to_string(gauges.write_retries) + "\n";
    return out;
}

MetricsEndpoint::MetricsEndpoint(std::shared_ptr<const ServiceMetrics> metrics, std::function<ServiceGauges()> gauges)
{
    HttpFrontSettings settings;
    settings.io_threads = 1;
    // Captures copies of the shared pointer and the callback, not the endpoint itself. The
    // callback runs on the thread that calls the handler, so it must be fit to be called from
    // there.
    settings.handler = [metrics, gauges](std::shared_ptr<const HttpRequest> request, Responder respond) {
        if (request->method != "GET" || request->path != "/metrics") {
            respond(HttpReply{404, {}, "text/plain; charset=utf-8", "not found\n"});
            return;
        }
        // gauges() is evaluated before render takes its mutex, so the callback never runs under
        // that lock. The version in the content type is that of the text format, not of the
        // service.
        respond(HttpReply{200, {}, "text/plain; version=0.0.4; charset=utf-8", metrics->render(gauges())});
    };
    _front = std::make_unique<HttpFront>(std::move(settings));
}

MetricsEndpoint::~MetricsEndpoint()
{
    stop();
}

std::optional<std::string> MetricsEndpoint::start(const std::string &host, int port)
{
    return _front->start(host, port);
}

int MetricsEndpoint::port() const
{
    return _front->port();
}

// The test lets stop be called again: after an explicit stop, the one in the destructor does
// nothing.
void MetricsEndpoint::stop()
{
    if (_front->running())
        _front->stop();
}

} // namespace service
