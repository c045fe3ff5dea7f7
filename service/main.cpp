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

namespace {

QString default_database()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(dir);
    return QStringLiteral("sqlite:") + QDir(dir).filePath(QStringLiteral("family.db"));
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
    settings.behind_proxy = options.behind_proxy;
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
        std::fprintf(stderr, "zelmora-family-service: %s\n", qPrintable(started.error));
        return 1;
    }
    std::fprintf(stderr, "zelmora-family-service: listening on %s\n", qPrintable(server.url()));
    service::readiness::ready(QStringLiteral("listening on ") + server.url());

    int received = 0;
    sigwait(&stop_signals, &received);
    std::fprintf(stderr, "zelmora-family-service: stopping\n");
    service::readiness::stopping();
    server.stop();
    return 0;
}
