// zelmora-publish: the publisher's side of pack updates. main only picks
// the subcommand; each lives in commands.cpp over its own small class.
#include "commands.h"
#include "common/program_help.h"
#include "common/program_info.h"

#include <QCoreApplication>

#include <map>

int main(int argc, char **argv)
{
    // A value here means the request is already answered and serves as the exit code; this happens
    // before a QCoreApplication is made.
    if (const auto answered = program_info::answer(argc, argv, "zelmora-publish", program_help::PUBLISH))
        return *answered;
    QCoreApplication app(argc, argv);
    // Drops the program name; takeFirst() then removes the subcommand, so "zelmora-publish pack a
    // b" calls pack with "a" and "b" only.
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.isEmpty())
        return commands::usage();
    const QString command = args.takeFirst();
    static const std::map<QString, int (*)(const QStringList &)> table{
        {QStringLiteral("keygen"), &commands::keygen},   {QStringLiteral("pack"), &commands::pack},
        {QStringLiteral("release"), &commands::release}, {QStringLiteral("rollout"), &commands::rollout},
        {QStringLiteral("verify"), &commands::verify},   {QStringLiteral("serve"), &commands::serve},
        {QStringLiteral("keylist"), &commands::keylist},
    };
    // Names must match exactly, including case; an unknown one ends in usage().
    const auto it = table.find(command);
    return it == table.end() ? commands::usage() : it->second(args);
}
