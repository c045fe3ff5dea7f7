#pragma once

// Typed views of two JSON records of pack updates: a stored pack's record
// (the "active", "staged" and "previous" slots of the state file) and a
// parsed manifest. Each is read with from_json and written with to_json;
// keys a record does not name are kept as read, so a record read from
// today's files writes back the same object.

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <optional>

// One downloaded pack as the state file records it. Paths are relative to
// the updates folder.
struct PackRecord {
    qint64 revision = 0;
    QString channel;
    QString file;          // "packs/<revision>-<sha8>.pck"
    QString manifest_file; // "manifests/<revision>-<sha8>.json"
    QString sig_file;      // "manifests/<revision>-<sha8>.json.sig"
    QString sha256;
    qint64 size = 0;
    bool contains_code = true;
    QJsonObject notes;
    QJsonObject other; // keys not named above

    // Null when the value is no object (an empty slot).
    static std::optional<PackRecord> from_json(const QJsonValue &value);
    QJsonObject to_json() const;

    // The record of the pack that a parsed manifest announces, downloaded
    // while `channel` was the device's channel.
    static PackRecord for_download(const QJsonObject &manifest, const QString &channel);
};

// A manifest that passed UpdateRules::parse_manifest.
struct Manifest {
    struct Pack {
        QString id;
        qint64 size = 0;
        QString sha256;
        QString url;
        bool contains_code = true;
    };
    qint64 revision = 0;
    QString channel;
    QString issued_at;
    qint64 issued_unix = 0;
    QString expires_at;    // empty when the manifest names no expiry
    qint64 rollout = 100;  // "rollout_percent", 100 when absent
    QString engine;
    qint64 min_app_version_code = 0;
    qint64 max_app_version_code = 0;
    std::optional<Pack> pack; // none: the installed version runs
    QJsonObject object;       // everything as signed (without the parse's derived keys)

    // From parse_manifest's result object (with "_issued_unix", "_rollout").
    static Manifest from_json(const QJsonObject &parsed);
    // The object as signed.
    QJsonObject to_json() const;
};
