#pragma once

// Counts for Prometheus (--metrics-listen): requests by route and status,
// their latency, refusals by kind and open connections. Labels are only
// route templates ("POST /api/tasks/{id}/approve"), status codes and
// bucket bounds: never a family name, an id, a token or a key.
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace service {

// What the exposition samples at each scrape rather than counts itself.
struct ServiceGauges {
    int open_connections = 0;
    size_t waiting_changes = 0; // requests parked on /api/changes
    long long database_errors = 0; // failures that were not a busy lock
    long long write_retries = 0; // write transactions run again after a busy lock
};

class ServiceMetrics {
public:
    // Upper bounds of the latency buckets, in seconds.
    static constexpr std::array<double, 11> BUCKETS{0.005, 0.01, 0.025, 0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10};

    // One answered request: its route template ("unmatched" for a path no
    // route has), its status and how long it took from its head to its reply.
    void observe(const std::string &route, int status, double seconds);

    // The exposition text, with the gauges the caller sampled.
    std::string render(const ServiceGauges &gauges) const;

private:
    struct Latency {
        std::array<long long, BUCKETS.size()> buckets{};
        long long count = 0;
        double sum = 0;
    };
    mutable std::mutex _mutex;
    std::map<std::pair<std::string, int>, long long> _requests;
    std::map<std::string, Latency> _latency;
};

class HttpFront;

// The metrics' own listener: GET /metrics answers the exposition text,
// anything else 404. Kept apart from the families' address so it can stay
// on loopback or an internal network.
class MetricsEndpoint {
public:
    MetricsEndpoint(std::shared_ptr<const ServiceMetrics> metrics, std::function<ServiceGauges()> gauges);
    ~MetricsEndpoint();
    // Why it cannot listen; none once it listens.
    [[nodiscard]] std::optional<std::string> start(const std::string &host, int port);
    int port() const;
    void stop();

private:
    std::unique_ptr<HttpFront> _front;
};

} // namespace service
