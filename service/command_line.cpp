#include "command_line.h"

namespace service {

namespace {

bool parse_listen(const QString &text, CommandLine &out)
{
    const int colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0)
        return false;
    QString host = text.left(colon);
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    bool ok = false;
    const int port = text.mid(colon + 1).toInt(&ok);
    if (!ok || port < 0 || port > 65535 || host.isEmpty())
        return false;
    out.host = host;
    out.port = port;
    return true;
}

} // namespace

QString usage_text()
{
    return QStringLiteral(
        "usage: zelmora-family-service [--listen HOST:PORT] [--database URL] [--timezone ZONE]\n"
        "                              [--threads N] [--behind-proxy] [--secret-file PATH]\n"
        "                              [--create] [--quiet]\n"
        "  --listen HOST:PORT   address to answer on (default 127.0.0.1:8787)\n"
        "  --database URL       sqlite:/path/family.db (default: family.db in the user's data\n"
        "                       directory), postgres:CONNINFO or postgresql://user@host/db;\n"
        "                       --db is the same option\n"
        "  --timezone ZONE      IANA zone where days, weeks and months begin (default: local)\n"
        "  --threads N          request threads (default: two per core, at least 16)\n"
        "  --behind-proxy       a reverse proxy forwards every request: tell clients apart\n"
        "                       by the last X-Forwarded-For entry\n"
        "  --secret-file PATH   the server's secret, which keys stored token hashes (default:\n"
        "                       DATABASE.secret beside an SQLite file; for PostgreSQL\n"
        "                       family.secret in the user's data directory)\n"
        "  --create             make a new, empty SQLite database even though its secret\n"
        "                       file shows that one existed\n"
        "  --quiet              no access log\n");
}

std::variant<CommandLine, CommandLineHelp, CommandLineError> parse_command_line(const QStringList &arguments)
{
    CommandLine out;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString &option = arguments.at(i);
        auto value = [&](QString &into) {
            if (i + 1 >= arguments.size())
                return false;
            into = arguments.at(++i);
            return true;
        };
        QString text;
        if (option == QLatin1String("--help") || option == QLatin1String("-h"))
            return CommandLineHelp{};
        if (option == QLatin1String("--quiet")) {
            out.quiet = true;
        } else if (option == QLatin1String("--behind-proxy")) {
            out.behind_proxy = true;
        } else if (option == QLatin1String("--create")) {
            out.create = true;
        } else if (option == QLatin1String("--secret-file")) {
            if (!value(out.secret_file) || out.secret_file.isEmpty())
                return CommandLineError{QStringLiteral("--secret-file needs a path")};
        } else if (option == QLatin1String("--listen")) {
            if (!value(text) || !parse_listen(text, out))
                return CommandLineError{QStringLiteral("--listen needs HOST:PORT")};
        } else if (option == QLatin1String("--database") || option == QLatin1String("--db")) {
            if (!value(out.database) || out.database.isEmpty())
                return CommandLineError{option + QStringLiteral(" needs a database address")};
        } else if (option == QLatin1String("--timezone")) {
            if (!value(out.time_zone) || out.time_zone.isEmpty())
                return CommandLineError{QStringLiteral("--timezone needs a zone such as Europe/Berlin")};
        } else if (option == QLatin1String("--threads")) {
            bool ok = false;
            if (value(text))
                out.threads = text.toInt(&ok);
            if (!ok || out.threads < 1 || out.threads > 512)
                return CommandLineError{QStringLiteral("--threads needs a number from 1 to 512")};
        } else {
            return CommandLineError{QStringLiteral("unknown option: ") + option};
        }
    }
    return out;
}

} // namespace service
