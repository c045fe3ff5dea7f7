/*
 * Builds the running service out of its settings and takes it apart again. start() prepares the
 * database, then makes the workers, the parked requests and the HTTP front, and last the optional
 * metrics endpoint; requests enter at the front and reach the workers through the route
 * dispatcher. All parts live in Impl and refer to one another, so they are made and released in a
 * fixed order. A set front marks the service as started: start() refuses while it is there, and
 * stop() does nothing without it.
 */
#include "family_server.h"

#include "changes.h"
#include "database_setup.h"
#include "db.h"
#include "dispatch.h"
#include "metrics.h"
#include "parked_requests.h"
#include "tls_credentials.h"
#include "periods.h"
#include "routes.h"
#include "schema.h"
#include "secrets.h"
#include "storage.h"
#include "worker_pool.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <optional>
#include <sched.h>
#include <thread>

namespace service {

namespace {

// Names of Qt Sql connections are process-wide; every server instance
// takes its own prefix so tests can run several side by side.
std::atomic<int> g_instances{0};

// The cores this process may run on (taskset, a container's cpuset),
// which can be far fewer than the machine has.
int available_cores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Pid 0 asks about the calling thread. If the call fails, the hardware count is used, and
    // since that may be 0 when unknown, at least 1 is returned.
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

// Workers no longer wait on idle connections (the front holds those), so
// they are sized to what the database can do at once, not to the clients.
int worker_count(int asked, const Storage &storage)
{
    // A positive setting is taken as it is; zero or less lets the storage decide from the cores,
    // with at least two workers.
    if (asked > 0)
        return asked;
    return std::max(2, storage.worker_threads(available_cores()));
}

int io_thread_count(int asked)
{
    if (asked > 0)
        return asked;
    return available_cores() > 1 ? 2 : 1;
}

zelmora::Error cannot_start(const QString &why)
{
    return zelmora::fail(QStringLiteral("start"), why);
}

} // namespace

// Members are destroyed from last to first, so the front goes before the parked requests, the pool
// and the environment it was built on. Keep that order: after a start() that failed before the
// front was made, stop() returns early and this is the only teardown.
struct FamilyServer::Impl {
    ServerSettings settings;
    std::shared_ptr<Clock> clock;
    std::unique_ptr<Storage> storage;
    std::optional<secrets::TokenHasher> hasher;
    std::optional<Periods> periods;
    std::unique_ptr<RouteEnvironment> env;
    std::unique_ptr<WorkerPool> pool;
    std::unique_ptr<ParkedRequests> parked;
    std::unique_ptr<HttpFront> front;
    std::shared_ptr<ServiceMetrics> metrics;
    std::unique_ptr<MetricsEndpoint> metrics_endpoint;
    std::shared_ptr<TlsCredentials> tls;
    std::string host;
    int port = 0;
    const int instance = g_instances.fetch_add(1);
};

FamilyServer::FamilyServer(ServerSettings settings) : _impl(std::make_unique<Impl>())
{
    _impl->settings = std::move(settings);
}

// The lambda runs at once, while sqlite_path is still alive, so capturing it by reference is
// enough. Everything but the database keeps its default setting.
FamilyServer::FamilyServer(const QString &sqlite_path) : FamilyServer([&sqlite_path] {
        ServerSettings settings;
        settings.database = QStringLiteral("sqlite:") + sqlite_path;
        return settings;
    }())
{
}

FamilyServer::~FamilyServer()
{
    stop();
}

StartResult FamilyServer::start(const std::string &host, int port)
{
    Impl &d = *_impl;
    if (d.front)
        return cannot_start(QStringLiteral("already running"));
    if (!secrets::initialise())
        return cannot_start(QStringLiteral("libsodium cannot start"));
    // A phone that hangs up mid-reply must not end the process.
    std::signal(SIGPIPE, SIG_IGN);

    // Address and time zone are both parsed before the storage is made, so a mistyped setting
    // fails without touching a database.
    const auto config = parse_database(d.settings.database);
    if (!config)
        return cannot_start(QStringLiteral("unknown database address: use sqlite:PATH or postgresql://..."));
    const auto zone = zone_from_id(d.settings.time_zone);
    if (!zone)
        return cannot_start(QStringLiteral("unknown time zone: ") + d.settings.time_zone);

    d.clock = d.settings.clock ? d.settings.clock : std::make_shared<SystemClock>();
    d.periods.emplace(*zone);
    d.storage = make_storage(*config);
    d.storage->write_patience = d.settings.write_patience;
    // The first instance in the process has number 0, so its setup connection is named
    // "zelmora-service-0-migrate"; the pool gets the prefix alone.
    const QString prefix = QStringLiteral("zelmora-service-%1-").arg(d.instance);
    const DatabaseSetup setup = prepare_database(*config, *d.storage, secret_path_for(*config, d.settings.secret_file),
                                                 d.settings.create ? CreatePolicy::allowed : CreatePolicy::first_start_only,
                                                 d.clock->now(), prefix + QStringLiteral("migrate"));
    if (!setup)
        return cannot_start(QStringLiteral("database: ") + setup.error().detail);
    // The hasher is made from what the setup returned, so it can't exist before the database is
    // ready.
    d.hasher.emplace(setup.value());
    if (const QString error = d.storage->pin(); !error.isEmpty())
        return cannot_start(QStringLiteral("database: ") + error);

    d.env = std::make_unique<RouteEnvironment>(
        RouteEnvironment{&WorkerPool::current_db, *d.clock, *d.periods, *d.hasher, d.settings.behind_proxy,
                         ChangeHub::for_database(d.settings.database), nullptr});
    d.pool = std::make_unique<WorkerPool>(worker_count(d.settings.threads, *d.storage), d.settings.queue_limit, *d.storage, prefix);
    // Requests waiting for a change: woken through the hub, given up on
    // through the front's timers (the front exists before any request).
    d.env->after = [&d](std::chrono::milliseconds delay, std::function<void()> callback) {
        // d.front is looked up when the callback runs, not when it is made; at this point it is
        // still null.
        return d.front->after(delay, std::move(callback));
    };
    d.parked = std::make_unique<ParkedRequests>(
        d.env->changes, d.env->after, [&d](std::function<void()> job) { return d.pool->try_post(std::move(job)); });

    HttpFrontSettings front;
    // Either file alone counts as a wish for TLS, so a forgotten key stops the start instead of
    // leaving the service on plain HTTP.
    if (!d.settings.tls_certificate.isEmpty() || !d.settings.tls_key.isEmpty()) {
        if (d.settings.tls_certificate.isEmpty() || d.settings.tls_key.isEmpty())
            return cannot_start(QStringLiteral("TLS needs both a certificate and a key"));
        d.tls = std::make_shared<TlsCredentials>(d.settings.tls_certificate, d.settings.tls_key);
        if (const zelmora::Status loaded = d.tls->reload(); !loaded) {
            // url() and reload_tls() take a set tls as the sign that the service speaks TLS, so a
            // failed load must clear it.
            d.tls.reset();
            return cannot_start(QStringLiteral("TLS: ") + loaded.error().detail);
        }
        // The credentials are asked for at each call, not copied once, which lets reload_tls()
        // renew them while the front keeps running.
        front.tls = [tls = d.tls] { return tls->current(); };
    }
    front.limits = d.settings.limits;
    // Behind a proxy the connections come from the proxy's address, so a cap per address would
    // count all clients as one.
    if (d.settings.behind_proxy)
        front.limits.max_connections_per_address = 0;
    front.io_threads = io_thread_count(d.settings.io_threads);
    front.handler = route_dispatcher(*d.env, *d.pool, d.parked.get(), d.settings.before_work);
    // Parked requests wait for a change that may not come; they are answered when the front stops.
    front.stopping = [&d] { d.parked->answer_all(); };
    front.refusal = &refusal_reply;
    if (d.settings.metrics_port >= 0)
        d.metrics = std::make_shared<ServiceMetrics>();
    if (d.settings.access_log || d.metrics) {
        // Method, path, status and address only: tokens travel in headers
        // and keys and passwords in bodies, none of which is written. The
        // metrics see the route's template, never the path with its id.
        front.access_log = [sink = d.settings.access_log, behind_proxy = d.settings.behind_proxy,
                            json = d.settings.access_log_format == AccessLogFormat::json,
                            metrics = d.metrics](const HttpRequest &request, int status) {
            if (sink)
                sink(json ? access_json(request, status, behind_proxy) : access_line(request, status, behind_proxy));
            if (metrics) {
                // A default time point means no arrival time was recorded; such a request is
                // reported as 0 seconds, not as the time since the clock's epoch.
                const bool timed = request.received != std::chrono::steady_clock::time_point{};
                const double seconds =
                    timed ? std::chrono::duration<double>(std::chrono::steady_clock::now() - request.received).count()
                          : 0.0;
                metrics->observe(route_template(match_route(request.method, request.path).route), status, seconds);
            }
        };
    }
    d.front = std::make_unique<HttpFront>(std::move(front));
    if (const auto refused = d.front->start(host, port)) {
        // Clearing the front also lifts the "already running" mark, so start() can be tried again,
        // perhaps on another port.
        d.front.reset();
        d.parked.reset();
        d.pool.reset();
        return cannot_start(QStringLiteral("cannot listen on %1:%2: %3")
                                  .arg(QString::fromStdString(host))
                                  .arg(port)
                                  .arg(QString::fromStdString(*refused)));
    }
    if (d.metrics) {
        // The gauges keep plain pointers, so the endpoint must be stopped before the front and the
        // parked requests are released.
        HttpFront *families = d.front.get();
        ParkedRequests *parked = d.parked.get();
        d.metrics_endpoint = std::make_unique<MetricsEndpoint>(d.metrics, [families, parked] {
            return ServiceGauges{families->open_connections(), parked->parked(), Db::errors_total(),
                                 Db::write_retries_total()};
        });
        // A metrics port that can't be opened fails the whole start, so the front, which is
        // already listening, is stopped before its workers.
        if (const auto refused = d.metrics_endpoint->start(d.settings.metrics_host, d.settings.metrics_port)) {
            d.metrics_endpoint.reset();
            d.front->stop();
            d.pool->shutdown();
            d.front.reset();
            d.pool.reset();
            return cannot_start(QStringLiteral("cannot listen for metrics on %1:%2: %3")
                                      .arg(QString::fromStdString(d.settings.metrics_host))
                                      .arg(d.settings.metrics_port)
                                      .arg(QString::fromStdString(*refused)));
        }
    }
    d.host = host;
    // Read back from the front, not copied from the argument: a socket opened on port 0 gets its
    // number from the system.
    d.port = d.front->port();
    return d.port;
}

zelmora::Status FamilyServer::reload_tls()
{
    if (!_impl->tls)
        return zelmora::fail(QStringLiteral("tls"), QStringLiteral("the service does not speak TLS"));
    return _impl->tls->reload();
}

int FamilyServer::metrics_port() const
{
    return _impl->metrics_endpoint ? _impl->metrics_endpoint->port() : 0;
}

int FamilyServer::port() const
{
    return _impl->front ? _impl->port : 0;
}

QString FamilyServer::url() const
{
    if (!_impl->front)
        return QString();
    // The host appears as it was passed to start(), without being resolved.
    return QStringLiteral("%1://%2:%3")
        .arg(_impl->tls ? QLatin1String("https") : QLatin1String("http"), QString::fromStdString(_impl->host))
        .arg(_impl->port);
}

bool FamilyServer::running() const
{
    return _impl->front && _impl->front->running();
}

void FamilyServer::stop()
{
    Impl &d = *_impl;
    if (!d.front)
        return;
    // The front answers what it has read, with the workers still running;
    // then the workers finish and close their connections.
    if (d.metrics_endpoint)
        d.metrics_endpoint->stop();
    // The front stops first because its last answers still need workers; shutting the pool down
    // earlier would leave them without any.
    d.front->stop();
    d.pool->shutdown();
    // Users are released before what they use: the endpoint points at the front and the parked
    // requests, the front's handler at the parked requests, pool and environment, and parked jobs
    // are posted to the pool.
    d.metrics_endpoint.reset();
    d.front.reset();
    d.parked.reset();
    d.pool.reset();
    d.env.reset();
    d.port = 0;
}

} // namespace service
