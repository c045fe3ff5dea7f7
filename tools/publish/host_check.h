#pragma once

#include "host_tree.h"
#include "platform/result.h"

#include <QString>
#include <QStringList>

// Checks a channel of a host tree the way a client does: the manifest and
// its signature under the given public keys, every field rule, and the
// announced pack's size and SHA-256 against the file in the tree.
struct HostCheckReport {
    qint64 revision = 0;
    qint64 rollout = 100;
    QString engine;
    bool has_pack = false;
    QStringList notes; // facts worth telling (compatibility with this build, ...)
};

platform::Result<HostCheckReport> check_host(const HostTree &tree, const QString &channel, const QString &keys_dir);
