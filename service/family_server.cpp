#include "family_server.h"

#include "changes.h"
#include "connection.h"
#include "database_setup.h"
#include "db.h"
#include "periods.h"
#include "routes.h"
#include "schema.h"
#include "secrets.h"
#include "storage.h"
#include "worker_pool.h"

#include <QDateTime>
#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <httplib.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace service {

namespace {

// Names of Qt Sql connections are process-wide; every server instance
// takes its own prefix so tests can run several side by side.
std::atomic<int> g_instances{0};

// httplib listens with a backlog of five, a value fixed when the library
// was built; a burst of phones connecting at once would then wait for SYN
// retries. Listening again on the bound socket raises the backlog.
class Http final : public httplib::Server {
public:
    void widen_backlog() { ::listen(svr_sock_, SOMAXCONN); }

private:
    // httplib's own connection loop, with every request read through a
    // BoundedStream: one request can take at most MAX_REQUEST_BYTES of the
    // connection, head and body together.
    bool process_and_close_socket(int sock) override
    {
        const BoundedStream::Timeouts timeouts{read_timeout_sec_, read_timeout_usec_, write_timeout_sec_,
                                               write_timeout_usec_};
        BoundedStream stream(sock, timeouts);
        bool answered = false;
        for (size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
            // An idle kept-alive connection waits this long for its next
            // request; a stop wakes it at once (end_idle_connections).
            pollfd entry{sock, POLLIN, 0};
            if (!stream.has_buffered() && ::poll(&entry, 1, static_cast<int>(keep_alive_timeout_sec_ * 1000)) <= 0)
                break;
            stream.begin_request(MAX_REQUEST_BYTES);
            bool closed = false;
            answered = process_request(stream, left == 1, closed, nullptr);
            if (take_end_of_connection() || stream.exhausted() || !answered || closed)
                break;
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return answered;
    }
};

int local_port(int fd)
{
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return -1;
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
    return -1;
}

// httplib keeps an idle kept-alive connection until its timeout, and a
// stop waits for it. The server's accepted sockets are the connected ones
// whose local port is its own; closing their reading side ends an idle one
// at once, while a request being answered still gets its reply.
void end_idle_connections(int port)
{
    DIR *dir = ::opendir("/proc/self/fd");
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const int fd = std::atoi(entry->d_name);
        struct stat info {};
        if (fd <= 2 || ::fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode) || local_port(fd) != port)
            continue;
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (::getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &length) == 0)
            ::shutdown(fd, SHUT_RD);
    }
    ::closedir(dir);
}

int worker_count(int asked)
{
    if (asked > 0)
        return asked;
    // A worker stays with its connection while the connection is kept
    // alive, so idle phones hold workers; twice the cores leaves room.
    const int cores = static_cast<int>(std::thread::hardware_concurrency());
    return std::max(16, 2 * cores);
}

} // namespace

struct FamilyServer::Impl {
    ServerSettings settings;
    std::shared_ptr<Clock> clock;
    std::unique_ptr<Storage> storage;
    std::optional<secrets::TokenHasher> hasher;
    std::optional<Periods> periods;
    std::unique_ptr<RouteEnvironment> env;
    std::unique_ptr<Http> http;
    std::thread listener;
    std::atomic<bool> listen_returned{false};
    std::string host;
    int port = 0;
    const int instance = g_instances.fetch_add(1);
};

FamilyServer::FamilyServer(ServerSettings settings) : _impl(std::make_unique<Impl>())
{
    _impl->settings = std::move(settings);
}

FamilyServer::FamilyServer(const QString &sqlite_path)
    : FamilyServer(ServerSettings{QStringLiteral("sqlite:") + sqlite_path, QString(), nullptr, 0, nullptr, false, QString(), false})
{
}

FamilyServer::~FamilyServer()
{
    stop();
}

