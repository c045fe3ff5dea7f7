#pragma once

#include <QString>
#include <QStringList>

namespace service::maintenance {

// True when `word` names a maintenance command: "backup", "check" or "restore".
bool is_command(const QString &word);

// Runs one maintenance command; `arguments` start with the command word.
// Reports go to standard output, failures to standard error. The exit code:
// 0 done, 1 failed (or the check found problems), 2 a wrong command line.
int run(const QStringList &arguments);

QString usage_text();

} // namespace service::maintenance
