#pragma once

#include "common/key_list.h"
#include "common/result.h"
#include "host_tree.h"
#include "updates/update_rules.h"

#include <QList>
#include <QString>
#include <QStringList>

// The compiled-in keys of a client build, read from a key folder
// ("pack-k1.pub.pem", "pack-k2.pub.pem").
struct RootKey {
    QString file;        // "pack-k1.pub.pem"
    QString fingerprint; // key_list::fingerprint of the PEM
    PublicKey key;
};
QList<RootKey> load_root_keys(const QString &dir);

// The host's key list as a client that holds none takes it.
struct HostKeyList {
    bool present = false;
    key_list::KeyList list;
    QString signer; // file name of the compiled-in key that signed it
};

// Absent is fine (clients then take manifests under the compiled-in keys
// alone); present, it must be signed by a compiled-in key that it does
// not revoke, and be for this build's package.
zelmora::Result<HostKeyList> read_host_key_list(const HostTree &tree, const QList<RootKey> &roots);

// The keys whose manifest signatures clients take: the compiled-in keys
// and the listed ones, less every revoked key.
QList<PublicKey> manifest_keys(const QList<RootKey> &roots, const HostKeyList &list);

struct KeyListRequest {
    QString key_file;     // a compiled-in key's private half, which signs the list
    QStringList allow;    // public key PEM files that may sign manifests
    QStringList revoke;   // public key PEM files, or fingerprints, to revoke
    qint64 sequence = 0;  // 0: one above the current list's
    QString issued_at;    // empty: now
};

struct KeyListReport {
    QString path;
    qint64 sequence = 0;
    QStringList listed;  // ids
    QStringList revoked; // fingerprints
};

// Writes the next key list of a host tree: the current list's keys and
// revocations, plus the keys to allow, less (and revoking) the keys to
// revoke. A revocation is never withdrawn and a revoked key never listed
// again; the list may not revoke the key that signs it.
class KeyListPublisher {
public:
    explicit KeyListPublisher(HostTree tree) : _tree(std::move(tree)) {}

    zelmora::Result<KeyListReport> publish(const KeyListRequest &request) const;

private:
    HostTree _tree;
};
