#pragma once

#include "common/result.h"
#include "common/update_limits.h"
#include "updates/update_records.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <memory>

// A PEM public key (RSA or EC) usable for manifest signature checks. The
// OpenSSL key object stays inside update_rules.cpp; copies share it. A
// default-constructed key is "no key" and never verifies anything.
class PublicKey {
public:
    enum class Kind { None, Rsa, Ec };

    PublicKey() = default;
    // A key from PEM text ("BEGIN PUBLIC KEY"); Kind::None when the text
    // holds no RSA or EC public key.
    static PublicKey from_pem(const QByteArray &pem);

    bool is_valid() const { return _impl != nullptr; }
    Kind kind() const;
    // Key size in bits (RSA modulus or EC curve order); 0 for no key.
    int bits() const;
    // SHA-256 (lower-case hex) of the DER public key, as the key list names
    // keys; empty for no key.
    QString fingerprint() const;

    struct Impl;

private:
    std::shared_ptr<const Impl> _impl;
    friend class UpdateRules;
};

// What a manifest must match, built by the update service for each test.
struct ManifestContext {
    QString package_name;
    QString channel;
    qint64 version_code = 0;
    QString engine;
    QList<PublicKey> keys;
    // Test base of a development run ("http://127.0.0.1:PORT/"), else empty.
    QString test_prefix;
    // The device clock (Unix seconds) a fresh manifest is judged against:
    // one past its "expires_at", or issued more than a day ahead of it, is
    // stale. 0 skips the test (a stored manifest re-verified at boot stays
    // good however old it is).
    qint64 now = 0;
};

// Why a manifest was refused; the first failing test in order decides.
enum class ManifestError { Size, Signature, Json, Schema, Target, Fields, Pack, Apk, Notes, Stale };

// "size", "signature", "json", ...
QString manifest_error_code(ManifestError error);

// On success: a copy of the whole manifest object plus "_issued_unix" and
// "_rollout".
using ParseResult = zelmora::Result<QJsonObject, ManifestError>;

enum class UpdateAction { Current, Incompatible, Rollout, Base, Pack };

struct Decision {
    UpdateAction action = UpdateAction::Current;
    // The manifest's installer object when it offers a newer version code,
    // else null. Returned with every action.
    QJsonValue apk;

    // "current", "incompatible", "rollout", "base" or "pack".
    QString action_name() const;
};

struct BootSelection {
    bool rolled_back = false;
    // The pack record to mount, or null for the installed base version.
    QJsonValue record;
};

// The stateless rules of pack updates: key loading, hashing, signatures,
// manifest tests, the update decision, the update state file and the boot
// selection. Every function depends only on its arguments and on the
// files at the paths it is given.
class UpdateRules {
public:
    static constexpr int SCHEMA = 2;
    static constexpr qint64 MAX_PACK_SIZE = update_limits::MAX_PACK_SIZE;
    static constexpr qint64 MAX_MANIFEST_SIZE = update_limits::MAX_MANIFEST_SIZE;
    static constexpr qint64 MAX_SIGNATURE_SIZE = update_limits::MAX_SIGNATURE_SIZE;
    // File hashing reads this much at a time, whatever the file size.
    static constexpr qint64 HASH_CHUNK = 65536;
    static constexpr int MAX_FILE_NAME = 120;
    static constexpr int DEFAULT_MAX_ATTEMPTS = 2;

    // The updates base URL; PACK_PREFIX and APK_PREFIX lie under it.
    static const QString UPDATES_HOST;
    static const QString PACK_PREFIX;
    static const QString APK_PREFIX;
    // Key folder inside the installed resource tree.
    static const QString KEYS_DIR;
    static const QString KEY_FILE_1; // "pack-k1.pub.pem"
    static const QString KEY_FILE_2; // "pack-k2.pub.pem"

    // --- keys, hashing, signatures -------------------------------------

    // Reads "pack-k1.pub.pem" then "pack-k2.pub.pem" from a folder; missing
    // or unparsable files are skipped. An absolute path is a folder on
    // disk; a relative one (the default) is a folder of the installed
    // resource tree, read beneath any mounted pack so that a pack can never
    // bring its own keys.
    static QList<PublicKey> load_public_keys(const QString &dir = KEYS_DIR);

    // The JSON value of the text, or null when it is not valid JSON.
    static QJsonValue parse_json(const QString &text);

