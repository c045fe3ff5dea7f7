/*
 * Runs backup, check and restore of an SQLite database as one-shot commands. run_if_asked turns
 * argv into a word list, run finds the first word in a table, and the handler found there does the
 * rest: read_arguments sorts the words, sqlite_path picks the file, and the backup functions do
 * the work. Errors travel up as results until a handler prints them and turns them into an exit
 * code. The constant command table is the only state that outlasts a call.
 */
#include "maintenance.h"

#include "backup.h"
#include "common/result.h"
#include "storage.h"

#include <cstdio>
#include <map>

namespace service::maintenance {

namespace {

// main returns these as the exit code of the process, so a script can tell a wrong command line
// (2) from work that failed (1).
constexpr int DONE = 0;
constexpr int FAILED = 1;
constexpr int USAGE = 2;

// Adds the usage text because the words themselves were wrong; failed() leaves it out, since there
// the command was understood. Returning the code lets a handler report and leave in one statement.
int usage_error(const QString &message)
{
    std::fprintf(stderr, "zelmora-family-service: %s\n%s", qPrintable(message), qPrintable(usage_text()));
    return USAGE;
}

int failed(const QString &message)
{
    std::fprintf(stderr, "zelmora-family-service: %s\n", qPrintable(message));
    return FAILED;
}

// "--name VALUE" pairs after the command word, and at most one plain word.
struct Arguments {
    // Keyed by the name without its dashes. An option given twice keeps the later value.
    std::map<QString, QString> values;
    // Empty stands for "no plain word", which is how the handlers test for it.
    QString plain;
};

zelmora::Error misuse(const QString &why)
{
    return zelmora::fail(QStringLiteral("usage"), why);
}

zelmora::Result<Arguments> read_arguments(const QStringList &arguments, const QStringList &names)
{
    Arguments out;
    for (int i = 1; i < arguments.size(); ++i) {
        QString option = arguments.at(i);
        if (option == QLatin1String("--db"))
            option = QStringLiteral("--database");
        if (!option.startsWith(QLatin1String("--"))) {
            if (!out.plain.isEmpty())
                return misuse(QStringLiteral("unexpected argument: ") + option);
            out.plain = option;
            continue;
        }
        const QString name = option.mid(2);
        // Each handler passes its own names, so --to is known to backup and refused by check.
        if (!names.contains(name))
            return misuse(QStringLiteral("unknown option: ") + option);
        // The size is tested first, because at() must not be called past the end of the list.
        if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty())
            return misuse(option + QStringLiteral(" needs a value"));
        // The increment steps over the value; without it the next round would read the value as a
        // plain word or an option.
        out.values[name] = arguments.at(++i);
    }
    return out;
}

// The SQLite file a --database value names: "sqlite:PATH" or a plain path.
// PostgreSQL has its own tools for this.
zelmora::Result<QString> sqlite_path(const QString &database)
{
    const auto refuse = [](const QString &why) { return zelmora::fail(QStringLiteral("database"), why); };
    if (const auto config = parse_database(database)) {
        if (config->kind == BackendKind::sqlite)
            return config->target;
        return refuse(QStringLiteral("%1 is a PostgreSQL database: back it up with pg_dump and restore it with "
                                     "pg_restore (see service/README.md)")
                          .arg(database));
    }
    if (database.contains(QLatin1String("://")) || database.startsWith(QLatin1String("postgres")))
        return refuse(QStringLiteral("not an SQLite database: ") + database);
    return database;
}

// Notes and problems are printed in either case, but the schema version and the counts only for a
// report that is ok.
void print_report(const backup::Report &report)
{
    for (const QString &note : report.notes)
        std::printf("note: %s\n", qPrintable(note));
    for (const QString &problem : report.problems)
        std::printf("problem: %s\n", qPrintable(problem));
    if (!report.ok()) {
        std::printf("check: %lld problem(s)\n", static_cast<long long>(report.problems.size()));
        return;
    }
    // A database without a ledger to compare can still be ok; the last field tells the two cases
    // apart.
    std::printf("check: ok (schema %d, %lld families, %lld children, %s)\n", report.schema_version,
                static_cast<long long>(report.families), static_cast<long long>(report.children),
                report.ledger_checked ? "ledger sums match" : "no ledger to compare");
}

// Succeeds only when both the copy and the check of the copy succeed. When the check finds a
// problem the exit code is 1, and nothing here removes the file.
int run_backup(const QStringList &arguments)
{
    const auto read = read_arguments(arguments, {QStringLiteral("database"), QStringLiteral("to")});
    if (!read)
        return usage_error(read.error().detail);
    if (!read->values.count(QStringLiteral("database")) || !read->values.count(QStringLiteral("to")) ||
        !read->plain.isEmpty())
        return usage_error(QStringLiteral("backup needs --database URL --to FILE"));
    const auto path = sqlite_path(read->values.at(QStringLiteral("database")));
    if (!path)
        return failed(path.error().detail);
    const QString to = read->values.at(QStringLiteral("to"));
    const backup::Summary copied = backup::copy(path.value(), to);
    if (!copied.ok())
        return failed(copied.error().detail);
    std::printf("%s\n", qPrintable(copied.value()));
    // A backup nobody checked is a hope; the copy is read back at once.
    const backup::Report report = backup::verify(to);
    print_report(report);
    return report.ok() ? DONE : FAILED;
}

int run_check(const QStringList &arguments)
{
    const auto read = read_arguments(arguments, {QStringLiteral("database")});
    if (!read)
        return usage_error(read.error().detail);
    const bool named = read->values.count(QStringLiteral("database")) > 0;
    // Equal means both or neither: "check --database a.db b.db" compares true with true and
    // "check" alone false with false, and both are refused. "check b.db" compares false with true
    // and goes on.
    if (named == !read->plain.isEmpty())
        return usage_error(QStringLiteral("check needs one database: --database URL or a backup FILE"));
    // The plain word takes the same path as the option, so sqlite:PATH works there too and a
    // PostgreSQL URL is refused.
    const auto path = sqlite_path(named ? read->values.at(QStringLiteral("database")) : read->plain);
    if (!path)
        return failed(path.error().detail);
    const backup::Report report = backup::verify(path.value());
    print_report(report);
    return report.ok() ? DONE : FAILED;
}

int run_restore(const QStringList &arguments)
{
    const auto read = read_arguments(arguments, {QStringLiteral("database"), QStringLiteral("from")});
    if (!read)
        return usage_error(read.error().detail);
    if (!read->values.count(QStringLiteral("database")) || !read->values.count(QStringLiteral("from")) ||
        !read->plain.isEmpty())
        return usage_error(QStringLiteral("restore needs --from FILE --database URL"));
    const auto path = sqlite_path(read->values.at(QStringLiteral("database")));
    if (!path)
        return failed(path.error().detail);
    // Only the target went through sqlite_path; --from is handed over as typed. A refusal by
    // backup::restore comes back as its error and ends in exit code 1.
    const backup::Summary restored = backup::restore(read->values.at(QStringLiteral("from")), path.value());
    if (!restored.ok())
        return failed(restored.error().detail);
    std::printf("%s\n", qPrintable(restored.value()));
    return DONE;
}

using Command = int (*)(const QStringList &);

// Shared by is_command and run, so a word the one accepts is found by the other. A new command
// needs a row here and its lines in usage_text.
const std::map<QString, Command> &commands()
{
    static const std::map<QString, Command> table{
        {QStringLiteral("backup"), &run_backup},
        {QStringLiteral("check"), &run_check},
        {QStringLiteral("restore"), &run_restore},
    };
    return table;
}

} // namespace

