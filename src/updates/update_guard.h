#pragma once

#include "common/key_list.h"
#include "platform/http_fetch.h"
#include "updates/update_rules.h"

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QNetworkAccessManager;

// How a check was started: by the boot splash, with short time limits and
// only small packs downloaded inside the check, or on application resume.
enum class CheckMode { boot, background };

enum class CheckStatus {
    disabled,
    busy,
    offline,
    no_manifest,
    rejected,
    current,
    incompatible,
    rollout,
    base,
    downloading_background,
    no_space,
    download_failed,
    hash_mismatch,
    store_failed,
    staged,
};

struct CheckResult {
    CheckResult(CheckStatus status = CheckStatus::disabled, QString error = {}, int revision = 0)
        : status(status), error(std::move(error)), revision(revision) {}

    CheckStatus status = CheckStatus::disabled;
    QString error;    // the manifest error code when `rejected`
    int revision = 0; // the staged revision when `staged`

    // "disabled", "busy", "offline", "no-manifest", ..., "staged".
    QString status_name() const;
    static QString status_name(CheckStatus status);
};

struct MountResult {
    int revision = 0; // 0: the installed base version runs
    bool rolled_back = false;
};

// Release notes handed to the notice and about screens.
struct NotesEntry {
    enum class Kind { apk, pack };
    Kind kind = Kind::apk;
    int version_code = 0; // apk notes: the running VERSION_CODE
    int revision = 0;     // pack notes: the mounted pack's revision
    QJsonObject notes;    // never empty

    QString kind_name() const; // "apk" or "pack"
};

// The update service: checks the updates host for a signed manifest,
// downloads and verifies packs, mounts the pack to start over the resource
// tree, keeps the pack on trial until the client's healthy report and rolls
// back a pack that keeps failing, and hands out release notes and the
// installer offer. Owns the update state (saved after every change) and
// everything under the updates directory. One instance lives for the whole
// run, created before the boot splash; everything runs on the main thread.
class UpdateGuard : public QObject {
    Q_OBJECT
public:
    static constexpr const char *ROOT = "updates/";
    static constexpr const char *STATE_PATH = "state.json";
    // The accepted key list, as fetched, beside its signature.
    static constexpr const char *KEY_LIST_PATH = "keys.json";
    static constexpr double BOOT_MANIFEST_TIMEOUT = 3.0;
    static constexpr double BACKGROUND_TIMEOUT = 15.0;
    static constexpr qint64 STALL_MSEC = 20000;
    static constexpr qint64 INLINE_PACK_LIMIT = 5242880;
    static constexpr qint64 RECHECK_SECONDS = 21600;
    static constexpr int MAX_ATTEMPTS = 2;
    static constexpr qint64 PROGRESS_MSEC = 200;
    // Whole-download limits: a pack fetched inside the boot check gets the
    // splash's budget; a background one a floor rate of 16 KiB/s plus a
    // minute, so a trickle of bytes that never trips the stall rule still
    // ends and releases the flags.
    static constexpr double BOOT_DOWNLOAD_TIMEOUT = 10.0;
    static constexpr qint64 BACKGROUND_FLOOR_RATE = 16384;
    static constexpr double BACKGROUND_DOWNLOAD_SLACK = 60.0;
    static double download_timeout(CheckMode mode, qint64 size);
    // The updates base URL followed by "v2/".
    static QString MANIFEST_BASE();

    // Registers this object as the process-wide instance. Call start()
    // before anything else.
    explicit UpdateGuard(QObject *parent = nullptr);
    ~UpdateGuard() override;

    // The registered instance, or null when the run has no update service.
    static UpdateGuard *instance();

    // Start-up: development set-up, keys, folders, state (with the version
    // reset), emptying "tmp", saving; then listens for application resume.
    void start();

    // --- checks and downloads --------------------------------------------

    // "disabled" and "busy" answer at once and emit nothing; every other
    // check records "last_check", logs and emits check_finished.
    QCoro::Task<CheckResult> check_for_updates(CheckMode mode = CheckMode::background);
    // Starts a background check when the healthy report has been made and
    // the last check is at least RECHECK_SECONDS old. Called on resume.
    void application_resumed();

    // --- boot side -------------------------------------------------------

    // Chooses, re-verifies and mounts the pack to start. The boot splash
    // calls it once; later calls answer the first result and change nothing.
    MountResult mount_for_boot();
    bool verify_record(const QJsonObject &record) const;
    // The client's first screen stands: the running pack (or base) is healthy.
    void report_ready();
    // The application scene could not start from the mounted pack.
    void report_failed();
    // Removes every downloaded pack; the installed version runs next start.
    void reset_to_base();
    bool has_pack() const;
    int pack_revision() const { return _mounted_revision; }

    // --- notes, channel and installer offer ------------------------------

    QString version_name() const;
    int version_code() const;
    qint64 last_check_unix() const;
    // When a check last brought a fresh, valid manifest; 0 never.
    qint64 last_fresh_check_unix() const;
    QString channel() const;
    // "stable" or "pilot"; anything else, or the current channel, is ignored.
    void set_channel(const QString &channel);
    // The installer object of the stored offer when it is newer than this build.
    std::optional<QJsonObject> apk_required() const;
    // Notes to show once (marks them seen); none before report_ready.
    std::optional<NotesEntry> pending_notes();
    // The newest notes for the about screen; marks nothing.
    std::optional<NotesEntry> latest_notes() const;
    void mark_notes_seen();
    // The entry for a version code in "boot/changelog.json" (read through
    // the resource tree, so a mounted pack's copy wins), or an empty object.
    static QJsonObject installer_notes(int version_code);

