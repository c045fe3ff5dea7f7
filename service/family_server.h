#pragma once

#include "clock.h"
#include "common/result.h"
#include "http_front.h"

#include <QString>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace service {

// How each line of the access log is written: "TIME CLIENT METHOD PATH
// STATUS", or one JSON object with the same fields for log tools.
enum class AccessLogFormat { text, json };

struct ServerSettings {
    // "sqlite:/path/family.db", "postgres:<libpq conninfo>" or "postgresql://...".
    QString database;
    // IANA time-zone id that decides where days, weeks and months begin;
    // empty means the machine's own zone.
    QString time_zone;
    // Null means the system clock.
    std::shared_ptr<Clock> clock;
    // Worker threads doing the requests' database work, each with its own
    // connection; 0 sizes them to the database (Storage::worker_threads).
    int threads = 0;
    // I/O threads holding the connections; 0 picks two (one on one core).
    int io_threads = 0;
    // Requests that may wait for a free worker; past it 503 + Retry-After.
    // A waiting request costs little, and with few workers sized to the
    // database a burst of phones (a thousand at once) must wait, not be
    // refused: at a few thousand answers a second this is about a second.
    int queue_limit = 4096;
    // Deadlines, sizes and connection caps of the HTTP front.
    HttpLimits limits;
    // Receives one line per request (no tokens, passwords or keys); null: no log.
    std::function<void(const QString &line)> access_log;
    AccessLogFormat access_log_format = AccessLogFormat::text;
    // Where Prometheus reads the metrics (GET /metrics); a negative port:
    // no metrics listener. Port 0 picks a free one.
    std::string metrics_host = "127.0.0.1";
    int metrics_port = -1;
    // Both set: the service speaks TLS (1.2 or newer) with this PEM
    // certificate chain and key, without a proxy in front. Both empty: HTTP.
    QString tls_certificate;
    QString tls_key;
    // Set when a reverse proxy forwards every request: clients are then
    // told apart by the X-Forwarded-For entry the proxy appends, and the
    // per-address connection cap (which would count the proxy) is off.
    bool behind_proxy = false;
    // How long a write may wait for the database before it is refused with
    // 503 (tests on a loaded machine give it longer).
    std::chrono::milliseconds write_patience{2000};
    // The server's secret (keys the stored token hashes); empty: beside an
    // SQLite file as "<database>.secret". PostgreSQL needs one named.
    QString secret_file;
    // Allows making a new, empty SQLite file where one has existed (its
    // secret file is there). Without it a missing database stops the start.
    bool create = false;
    // Tests only: runs on a worker before each request's work, to hold
    // workers busy. Null in the service.
    std::function<void()> before_work;
};

// The bound port, or why the service did not start.
using StartResult = zelmora::Result<int>;

// The family service in-process: an HTTP server on its own threads over one
// database (I/O threads for the connections, workers for the database). Used by the service executable and by tests that need a real
// service on loopback.
class FamilyServer {
public:
    explicit FamilyServer(ServerSettings settings);
    // Shorthand for an SQLite file with the system clock and no access log.
    explicit FamilyServer(const QString &sqlite_path);
    ~FamilyServer();

    FamilyServer(const FamilyServer &) = delete;
    FamilyServer &operator=(const FamilyServer &) = delete;

    // Opens the database (creating or migrating its schema), binds and starts
    // answering. Port 0 picks a free port; the result carries the bound one.
    [[nodiscard]] StartResult start(const std::string &host = "127.0.0.1", int port = 0);
    // The bound port, 0 while stopped.
    int port() const;
    // The metrics listener's port, 0 when there is none.
    int metrics_port() const;
    // "http://host:port" ("https://" with TLS) while running.
    QString url() const;
    // Reads the TLS certificate and key again (SIGHUP): new connections get
    // the new pair. On failure the old pair stays.
    zelmora::Status reload_tls();
    bool running() const;
    // Stops accepting, finishes the requests in flight and closes the
    // database. Safe to call twice; the destructor calls it.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

} // namespace service
