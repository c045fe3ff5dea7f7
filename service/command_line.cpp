/*
 * Turns the argument list into one of three results: filled settings, a request for help, or an
 * error with its message. Arguments are read once from left to right into a struct that starts
 * with the defaults, so a repeated option overwrites its earlier value and the first bad one ends
 * the parse. Options that take a number are looked up in a table holding their field and range;
 * the others have a branch of their own.
 */
#include "command_line.h"

namespace service {

namespace {

// Writes the outputs only once both parts have passed, so a refused address leaves the caller's
// host and port as they were.
bool parse_address(const QString &text, QString &host_out, int &port_out)
{
    // The last colon separates the port, because an IPv6 host has colons of its own: "[::1]:8787"
    // splits into "[::1]" and "8787".
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    // Covers a text without a colon (-1) and one with nothing before it (0), such as ":8787".
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    // An empty port, as in "localhost:", fails in toInt. The host is tested again because "[]:80"
    // passes the colon check and becomes empty only when its brackets are removed. Port 0 is
    // accepted.
    if (!ok || port < 0 || port > 65535 || host.isEmpty())
        return false;
    host_out = host;
    port_out = port;
    return true;
}

bool parse_listen(const QString &text, CommandLine &out)
{
    return parse_address(text, out.host, out.port);
}

// One row ties an option's name to the member it sets. The pointer to member lets a single branch
// of the parser check and store any of them; both bounds are inclusive.
struct NumberOption {
    const char *name;
    int CommandLine::*field;
    int low;
    int high;
};

// CommandLine starts threads and io_threads at 0, which lies below their lowest value here, so
// after a successful parse a 0 there means the option was not given. For
// --max-connections-per-address 0 is a value the user may enter.
constexpr NumberOption NUMBER_OPTIONS[] = {
    {"--threads", &CommandLine::threads, 1, 512},
    {"--io-threads", &CommandLine::io_threads, 1, 64},
    {"--queue-limit", &CommandLine::queue_limit, 1, 1'000'000},
    {"--max-connections", &CommandLine::max_connections, 1, 10'000'000},
    {"--max-connections-per-address", &CommandLine::max_connections_per_address, 0, 10'000'000},
    {"--head-timeout", &CommandLine::head_timeout_seconds, 1, 3600},
    {"--body-timeout", &CommandLine::body_timeout_seconds, 1, 3600},
    {"--idle-timeout", &CommandLine::idle_timeout_seconds, 1, 86400},
};

// The result points into the constant table, so it stays valid. Null means the name has no row,
// which sends the parser on to its unknown-option error.
const NumberOption *number_option(const QString &option)
{
    for (const NumberOption &number : NUMBER_OPTIONS) {
        if (option == QLatin1String(number.name))
            return &number;
    }
    return nullptr;
}

} // namespace

// The defaults are spelled out as plain text. Nothing ties them to CommandLine or HttpLimits, or
// the option list to the parser, so a change there has to be repeated here.
QString usage_text()
{
    return QStringLiteral(
        "usage: zelmora-family-service [--listen HOST:PORT] [--database URL] [--timezone ZONE]\n"
        "                              [--threads N] [--io-threads N] [--queue-limit N]\n"
        "                              [--max-connections N] [--max-connections-per-address N]\n"
        "                              [--head-timeout S] [--body-timeout S] [--idle-timeout S]\n"
        "                              [--behind-proxy] [--secret-file PATH]\n"
        "                              [--create] [--log-format text|json] [--quiet]\n"
        "                              [--metrics-listen HOST:PORT] [--tls-cert FILE --tls-key FILE]\n"
        "  --listen HOST:PORT   address to answer on (default 127.0.0.1:8787)\n"
        "  --database URL       sqlite:/path/family.db (default: family.db in the user's data\n"
        "                       directory), postgres:CONNINFO or postgresql://user@host/db;\n"
        "                       --db is the same option\n"
        "  --timezone ZONE      IANA zone where days, weeks and months begin (default: local)\n"
        "  --threads N          database threads, one connection each (default: SQLite\n"
        "                       two more than the cores the service may use, PostgreSQL\n"
        "                       four per core)\n"
        "  --io-threads N       threads holding the connections (default 2; 1 on one core)\n"
        "  --queue-limit N      requests that may wait for a database thread; past it\n"
        "                       503 with Retry-After (default 4096)\n"
        "  --max-connections N  open connections in all (default 16384)\n"
        "  --max-connections-per-address N\n"
        "                       open connections per client address, an IPv6 client by its\n"
        "                       /64 (default 256; 0: no cap; off with --behind-proxy)\n"
        "  --head-timeout S     seconds from a request's first byte to the end of its head\n"
        "                       (default 10)\n"
        "  --body-timeout S     seconds for a request body (default 30)\n"
        "  --idle-timeout S     seconds a kept-alive connection waits for its next request\n"
        "                       (default 30)\n"
        "  --behind-proxy       a reverse proxy forwards every request and appends the\n"
        "                       client's address to X-Forwarded-For: tell clients apart by\n"
        "                       its last entry\n"
        "  --secret-file PATH   the server's secret, which keys stored token hashes (default:\n"
        "                       DATABASE.secret beside an SQLite file; for PostgreSQL\n"
        "                       family.secret in the user's data directory)\n"
        "  --create             make a new, empty SQLite database even though its secret\n"
        "                       file shows that one existed\n"
        "  --log-format F       access log lines as text (default) or as one JSON object\n"
        "                       each (time, client, method, path, status)\n"
        "  --quiet              no access log\n"
        "  --metrics-listen HOST:PORT\n"
        "                       serve Prometheus metrics on GET /metrics there (keep it on\n"
        "                       loopback or an internal network)\n"
        "  --tls-cert FILE, --tls-key FILE\n"
        "                       answer HTTPS (TLS 1.2 or newer) with this PEM certificate\n"
        "                       chain and key; SIGHUP reads both again\n");
}

std::variant<CommandLine, CommandLineHelp, CommandLineError> parse_command_line(const QStringList &arguments)
{
    CommandLine out;
    // Starts at 1 because the first argument is the program's own name.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &option = arguments.at(i);
        // Takes the argument after the option and moves i past it, so the loop does not read the
        // value as an option. At the end of the list it returns false and leaves both i and the
        // target unchanged.
        auto value = [&](QString &into) {
            if (i + 1 >= arguments.size())
                return false;
            into = arguments.at(++i);
            return true;
        };
        QString text;
        // Help ends the parse at once: whatever follows it is not checked, but a bad option before
        // it is still reported as an error.
        if (option == QLatin1String("--help") || option == QLatin1String("-h"))
            return CommandLineHelp{};
        if (option == QLatin1String("--quiet")) {
            out.quiet = true;
        } else if (option == QLatin1String("--behind-proxy")) {
            out.behind_proxy = true;
        } else if (option == QLatin1String("--create")) {
            out.create = true;
        } else if (option == QLatin1String("--tls-cert")) {
            // An empty value is refused because an empty string in CommandLine stands for an
            // option that was not given. The value may already be in the struct by then, but the
            // error return drops the struct.
            if (!value(out.tls_certificate) || out.tls_certificate.isEmpty())
                return CommandLineError{QStringLiteral("--tls-cert needs a PEM certificate file")};
        } else if (option == QLatin1String("--tls-key")) {
            if (!value(out.tls_key) || out.tls_key.isEmpty())
                return CommandLineError{QStringLiteral("--tls-key needs a PEM key file")};
        } else if (option == QLatin1String("--metrics-listen")) {
            if (!value(text) || !parse_address(text, out.metrics_host, out.metrics_port))
                return CommandLineError{QStringLiteral("--metrics-listen needs HOST:PORT")};
        } else if (option == QLatin1String("--log-format")) {
            if (!value(text) || (text != QLatin1String("text") && text != QLatin1String("json")))
                return CommandLineError{QStringLiteral("--log-format needs text or json")};
            // Assigned either way, so a later "--log-format text" undoes an earlier "json".
            out.json_log = text == QLatin1String("json");
        } else if (option == QLatin1String("--secret-file")) {
            if (!value(out.secret_file) || out.secret_file.isEmpty())
                return CommandLineError{QStringLiteral("--secret-file needs a path")};
        } else if (option == QLatin1String("--listen")) {
            if (!value(text) || !parse_listen(text, out))
                return CommandLineError{QStringLiteral("--listen needs HOST:PORT")};
        } else if (option == QLatin1String("--database") || option == QLatin1String("--db")) {
            // Both spellings set the same field, and the message names the one the user typed.
            if (!value(out.database) || out.database.isEmpty())
                return CommandLineError{option + QStringLiteral(" needs a database address")};
        } else if (option == QLatin1String("--timezone")) {
            if (!value(out.time_zone) || out.time_zone.isEmpty())
                return CommandLineError{QStringLiteral("--timezone needs a zone such as Europe/Berlin")};
        } else if (const NumberOption *number = number_option(option)) {
            // Stays false when the value is missing, so a missing value, a text that is no int and
            // a number out of range all meet the same check. For example, "--threads 513" answers
            // "--threads needs a number from 1 to 512".
            bool ok = false;
            int parsed = 0;
            if (value(text))
                parsed = text.toInt(&ok);
            if (!ok || parsed < number->low || parsed > number->high)
                return CommandLineError{
                    QStringLiteral("%1 needs a number from %2 to %3").arg(option).arg(number->low).arg(number->high)};
            out.*(number->field) = parsed;
        } else {
            // Names are compared whole, so a stray word or a form such as "--threads=4" ends here
            // as well.
            return CommandLineError{QStringLiteral("unknown option: ") + option};
        }
    }
    return out;
}

} // namespace service