    // --- what the service holds ------------------------------------------

    const UpdateState &state() const { return _state; }
    // The compiled-in keys (or a development run's test keys).
    const QList<PublicKey> &keys() const { return _keys; }
    // The keys manifests are taken under: the compiled-in ones and those of
    // the accepted key list, less every key it revokes.
    QList<PublicKey> manifest_keys() const;
    // Sequence of the accepted key list; 0 when none.
    qint64 key_list_sequence() const { return _key_list ? _key_list->sequence : 0; }
    const QJsonObject &mounted_record() const { return _mounted_record; } // empty when none
    int mounted_revision() const { return _mounted_revision; }
    bool rolled_back() const { return _rolled_back; }
    bool reported_ready() const { return _reported_ready; }
    bool checking() const { return _checking; }
    bool downloading() const { return _downloading; }
    // Bytes the running pack transfer has received so far (counted as they
    // arrive, between frames); 0 when no pack transfer runs.
    qint64 download_received() const;
    bool enabled() const { return _enabled; }
    const QString &last_error() const { return _last_error; }
    const QString &test_base() const { return _test_base; }
    // The updates directory, ending in "/".
    const QString &root() const { return _root; }

    // Free bytes on the file system of a folder; 0 or less when unknown.
    using FreeSpaceProbe = std::function<qint64(const QString &folder)>;
    void set_free_space_probe(FreeSpaceProbe probe);
    // What the test quit finally calls (QCoreApplication::quit by default).
    void set_quit_handler(std::function<void()> quit);
    // Writes the state file (UpdateRules::save_state by default); tests
    // stand in a full disk with it.
    using StateWriter = std::function<bool(const QString &path, const UpdateState &state)>;
    void set_state_writer(StateWriter writer);

signals:
    // Bytes received so far and the pack's announced size; at most every
    // 200 ms while a pack downloads, and once when the transfer ends.
    void download_progress(qint64 received, qint64 total);
    void check_finished(const CheckResult &result);

private:
    QCoro::Task<CheckResult> _check(CheckMode mode);
    // Fetches the host's key list and takes it when a compiled-in key
    // signed it and it is newer than the one held; anything else leaves the
    // held list as it is.
    QCoro::Task<void> _refresh_key_list(QString base, double time_limit);
    // Takes a key list document when it passes; false (logged) otherwise.
    bool _take_key_list(const QByteArray &bytes, const QByteArray &signature, bool from_disk);
    QCoro::Task<CheckResult> _download_and_stage(QJsonObject manifest, QByteArray manifest_bytes,
                                                  QByteArray signature_bytes, CheckMode mode);
    void _start_deferred_download(const QJsonObject &manifest, const QByteArray &manifest_bytes,
                                  const QByteArray &signature_bytes);
    void _accept_manifest(const QJsonObject &manifest);
    QJsonObject _record_with_sha(const QString &sha256) const;
    // The staged or running pack came from another channel than the current.
    bool _holds_other_channel() const;
    QCoro::Task<platform::HttpResult> _http_get(QString url, double time_limit, qint64 body_limit,
                                                QString file_path = {}, qint64 resume_from = 0,
                                                QByteArray if_range = {});
    // `now` set: the manifest must be fresh (only a check judges that).
    ManifestContext _ctx(const QString &channel = {}, qint64 now = 0) const;
    // False when the state could not be written (logged).
    bool _save();
    void _log(const QString &message) const;
    void _warn(const QString &message) const;
    // A stored pack that no longer verifies: its files go, and the channel
    // may take the same revision again, so the next check fetches it anew.
    void _forget_damaged(const QJsonObject &record);
    // Mounts a record's pack; false when the resource tree refuses it.
    bool _mount(const QJsonObject &record);
    // The healthy pack to start instead of one on trial, or null for base.
    QJsonValue _healthy_fallback();
    void _configure_test_hooks();
    static void _remove_dir_files(const QString &dir);
    void _cleanup_unreferenced();
    void _test_quit();
    void _on_quit_frame();
    QString _path(const QJsonObject &record, const QString &key) const;

    UpdateState _state;
    QList<PublicKey> _keys;
    std::optional<key_list::KeyList> _key_list;
    QByteArray _key_list_bytes;
    QJsonObject _mounted_record;
    int _mounted_revision = 0;
    bool _rolled_back = false;
    bool _reported_ready = false;
    bool _checking = false;
    bool _downloading = false;
    QString _last_error;
    QString _test_base;
    bool _enabled = true;

    QString _root;
    std::optional<MountResult> _mount_result;
    std::unique_ptr<QNetworkAccessManager> _network;
    QPointer<platform::HttpFetch> _transfer; // the running pack transfer
    FreeSpaceProbe _free_space;
    std::function<void()> _quit;
    StateWriter _write_state;
    qint64 _quit_check_ms = -1;
};
