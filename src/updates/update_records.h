#pragma once

// Typed views of the JSON records of pack updates: a stored pack's record
// (the "active", "staged" and "previous" slots of the state file), a
// parsed manifest and the update state file. Each is read with from_json
// and written with to_json. Pack records and manifests keep the keys they
// do not name as read, so a record read from today's files writes back the
// same object; the state file keeps only its own keys.

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QStringList>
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

// The update state file ("state.json") as a record. from_json normalises
// what it reads (numbers read loosely, unknown channels become "stable",
// malformed lists empty, the pre-channel flat form migrated) and to_json
// writes every key, so a file in the current form reads back to the same
// object.
struct UpdateState {
    // One channel's progress: the newest manifest taken and the revisions
    // that failed to start on it.
    struct Progress {
        qint64 manifest_revision = 0;
        qint64 manifest_issued = 0;
        QList<qint64> failed_revisions;

        static Progress from_json(const QJsonObject &object);
        QJsonObject to_json() const;
        bool operator==(const Progress &) const = default;
    };

    qint64 base_version_code = 0;
    // The current channel's progress; the others' are under `channels`.
    Progress progress;
    // The pack slots as stored (null when empty): a record is taken as it
    // was written, and read with PackRecord::from_json where it is used.
    QJsonValue active;
    QJsonValue staged;
    QJsonValue previous;
    qint64 healthy_revision = 0;
    QStringList failed_hashes; // SHA-256 of packs never taken again
    QMap<QString, Progress> channels;
    qint64 attempts = 0;
    qint64 last_check = 0;
    qint64 last_fresh_check = 0;
    qint64 seen_notes_revision = 0;
    qint64 seen_notes_version_code = 0;
    qint64 bucket = 0; // [0, update_limits::ROLLOUT_BUCKETS)
    QJsonValue apk;    // the stored installer offer, null when none
    QString channel = QStringLiteral("stable");

    // A fresh state for an installer version, with a new random bucket.
    static UpdateState defaults(qint64 version_code);
    // The state a stored object holds; the defaults when it is of another
    // state version.
    static UpdateState from_json(const QJsonObject &file, qint64 version_code);
    QJsonObject to_json() const;
};
