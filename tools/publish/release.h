#pragma once

#include "common/result.h"
#include "common/update_limits.h"
#include "host_tree.h"
#include "updates/update_records.h"

#include <QString>
#include <optional>

class SigningKey;

// One publication on a channel: the pack (or none, which sends clients back
// to their installed version), the compatibility range, the rollout and the
// notes, signed and laid into the host tree.
struct ReleaseRequest {
    QString channel;
    qint64 revision = 0;
    QString pack_file;  // empty: a manifest without a pack
    QString pack_id;    // empty: "r<revision>"
    bool contains_code = true;
    QString engine;
    qint64 min_version = 0;
    qint64 max_version = 0;
    qint64 rollout = 100;
    QString notes_file; // empty: no notes
    qint64 apk_version_code = 0; // 0: no installer offer
    QString apk_version_name;
    QString apk_file;
    QString key_file;
    QString issued_at;  // empty: now
    qint64 expires_in_days = update_limits::DEFAULT_EXPIRY_DAYS;
    bool force = false; // allows a revision jump above MAX_REVISION_JUMP
};

struct ReleaseReport {
    qint64 revision = 0;
    qint64 rollout = 100;
    QString expires_at;
    QString manifest_path;
    QString pack_url;   // empty without a pack
    QString pack_sha256;
};

class Publisher {
public:
    explicit Publisher(HostTree tree) : _tree(std::move(tree)) {}

    // Refuses a revision not above the channel's current one (or more than
    // MAX_REVISION_JUMP above it without `force`), an issue time earlier
    // than the current manifest's, a pack that fails the structural check
    // and a signing key the host's key list revokes; checks the signed
    // result with the client's own manifest test and freshness rule before
    // anything becomes visible. The manifest expires `expires_in_days`
    // after its issue time.
    zelmora::Result<ReleaseReport> release(const ReleaseRequest &request) const;

    // Re-signs the channel's current manifest with another rollout share
    // (or the same one, to refresh its issue time and expiry), keeping its
    // revision: devices that were outside the old share take it, devices
    // that already took it see nothing new.
    zelmora::Result<ReleaseReport> set_rollout(const QString &channel, qint64 percent, const QString &key_file,
                                                const QString &issued_at, qint64 expires_in_days) const;

private:
    struct Current {
        bool exists = false;
        Manifest manifest;
    };
    zelmora::Result<Current> _current(const QString &channel) const;
    struct Signed {
        QByteArray bytes;
        QByteArray signature;
        QJsonObject parsed;
    };
    // Signs the manifest after stamping its issue time and expiry.
    zelmora::Result<Signed> _sign(const QString &channel, QJsonObject manifest, qint64 issued, qint64 expires_in_days,
                                   const SigningKey &key) const;
    // Refuses a key that the host's key list revokes: clients would take
    // nothing it signs.
    zelmora::Result<zelmora::Unit> _key_usable(const SigningKey &key) const;
    zelmora::Result<ReleaseReport> _write(const QString &channel, const Signed &doc) const;

    HostTree _tree;
};