bool is_command(const QString &word)
{
    return commands().count(word) > 0;
}

int run(const QStringList &arguments)
{
    // value(0) gives an empty string for an empty list, so a call without words ends as an unknown
    // command and not in an out-of-range access.
    const auto it = commands().find(arguments.value(0));
    if (it == commands().end())
        return usage_error(QStringLiteral("unknown command: ") + arguments.value(0));
    return it->second(arguments);
}

std::optional<int> run_if_asked(int argc, char **argv)
{
    // Only the first argument counts: "--quiet backup" is left to the server's own parser.
    if (argc < 2 || !is_command(QString::fromLocal8Bit(argv[1])))
        return std::nullopt;
    QStringList arguments;
    // Skips the program name, so the command word becomes item 0 as run and read_arguments expect.
    // main calls this before it creates QCoreApplication, hence the conversion by hand.
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return run(arguments);
}

// The leading blank line sets this block apart from the message in usage_error and from the server
// options in main's help.
QString usage_text()
{
    return QStringLiteral(
        "\n"
        "Maintenance of an SQLite database (PostgreSQL: pg_dump and pg_restore):\n"
        "  zelmora-family-service backup --database URL --to FILE\n"
        "                       copy the database, while the service runs, into FILE\n"
        "                       (replaced only once the copy is complete), then check it\n"
        "  zelmora-family-service check (--database URL | FILE)\n"
        "                       integrity, schema version and ledger sums of a database\n"
        "                       or a backup; exit code 1 when it finds a problem\n"
        "  zelmora-family-service restore --from FILE --database URL\n"
        "                       replace the database with a checked backup; refused while\n"
        "                       the service (or anything else) has the database open\n");
}

} // namespace service::maintenance
