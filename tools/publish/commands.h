#pragma once

#include <QStringList>

// The subcommands of zelmora-publish. Each takes the arguments after its
// name, prints what it did, and returns the process exit code: 0 done,
// 1 refused or failed, 2 wrong usage.
namespace commands {

int keygen(const QStringList &args);
int pack(const QStringList &args);
int release(const QStringList &args);
int rollout(const QStringList &args);
int keylist(const QStringList &args);
int verify(const QStringList &args);
int serve(const QStringList &args);

int usage();

} // namespace commands
