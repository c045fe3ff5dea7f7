#pragma once

#include "common/result.h"
#include "host_tree.h"

#include <QString>
#include <QStringList>

// Checks a channel of a host tree the way a client does: the key list
// (signed by one of the given compiled-in keys, not revoking its signer),
// the manifest and its signature under the keys that list leaves usable,
// every field rule, freshness at the current time (expiry, issue time not
// ahead), and the announced pack's size, SHA-256 and structure.
struct HostCheckReport {
    qint64 revision = 0;
    qint64 rollout = 100;
    QString engine;
    QString expires_at;        // empty when the manifest names no expiry
    qint64 key_list_sequence = 0; // 0: the host has no key list
    bool has_pack = false;
    QStringList notes; // facts worth telling (compatibility with this build, ...)
};

zelmora::Result<HostCheckReport> check_host(const HostTree &tree, const QString &channel, const QString &keys_dir);
