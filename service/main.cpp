// zelmora-family-service: wires the command line to the server and waits
// for SIGINT or SIGTERM to stop it gracefully. "backup", "check" and
// "restore" as the first word run a maintenance command instead.
#include "command_line.h"
#include "common/program_info.h"
#include "family_server.h"
#include "maintenance.h"
#include "readiness.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <sys/resource.h>

namespace {

QString data_directory()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return dir;
}

QString default_database()
{
    return QStringLiteral("sqlite:") + QDir(data_directory()).filePath(QStringLiteral("family.db"));
}

// Beside an SQLite file the library finds the secret itself; PostgreSQL
// has no file to sit beside, so its secret lives in the data directory.
QString default_secret_file(const QString &database)
{
    if (database.startsWith(QLatin1String("sqlite:")))
        return QString();
    return QDir(data_directory()).filePath(QStringLiteral("family.secret"));
}

// Every connection is a descriptor; the soft limit (often 1024) would cap
// the service far below what its I/O threads can hold.
void raise_descriptor_limit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char **argv)
{
    const QString help = service::usage_text() +
                         QStringLiteral("  --version            show the version name and code and exit\n") +
                         service::maintenance::usage_text();
    if (const auto answered = program_info::answer(argc, argv, "zelmora-family-service", help.toStdString()))
        return *answered;
    // Before the signals are blocked: Ctrl-C ends a long backup as usual.
    if (const auto maintained = service::maintenance::run_if_asked(argc, argv))
        return *maintained;
    // Signals are taken by sigwait below; every thread started from here on
    // inherits the block, so none of them is interrupted by a stop request.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    sigaddset(&stop_signals, SIGHUP); // reload the TLS certificate and key
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-family-service"));

    const auto parsed = service::parse_command_line(app.arguments());
    if (std::holds_alternative<service::CommandLineHelp>(parsed)) {
        std::fputs(qPrintable(help), stdout);
        return 0;
    }
    if (const auto *error = std::get_if<service::CommandLineError>(&parsed)) {
        std::fprintf(stderr, "%s\n%s", qPrintable(error->message), qPrintable(service::usage_text()));
        return 2;
    }
    const auto &options = std::get<service::CommandLine>(parsed);

    service::ServerSettings settings;
    settings.database = options.database.isEmpty() ? default_database() : options.database;
    settings.time_zone = options.time_zone;
    settings.threads = options.threads;
    settings.io_threads = options.io_threads;
    settings.queue_limit = options.queue_limit;
    settings.limits.max_connections = options.max_connections;
    settings.limits.max_connections_per_address = options.max_connections_per_address;
    settings.limits.head_timeout = std::chrono::seconds(options.head_timeout_seconds);
    settings.limits.body_timeout = std::chrono::seconds(options.body_timeout_seconds);
    settings.limits.idle_timeout = std::chrono::seconds(options.idle_timeout_seconds);
    settings.behind_proxy = options.behind_proxy;
    settings.secret_file = options.secret_file.isEmpty() ? default_secret_file(settings.database) : options.secret_file;
    settings.create = options.create;
    settings.access_log_format = options.json_log ? service::AccessLogFormat::json : service::AccessLogFormat::text;
    settings.metrics_host = options.metrics_host.toStdString();
    settings.metrics_port = options.metrics_host.isEmpty() ? -1 : options.metrics_port;
    settings.tls_certificate = options.tls_certificate;
    settings.tls_key = options.tls_key;
    raise_descriptor_limit();
    if (!options.quiet) {
        auto log_mutex = std::make_shared<std::mutex>();
        settings.access_log = [log_mutex](const QString &line) {
            std::lock_guard lock(*log_mutex);
            std::fprintf(stderr, "%s\n", qPrintable(line));
        };
    }

    service::FamilyServer server(settings);
    const service::StartResult started = server.start(options.host.toStdString(), options.port);
    if (!started) {
        std::fprintf(stderr, "zelmora-family-service: %s\n", qPrintable(started.error().detail));
        return 1;
    }
    std::fprintf(stderr, "zelmora-family-service: listening on %s\n", qPrintable(server.url()));
    if (server.metrics_port() > 0)
        std::fprintf(stderr, "zelmora-family-service: metrics on http://%s:%d/metrics\n",
                     options.metrics_host.toUtf8().constData(), server.metrics_port());
    service::readiness::ready(QStringLiteral("listening on ") + server.url());

    int received = 0;
    while (sigwait(&stop_signals, &received) == 0 && received == SIGHUP) {
        // An ACME client renewed the certificate: new connections get it.
        if (const zelmora::Status reloaded = server.reload_tls(); !reloaded)
            std::fprintf(stderr, "zelmora-family-service: keeping the old certificate: %s\n",
                         qPrintable(reloaded.error().detail));
        else
            std::fprintf(stderr, "zelmora-family-service: certificate and key read again\n");
    }
    std::fprintf(stderr, "zelmora-family-service: stopping\n");
    service::readiness::stopping();
    server.stop();
    return 0;
}
