#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace service::maintenance {

// True when `word` names a maintenance command: "backup", "check" or "restore".
bool is_command(const QString &word);

// Runs one maintenance command; `arguments` start with the command word.
// Reports go to standard output, failures to standard error. The exit code:
// 0 done, 1 failed (or the check found problems), 2 a wrong command line.
int run(const QStringList &arguments);

// Runs the command when the program's first argument names one; nullopt
// for any other command line.
std::optional<int> run_if_asked(int argc, char **argv);

QString usage_text();

} // namespace service::maintenance