StartResult FamilyServer::start(const std::string &host, int port)
{
    Impl &d = *_impl;
    if (d.http)
        return StartResult{0, QStringLiteral("already running")};
    if (!secrets::initialise())
        return StartResult{0, QStringLiteral("libsodium cannot start")};
    // httplib writes with plain send(): a phone that hangs up mid-reply
    // would otherwise end the whole process with SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    const auto config = parse_database(d.settings.database);
    if (!config)
        return StartResult{0, QStringLiteral("unknown database address: use sqlite:PATH or postgresql://...")};
    const auto zone = zone_from_id(d.settings.time_zone);
    if (!zone)
        return StartResult{0, QStringLiteral("unknown time zone: ") + d.settings.time_zone};

    d.clock = d.settings.clock ? d.settings.clock : std::make_shared<SystemClock>();
    d.periods.emplace(*zone);
    d.storage = make_storage(*config);
    const QString prefix = QStringLiteral("zelmora-service-%1-").arg(d.instance);
    const DatabaseSetup setup = prepare_database(*config, *d.storage, secret_path_for(*config, d.settings.secret_file),
                                                 d.settings.create ? CreatePolicy::allowed : CreatePolicy::first_start_only,
                                                 d.clock->now(), prefix + QStringLiteral("migrate"));
    if (!setup.error.isEmpty())
        return StartResult{0, QStringLiteral("database: ") + setup.error};
    d.hasher.emplace(setup.secret);
    if (const QString error = d.storage->pin(); !error.isEmpty())
        return StartResult{0, QStringLiteral("database: ") + error};

    d.env = std::make_unique<RouteEnvironment>(
        RouteEnvironment{&WorkerPool::current_db, *d.clock, *d.periods, *d.hasher, d.settings.behind_proxy,
                         ChangeHub::for_database(d.settings.database)});
    d.http = std::make_unique<Http>();
    const int threads = worker_count(d.settings.threads);
    // Half the request threads may wait for changes; the rest answer.
    d.env->max_waiting = threads / 2;
    const Storage &storage = *d.storage;
    d.http->new_task_queue = [threads, &storage, prefix] { return new WorkerPool(threads, storage, prefix); };
    d.http->set_keep_alive_max_count(100);
    // An idle kept-alive connection holds its worker this long; a phone
    // that comes back later opens a new one.
    d.http->set_keep_alive_timeout(2);
    // Headers and body leave in separate writes; without this Nagle holds
    // the body back for the peer's delayed ACK, some 40 ms a request.
    d.http->set_tcp_nodelay(true);
    install_routes(*d.http, *d.env);
    if (d.settings.access_log) {
        auto sink = d.settings.access_log;
        const bool behind_proxy = d.settings.behind_proxy;
        // Method, path, status and address only: tokens travel in headers
        // and keys and passwords in bodies, none of which is written.
        d.http->set_logger([sink, behind_proxy](const httplib::Request &request, const httplib::Response &response) {
            // One pass over the pattern: a "%20" in the path is never
            // taken for a place holder.
            sink(QStringLiteral("%1 %2 %3 %4 %5")
                     .arg(QDateTime::currentDateTimeUtc().toString(Qt::ISODate),
                          log_field(client_address(request, behind_proxy)), log_field(request.method),
                          log_field(request.path), QString::number(response.status)));
        });
    }

    int bound = 0;
    if (port == 0)
        bound = d.http->bind_to_any_port(host);
    else if (d.http->bind_to_port(host, port))
        bound = port;
    if (bound <= 0) {
        d.http.reset();
        return StartResult{0, QStringLiteral("cannot listen on %1:%2").arg(QString::fromStdString(host)).arg(port)};
    }

    d.http->widen_backlog();
    d.host = host;
    d.port = bound;
    d.listen_returned = false;
    d.listener = std::thread([&d] {
        d.http->listen_after_bind();
        d.listen_returned = true;
    });
    // stop() only reaches a server whose accept loop has begun.
    while (!d.http->is_running() && !d.listen_returned)
        std::this_thread::yield();
    return StartResult{bound, QString()};
}

int FamilyServer::port() const
{
    return _impl->http ? _impl->port : 0;
}

QString FamilyServer::url() const
{
    if (!_impl->http)
        return QString();
    return QStringLiteral("http://%1:%2").arg(QString::fromStdString(_impl->host)).arg(_impl->port);
}

bool FamilyServer::running() const
{
    return _impl->http && _impl->http->is_running();
}

void FamilyServer::stop()
{
    Impl &d = *_impl;
    if (!d.http)
        return;
    d.http->stop();
    end_idle_connections(d.port);
    if (d.listener.joinable())
        d.listener.join();
    d.http.reset();
    d.env.reset();
    d.port = 0;
}

} // namespace service
