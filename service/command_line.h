#pragma once

#include "http_front.h"

#include <QString>
#include <QStringList>
#include <variant>

namespace service {

struct CommandLine {
    QString host = QStringLiteral("127.0.0.1");
    int port = 8787;
    QString database; // empty: SQLite in the user's data directory
    QString time_zone;
    int threads = 0;
    int io_threads = 0;
    int queue_limit = 4096;
    int max_connections = HttpLimits{}.max_connections;
    int max_connections_per_address = HttpLimits{}.max_connections_per_address;
    int head_timeout_seconds = 10;
    int body_timeout_seconds = 30;
    int idle_timeout_seconds = 30;
    bool quiet = false;
    bool behind_proxy = false;
    QString secret_file; // empty: beside an SQLite file, or in the data directory
    bool create = false;
    bool json_log = false; // --log-format json
    QString metrics_host;  // --metrics-listen HOST:PORT; empty: none
    int metrics_port = -1;
    QString tls_certificate; // --tls-cert FILE
    QString tls_key;         // --tls-key FILE
};

struct CommandLineHelp {};

struct CommandLineError {
    QString message;
};

// --listen HOST:PORT, --database/--db URL, --timezone ID, --threads N,
// --io-threads N, --queue-limit N, --max-connections N,
// --max-connections-per-address N, --head-timeout S, --body-timeout S,
// --idle-timeout S, --behind-proxy, --secret-file PATH, --create,
// --log-format text|json, --metrics-listen HOST:PORT, --tls-cert FILE,
// --tls-key FILE, --quiet (no access log), --help.
std::variant<CommandLine, CommandLineHelp, CommandLineError> parse_command_line(const QStringList &arguments);

QString usage_text();

} // namespace service