    // Raw 32-byte SHA-256 digest.
    static QByteArray sha256_bytes(const QByteArray &data);
    // Lower-case hex SHA-256 of a file, read in HASH_CHUNK pieces; empty
    // when the file cannot be opened or read.
    static QString sha256_file(const QString &path);
    // Length in bytes, -1 when the file cannot be opened.
    static qint64 file_size(const QString &path);

    // True when `signature` is a valid SHA-256 signature of `data` under at
    // least one key: PKCS#1 v1.5 for RSA, DER-encoded ECDSA for EC (what
    // `openssl dgst -sha256 -sign` writes).
    static bool verify_signature(const QByteArray &data, const QByteArray &signature,
                                 const QList<PublicKey> &keys);

    // The running Qt's "major.minor.patch.stable"; packs are built for it.
    static QString engine_tag();

    // --- field rules ----------------------------------------------------

    static bool is_hex64(const QJsonValue &value);
    // A pack record's "revision" (0 when it has none), read as the state
    // loader reads numbers.
    static qint64 revision_of(const QJsonValue &record);
    // A URL naming one file directly under `prefix` (or under `test_prefix`
    // when set and the URL starts with it) with the given extension, whose
    // name has no path, query, fragment, escape, parent step or blank.
    static bool safe_file_url(const QJsonValue &value, const QString &prefix,
                              const QString &extension, const QString &test_prefix = {});
    // The field as an integer within [min, max], else -1.
    static qint64 _int_field(const QJsonObject &obj, const QString &key, qint64 min, qint64 max);
    // Unix seconds of "YYYY-MM-DDTHH:MM:SS" (optionally ending in "Z") read
    // as UTC; 0 when the text is not of that form.
    static qint64 iso_to_unix(const QString &text);

    // Size gate, signature gate, then the document itself. Nothing of an
    // unsigned document is interpreted.
    static ParseResult parse_manifest(const QByteArray &manifest, const QByteArray &signature,
                                      const ManifestContext &ctx);
    // The tests that follow the size and signature gates, on bytes already
    // authenticated. Exposed for fuzzing; everyone else calls
    // parse_manifest.
    static ParseResult _parse_body(const QByteArray &manifest, const ManifestContext &ctx);

    // --- decisions and the update state ---------------------------------

    // What to do with a manifest that passed parse_manifest.
    static Decision decide(const QJsonObject &manifest, const UpdateState &state, const ManifestContext &ctx);

    // A fresh state for an installer version, with a new random bucket.
    static UpdateState default_state(qint64 version_code);
    // The state in a file, normalised; the defaults when the file is
    // missing, malformed or of another state version.
    static UpdateState load_state(const QString &path, qint64 version_code);
    // The state from JSON bytes, with the same rules as load_state.
    static UpdateState state_from_bytes(const QByteArray &bytes, qint64 version_code);
    // Tab-indented JSON with sorted keys, written atomically.
    static bool save_state(const QString &path, const UpdateState &state);
    // The text save_state writes (of the state's to_json()).
    static QByteArray state_json(const QJsonObject &state);

    // Writes under a temporary name beside `path` (QSaveFile), syncs it and
    // moves it onto `path`; a file already there keeps its permissions. On
    // failure the previous file at `path` is untouched.
    static bool write_atomic(const QString &path, const QString &text);
    static bool write_atomic_bytes(const QString &path, const QByteArray &bytes);
    // Two files that are read together (a document and its signature):
    // both are written and synced under temporary names (QSaveFile) before
    // either takes its place, the first one first, then their folders are
    // synced. A failure before the first commit leaves both old files.
    static bool write_atomic_pair(const QString &first_path, const QByteArray &first,
                                  const QString &second_path, const QByteArray &second);
    // Renames `source` onto `target`; when the rename cannot replace the
    // target, removes the target and renames again. The source is synced
    // before and the target's folder after the rename.
    static bool move_replace(const QString &source, const QString &target);

    // Parks the current channel's progress under "channels" and takes up
    // the new one's (zero when it has none). Packs are left alone: the
    // running one stays until the new channel's first decision.
    static void switch_channel(UpdateState &state, const QString &channel);

    // Adds a pack's SHA-256 to the state's "failed_hashes": those bytes are
    // never taken again, whatever revision announces them.
    static void mark_failed_hash(UpdateState &state, const QJsonValue &sha256);

    // Chooses the pack to start: promotes a newer staged pack, rolls back
    // an active pack on trial that has used up its attempts. Changes the
    // state in place; the caller saves it.
    static BootSelection select_for_boot(UpdateState &state, int max_attempts = DEFAULT_MAX_ATTEMPTS);
};
