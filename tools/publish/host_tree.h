#pragma once

#include "common/result.h"
#include "updates/update_rules.h"

#include <QString>

// The updates host as a folder: "v2/<channel>/manifest.json" with its
// ".sig", the key list "v2/keys.json" with its ".sig", packs in
// "v2/packs/", installers in "v2/apk/". Also knows the
// URLs clients fetch them under.
//
// A production host lives under the build's updates base URL; packs are
// then announced as "<base>v2/packs/<name>". A development host lives at
// "http://127.0.0.1:PORT/", which clients use as their test base
// "http://127.0.0.1:PORT/v2/"; they accept packs only directly under it, so
// those are announced as "<base>v2/<name>" (zelmora-publish serve answers
// that from "v2/packs/").
class HostTree {
public:
    static zelmora::Result<HostTree> open(const QString &dir, const QString &base_url);

    static bool is_channel(const QString &channel);

    QString root() const { return _root; }
    QString base_url() const { return _base; }
    bool is_development() const { return !_test_prefix.isEmpty(); }
    // The test base a development client must use, else empty.
    QString test_prefix() const { return _test_prefix; }

    QString channel_dir(const QString &channel) const;
    QString manifest_path(const QString &channel) const;
    QString signature_path(const QString &channel) const;
    // The signed key list, "v2/keys.json" and its ".sig".
    QString key_list_path() const;
    QString key_list_signature_path() const;
    QString packs_dir() const;
    QString apk_dir() const;

    QString pack_url(const QString &file_name) const;
    QString apk_url(const QString &file_name) const;
    // The file in this tree that a pack or installer URL names, or empty
    // when the URL lies elsewhere.
    QString local_pack(const QString &url) const;
    QString local_apk(const QString &url) const;

    // What a client of this build checks a manifest of this host against.
    ManifestContext context(const QString &channel, const QList<PublicKey> &keys,
                            const QString &engine = UpdateRules::engine_tag()) const;

private:
    QString _root;
    QString _base;
    QString _test_prefix;
};
