// The update service: object, start-up, checks and downloads. The boot
// side lives in update_guard_boot.cpp, notes and channel in
// update_guard_notes.cpp.
#include "updates/update_guard.h"

#include "common/rcc_file_check.h"
#include "platform/clock.h"
#include "platform/data_dir.h"
#include "platform/json_util.h"
#include "updates/build_info.h"
#include "updates/update_records.h"
#include "updates/updates_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QStorageInfo>
#include <QTimer>
#include <cmath>
#include <cstdio>

namespace {

// Holds the one pointer behind instance(). It returns a reference so that the constructor and
// destructor can assign through it.
UpdateGuard *&registered()
{
    static UpdateGuard *guard = nullptr;
    return guard;
}

QString mode_name(CheckMode mode)
{
    return mode == CheckMode::boot ? QStringLiteral("boot") : QStringLiteral("background");
}

// _check calls this only for Current, Incompatible and Rollout. Base and Pack have their own
// branches there, so the Pack case here just completes the switch.
CheckStatus status_of(UpdateAction action)
{
    switch (action) {
    case UpdateAction::Incompatible:
        return CheckStatus::incompatible;
    case UpdateAction::Rollout:
        return CheckStatus::rollout;
    case UpdateAction::Base:
        return CheckStatus::base;
    case UpdateAction::Current:
    case UpdateAction::Pack:
        break;
    }
    return CheckStatus::current;
}

// Gives -1 when the storage cannot be examined. _download_and_stage takes a value of 0 or less as
// unknown and goes on with the download.
qint64 free_bytes(const QString &folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

// Room left beside the pack and its copy while it is moved into place.
constexpr qint64 SPACE_MARGIN = 5242880;

// Reads at most 4096 bytes, enough for the small resume note, so an overgrown file cannot fill
// memory. A file that cannot be opened gives an empty array.
QByteArray read_small(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.read(4096) : QByteArray();
}

} // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points at a
// status added without a text. The empty return is for values outside the enumeration.
QString CheckResult::status_name(CheckStatus status)
{
    switch (status) {
    case CheckStatus::disabled: return QStringLiteral("disabled");
    case CheckStatus::busy: return QStringLiteral("busy");
    case CheckStatus::offline: return QStringLiteral("offline");
    case CheckStatus::no_manifest: return QStringLiteral("no-manifest");
    case CheckStatus::rejected: return QStringLiteral("rejected");
    case CheckStatus::current: return QStringLiteral("current");
    case CheckStatus::incompatible: return QStringLiteral("incompatible");
    case CheckStatus::rollout: return QStringLiteral("rollout");
    case CheckStatus::base: return QStringLiteral("base");
    case CheckStatus::downloading_background: return QStringLiteral("downloading-background");
    case CheckStatus::no_space: return QStringLiteral("no-space");
    case CheckStatus::download_failed: return QStringLiteral("download-failed");
    case CheckStatus::hash_mismatch: return QStringLiteral("hash-mismatch");
    case CheckStatus::store_failed: return QStringLiteral("store-failed");
    case CheckStatus::staged: return QStringLiteral("staged");
    }
    return {};
}

QString CheckResult::status_name() const
{
    return status_name(status);
}

// The base URL has to end in "/" because the parts are simply joined; _check then adds the channel
// and "/manifest.json".
QString UpdateGuard::MANIFEST_BASE()
{
    return BuildInfo::UPDATES_BASE_URL + QStringLiteral("v2/");
}

// Sets the real free-space probe, quit call and state writer, which the setters below can replace.
// Nothing is read from disk or network until start().
UpdateGuard::UpdateGuard(QObject *parent)
    : QObject(parent),
      _network(std::make_unique<QNetworkAccessManager>()),
      _free_space(&free_bytes),
      _quit([] { QCoreApplication::quit(); }),
      _write_state(&UpdateRules::save_state)
{
    registered() = this;
}

UpdateGuard::~UpdateGuard()
{
    // Clears the pointer only while it still names this object, so destroying an older guard does
    // not unregister one created after it.
    if (registered() == this)
        registered() = nullptr;
}

UpdateGuard *UpdateGuard::instance()
{
    return registered();
}

// An empty probe brings the built-in one back, so _free_space can be called without a test for
// empty.
void UpdateGuard::set_free_space_probe(FreeSpaceProbe probe)
{
    _free_space = probe ? std::move(probe) : FreeSpaceProbe(&free_bytes);
}

void UpdateGuard::set_quit_handler(std::function<void()> quit)
{
    _quit = std::move(quit);
}

void UpdateGuard::set_state_writer(StateWriter writer)
{
    _write_state = writer ? std::move(writer) : StateWriter(&UpdateRules::save_state);
}

// Result in seconds. A boot download has one fixed limit because the start waits for it; a
// background limit grows with the pack, so twice the size doubles the transfer share while the
// slack stays the same.
double UpdateGuard::download_timeout(CheckMode mode, qint64 size)
{
    if (mode == CheckMode::boot)
        return BOOT_DOWNLOAD_TIMEOUT;
    return double(size) / double(BACKGROUND_FLOOR_RATE) + BACKGROUND_DOWNLOAD_SLACK;
}

// --- start-up ------------------------------------------------------------

void UpdateGuard::_configure_test_hooks()
{
    _enabled = true;
    if (!BuildInfo::DEVELOPMENT)
        return; // a release run reads none of the test variables
    // Only a loopback address with a port is accepted, and it must end in "/" because channel and
    // file names are appended directly. Any other value leaves _test_base empty.
    const QString base = qEnvironmentVariable("ZELMORA_UPDATES_TEST_BASE");
    if (base.startsWith(QLatin1String("http://127.0.0.1:")) && base.endsWith(u'/'))
        _test_base = base;
    if (!_test_base.isEmpty()) {
        const QString keys_dir = qEnvironmentVariable("ZELMORA_UPDATES_TEST_KEYS");
        // Absolute, so the key loader reads the folder on disk rather than
        // a folder of the resource tree.
        if (!keys_dir.isEmpty())
            _keys = UpdateRules::load_public_keys(QFileInfo(keys_dir).absoluteFilePath());
    }
    // A development run without an accepted test base has its checks switched off, so it does not
    // contact the real updates host.
    _enabled = !_test_base.isEmpty();
}

// The order matters: the test hooks may supply the keys, the keys are needed to judge the stored
// key list, and the folders must exist before the state is saved at the end.
void UpdateGuard::start()
{
    _root = platform::DataDir::path(QString::fromLatin1(ROOT));
    // Paths are built by plain concatenation with _root throughout this code, so the trailing
    // slash is needed.
    if (!_root.endsWith(u'/'))
        _root += u'/';

    _configure_test_hooks();
    // Keys loaded from the test folder win; the default set is used only when they gave none.
    if (_keys.isEmpty())
        _keys = UpdateRules::load_public_keys();

    for (const char *folder : {"packs", "manifests", "tmp", "partial"})
        QDir().mkpath(_root + QLatin1String(folder));

    {
        // Checked again on every start: a list that no longer passes (a
        // changed file, other compiled-in keys) is not used.
        QFile list(_root + QLatin1String(KEY_LIST_PATH)), sig(_root + QLatin1String(KEY_LIST_PATH) + QStringLiteral(".sig"));
        // Both files must open, or the stored list is skipped. Reading one byte past each limit
        // keeps an oversized file from being cut down to exactly the permitted size.
        if (list.open(QIODevice::ReadOnly) && sig.open(QIODevice::ReadOnly))
            (void)_take_key_list(list.read(update_limits::MAX_KEY_LIST_SIZE + 1),
                                 sig.read(update_limits::MAX_SIGNATURE_SIZE + 1), true);
    }

    _state = UpdateRules::load_state(_root + QLatin1String(STATE_PATH), BuildInfo::VERSION_CODE);
    if (_state.base_version_code != BuildInfo::VERSION_CODE) {
        // Another installer: start afresh but keep the device's rollout
        // bucket, its channel and the version whose notes were handled.
        const UpdateState old = _state;
        // Everything not copied back below, such as the pack records and the manifest progress,
        // returns to its default. The files those records named are deleted with them.
        _state = UpdateRules::default_state(BuildInfo::VERSION_CODE);
        _state.bucket = old.bucket;
        _state.channel = old.channel;
        _state.seen_notes_version_code = old.seen_notes_version_code;
        _remove_dir_files(_root + QLatin1String("packs"));
        _remove_dir_files(_root + QLatin1String("manifests"));
        _remove_dir_files(_root + QLatin1String("partial"));
    }
    // Temporary files are swept at every start, whatever the version. "partial" is emptied only in
    // the branch above, so an interrupted background download can survive a restart.
    _remove_dir_files(_root + QLatin1String("tmp"));
    _save();

    // The cast gives null under a plain QCoreApplication, which has no application state; the
    // resume check is then not connected.
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                application_resumed();
        });
    }
}

// Removes files directly inside the folder, hidden and system entries included. Subfolders and
// their contents stay, and a file that cannot be removed is passed over.
void UpdateGuard::_remove_dir_files(const QString &dir)
{
    QDir folder(dir);
    for (const QString &name : folder.entryList(QDir::Files | QDir::Hidden | QDir::System))
        folder.remove(name);
}

// --- helpers ---------------------------------------------------------------

ManifestContext UpdateGuard::_ctx(const QString &channel, qint64 now) const
{
    // An empty channel stands for the current one. The caller passes the time in, so that one
    // check can use the same moment for judging the manifest and for recording it.
    ManifestContext ctx;
    ctx.package_name = BuildInfo::PACKAGE_NAME;
    ctx.channel = channel.isEmpty() ? this->channel() : channel;
    ctx.version_code = BuildInfo::VERSION_CODE;
    ctx.engine = UpdateRules::engine_tag();
    ctx.keys = manifest_keys();
    ctx.test_prefix = _test_base;
    ctx.now = now;
    return ctx;
}

bool UpdateGuard::_save()
{
    // A failed write keeps the previous file; the in-memory state goes on,
    // and whoever needs it on disk (the attempt before a mount) asks.
    if (_write_state(_root + QLatin1String(STATE_PATH), _state))
        return true;
    _warn(QStringLiteral("the update state could not be saved to %1").arg(_root + QLatin1String(STATE_PATH)));
    return false;
}

void UpdateGuard::_warn(const QString &message) const
{
    qCWarning(lc_updates).noquote() << message;
}

void UpdateGuard::_log(const QString &message) const
{
    // Runs with a test base also get each message on standard output. The flush makes a line
    // visible at once to a program reading the output through a pipe.
    qCInfo(lc_updates).noquote() << message;
    if (_test_base.isEmpty())
        return;
    const QByteArray line = QByteArrayLiteral("[UpdateGuard] ") + message.toUtf8() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QString UpdateGuard::_path(const QJsonObject &record, const QString &key) const
{
    // Records keep their file names relative to the update folder; this turns one into a full
    // path.
    return _root + platform::json::str(record, key);
}

// --- checks ----------------------------------------------------------------

QCoro::Task<CheckResult> UpdateGuard::check_for_updates(CheckMode mode)
{
    // The two early returns leave last_check alone and emit no check_finished; only a check that
    // really ran does both.
    if (!_enabled)
        co_return CheckResult{CheckStatus::disabled};
    if (_checking)
        co_return CheckResult{CheckStatus::busy};

    // The service may be destroyed while the coroutine is suspended. The guarded pointer lives in
    // the coroutine frame, so it can be tested after the wait before any member is touched.
    QPointer<UpdateGuard> self(this);
    _checking = true;
    const CheckResult result = co_await _check(mode);
    if (!self)
        co_return result;
    _checking = false;

    // The time is recorded whatever the outcome, so a failed check also counts toward the
    // RECHECK_SECONDS pause in application_resumed. _checking is already cleared here, so a
    // receiver of the signal may start another check.
    _state.last_check = platform::Clock::unix_seconds();
    _save();
    _log(QStringLiteral("check mode=%1 status=%2").arg(mode_name(mode), result.status_name()));
    emit check_finished(result);
    co_return result;
}

void UpdateGuard::application_resumed()
{
    // Coming to the foreground triggers nothing until _reported_ready is set, which keeps this
    // check out of the start-up phase.
    if (!_reported_ready || !_enabled)
        return;
    const qint64 last = _state.last_check;
    if (platform::Clock::unix_seconds() - last < RECHECK_SECONDS)
        return;
    // Nobody waits for it: the task runs on by itself.
    auto background = check_for_updates(CheckMode::background);
    Q_UNUSED(background);
}

// Builds the set of keys that may sign a manifest: the loaded root keys without those the held
// list revokes, then the list's own keys. An entry whose PEM text gives no valid key is skipped.
QList<PublicKey> UpdateGuard::manifest_keys() const
{
    QList<PublicKey> keys;
    for (const PublicKey &key : _keys) {
        if (!_key_list || !_key_list->revokes(key.fingerprint()))
            keys << key;
    }
    if (_key_list) {
        for (const key_list::Entry &e : _key_list->keys) {
            const PublicKey key = PublicKey::from_pem(e.pem);
            if (key.is_valid())
                keys << key;
        }
    }
    return keys;
}

bool UpdateGuard::_take_key_list(const QByteArray &bytes, const QByteArray &signature, bool from_disk)
{
    QString signer;
    // Roots are tried one at a time to learn which one signed. Only _keys count here, so a key
    // that came from a list cannot sign the next list. With no match signer stays empty, and judge
    // receives it that way.
    for (const PublicKey &root : _keys) {
        if (UpdateRules::verify_signature(bytes, signature, {root})) {
            signer = root.fingerprint();
            break;
        }
    }
    const auto offered = key_list::KeyList::from_json(bytes);
    if (!offered) {
        _warn(QStringLiteral("key list refused: %1").arg(offered.error().detail));
        return false;
    }
    // A list read from disk is judged without a held one to compare with; a downloaded list is
    // judged against the list in use.
    const key_list::KeyList *held = (_key_list && !from_disk) ? &*_key_list : nullptr;
    const key_list::Verdict verdict =
        key_list::judge(held, offered.value(), signer, bytes == _key_list_bytes, BuildInfo::PACKAGE_NAME);
    // Identical content counts as success but is neither written nor logged again.
    if (verdict == key_list::Verdict::Unchanged)
        return true;
    if (verdict != key_list::Verdict::Accept) {
        _warn(QStringLiteral("key list sequence %1 refused: %2").arg(offered->sequence).arg(key_list::verdict_name(verdict)));
        return false;
    }
    if (!from_disk) {
        // Signature first: a list on disk always has the one that signed it.
        const QString path = _root + QLatin1String(KEY_LIST_PATH);
        if (!UpdateRules::write_atomic_bytes(path + QStringLiteral(".sig"), signature)
            || !UpdateRules::write_atomic_bytes(path, bytes)) {
            _warn(QStringLiteral("key list sequence %1 could not be stored").arg(offered->sequence));
            return false;
        }
    }
    // Reached only after the files are stored, or when they came from disk. A list that could not
    // be written is therefore not used in memory either, and the earlier one stays in force.
    _key_list = offered.value();
    _key_list_bytes = bytes;
    _log(QStringLiteral("key list sequence=%1").arg(offered->sequence));
    return true;
}

QCoro::Task<void> UpdateGuard::_refresh_key_list(QString base, double time_limit)
{
    // Neither a missing list nor a refused one stops the check; _check goes on with whatever keys
    // manifest_keys then returns. The signature is requested only once the list has arrived.
    QPointer<UpdateGuard> self(this);
    const platform::HttpResult list =
        co_await _http_get(base + QLatin1String(KEY_LIST_PATH), time_limit, update_limits::MAX_KEY_LIST_SIZE);
    if (!self || !list)
        co_return; // none published, or unreachable: the held list stays
    const platform::HttpResult signature = co_await _http_get(base + QLatin1String(KEY_LIST_PATH) + QStringLiteral(".sig"),
                                                              time_limit, update_limits::MAX_SIGNATURE_SIZE);
    if (!self || !signature)
        co_return;
    (void)_take_key_list(list->body, signature->body, false);
}

QCoro::Task<CheckResult> UpdateGuard::_check(CheckMode mode)
{
    // The limit holds for each request separately. A check makes up to four before any pack: key
    // list, its signature, manifest, its signature.
    const double limit = mode == CheckMode::boot ? BOOT_MANIFEST_TIMEOUT : BACKGROUND_TIMEOUT;
    const QString base = _test_base.isEmpty() ? MANIFEST_BASE() : _test_base;
    const QString url = base + channel() + QStringLiteral("/manifest.json");

    QPointer<UpdateGuard> self(this);
    // The key list comes first because the context below takes its keys from manifest_keys(); a
    // newly listed key can then already verify this manifest, and a revoked one no longer can.
    co_await _refresh_key_list(base, limit);
    if (!self)
        co_return CheckResult{CheckStatus::offline};
    const platform::HttpResult manifest = co_await _http_get(url, limit, UpdateRules::MAX_MANIFEST_SIZE);
    if (!self)
        co_return CheckResult{CheckStatus::offline};
    // Error code 0 is reported as offline; any other code, such as HTTP 404, means the host had no
    // manifest to give.
    if (!manifest)
        co_return CheckResult{manifest.error().code == 0 ? CheckStatus::offline : CheckStatus::no_manifest};

    const platform::HttpResult signature =
        co_await _http_get(url + QStringLiteral(".sig"), limit, UpdateRules::MAX_SIGNATURE_SIZE);
    if (!self)
        co_return CheckResult{CheckStatus::offline};
    // Without its signature the manifest is not even parsed, and the cause of the missing
    // signature makes no difference to the status.
    if (!signature)
        co_return CheckResult{CheckStatus::no_manifest};

    const ManifestContext ctx = _ctx({}, platform::Clock::unix_seconds());
    const ParseResult parsed = UpdateRules::parse_manifest(manifest->body, signature->body, ctx);
    if (!parsed) {
        const QString why = manifest_error_code(parsed.error());
        _last_error = QStringLiteral("manifest rejected: ") + why;
        _warn(QStringLiteral("manifest of channel %1 rejected: %2").arg(channel(), why));
        co_return CheckResult{CheckStatus::rejected, why};
    }

    // A pack of the channel left runs until this channel decides: this
    // channel's latest revision is taken again (an older one still is not).
    UpdateState basis = _state;
    // With progress at revision 7, the basis says 6, so revision 7 of the new channel still counts
    // as newer while 6 does not. Only the copy changes; qMax keeps it from going below 0.
    if (_holds_other_channel())
        basis.progress.manifest_revision = qMax<qint64>(0, _state.progress.manifest_revision - 1);
    // Set only once a manifest has passed parse_manifest, unlike last_check, which is also set
    // after failures.
    _state.last_fresh_check = ctx.now;
    const Decision decision = UpdateRules::decide(parsed.value(), basis, ctx);
    // An offer from an earlier check is cleared when this decision carries none.
    _state.apk = decision.apk.isObject() ? decision.apk : QJsonValue();
    switch (decision.action) {
    case UpdateAction::Current:
    case UpdateAction::Incompatible:
    case UpdateAction::Rollout:
        // The manifest's revision is not taken over here, so the same manifest is decided afresh
        // next time, for instance after its rollout has widened.
        _save();
        co_return CheckResult{status_of(decision.action)};
    case UpdateAction::Base:
        _accept_manifest(parsed.value());
        // The manifest asks for the installed version without a pack, so all three records are
        // dropped together. The pack files are not deleted at this point.
        _state.active = _state.staged = _state.previous = QJsonValue();
        _save();
        co_return CheckResult{CheckStatus::base};
    case UpdateAction::Pack:
        break;
    }

    const QJsonObject pack = parsed->value(QStringLiteral("pack")).toObject();
    // The staged or active pack already has these bytes, perhaps under a newer revision number.
    // Only the progress moves forward; nothing is downloaded.
    if (!_record_with_sha(pack.value(QStringLiteral("sha256")).toString()).isEmpty()) {
        _accept_manifest(parsed.value());
        _save();
        co_return CheckResult{CheckStatus::current};
    }

    // A pack whose record could not be kept would be fetched again at
    // every start: nothing is downloaded while the state cannot be saved.
    if (!_save()) {
        _last_error = QStringLiteral("could not store pack");
        co_return CheckResult{CheckStatus::store_failed};
    }
    if (mode == CheckMode::boot && platform::json::integer(pack, QStringLiteral("size")) > INLINE_PACK_LIMIT) {
        // Too big to hold up the start: download after this frame, with
        // nobody waiting for the outcome.
        QTimer::singleShot(0, this, [this, m = parsed.value(), mb = manifest->body, sb = signature->body] {
            _start_deferred_download(m, mb, sb);
        });
        co_return CheckResult{CheckStatus::downloading_background};
    }
    co_return co_await _download_and_stage(parsed.value(), manifest->body, signature->body, mode);
}

void UpdateGuard::_start_deferred_download(const QJsonObject &manifest, const QByteArray &manifest_bytes,
                                           const QByteArray &signature_bytes)
{
    // The callee takes its arguments by value, so its coroutine frame owns them after the timer's
    // lambda is gone. Background mode gives it the size-based time limit and a file that can be
    // resumed.
    auto download = _download_and_stage(manifest, manifest_bytes, signature_bytes, CheckMode::background);
    Q_UNUSED(download); // runs on by itself; its outcome lands in the state
}

void UpdateGuard::_accept_manifest(const QJsonObject &manifest)
{
    // Changes memory only: each caller saves afterwards, together with the records that belong to
    // the same decision.
    _state.progress.manifest_revision = platform::json::integer(manifest, QStringLiteral("revision"));
    _state.progress.manifest_issued = platform::json::integer(manifest, QStringLiteral("_issued_unix"));
}

bool UpdateGuard::_holds_other_channel() const
{
    // The previous record is left out: only a pack that is running or waiting to run makes the
    // channel's latest revision eligible again.
    for (const QJsonValue &record : {_state.staged, _state.active}) {
        if (record.isObject() && platform::json::str(record.toObject(), QStringLiteral("channel")) != channel())
            return true;
    }
    return false;
}

QJsonObject UpdateGuard::_record_with_sha(const QString &sha256) const
{
    // Matches by content hash, not revision, and returns an empty object when neither record fits.
    for (const QJsonValue &record : {_state.staged, _state.active}) {
        if (record.isObject() && record.toObject().value(QStringLiteral("sha256")).toString() == sha256)
            return record.toObject();
    }
    return {};
}

// --- downloads -------------------------------------------------------------

QCoro::Task<CheckResult> UpdateGuard::_download_and_stage(QJsonObject manifest, QByteArray manifest_bytes,
                                                          QByteArray signature_bytes, CheckMode mode)
{
    // This flag is separate from _checking because a deferred download outlives the check that
    // started it, and a later check may get this far while it still runs.
    if (_downloading)
        co_return CheckResult{CheckStatus::busy};

    const QJsonObject pack = manifest.value(QStringLiteral("pack")).toObject();
    const qint64 size = platform::json::integer(pack, QStringLiteral("size"));
    const QString sha = pack.value(QStringLiteral("sha256")).toString();
    // Counts the pack twice plus the margin: a pack of 10000000 bytes needs 25242880 free.
    const qint64 needed = size * 2 + SPACE_MARGIN;
    const qint64 free = QDir(_root).exists() ? _free_space(_root) : 0;
    if (free > 0 && free < needed) {
        _last_error = QStringLiteral("not enough space");
        _warn(QStringLiteral("no room for a pack of %1 bytes (%2 free)").arg(size).arg(free));
        co_return CheckResult{CheckStatus::no_space};
    }

    // Set only after the space test, so the early returns above have no flag to clear.
    _downloading = true;
    const int revision = int(platform::json::integer(manifest, QStringLiteral("revision")));
    // Revision 12 with a hash starting "ab12cd34" gives "12-ab12cd34", so two packs under one
    // revision number still get different names.
    const QString stem = QStringLiteral("%1-%2").arg(revision).arg(sha.left(8));
    const QString url = pack.value(QStringLiteral("url")).toString();
    // A background download goes to "partial/", which start-up leaves
    // alone, so a transfer that breaks resumes at the next check; a boot
    // download is small and starts over.
    const bool resumable = mode == CheckMode::background;
    // There is one partial file for every pack; the note beside it tells which pack the bytes
    // belong to.
    const QString temporary = resumable ? _root + QStringLiteral("partial/pack.part")
                                        : _root + QStringLiteral("tmp/") + stem + QStringLiteral(".pck");
    const QString partial_note = _root + QStringLiteral("partial/pack.json");
    qint64 resume_from = 0;
    QByteArray if_range;
    if (resumable) {
        const auto note = platform::json::parse_object(read_small(partial_note));
        const qint64 kept = UpdateRules::file_size(temporary);
        // Resuming needs the same address and hash, a validator, and a part that is neither empty
        // nor complete. For a pack of 1000 bytes, a part of 400 resumes at 400, while one of 1000
        // starts over.
        if (note && note->value(QStringLiteral("url")).toString() == url
            && note->value(QStringLiteral("sha256")).toString() == sha && kept > 0 && kept < size
            && !note->value(QStringLiteral("validator")).toString().isEmpty()) {
            resume_from = kept;
            if_range = note->value(QStringLiteral("validator")).toString().toLatin1();
            _log(QStringLiteral("resuming revision=%1 at=%2").arg(revision).arg(kept));
        } else {
            // A fresh transfer runs without a note, so if the process dies midway the next
            // background download finds an unexplained part and discards it here.
            QFile::remove(temporary);
            QFile::remove(partial_note);
        }
    }

    QPointer<UpdateGuard> self(this);
    // The pack's size from the manifest serves both as the limit for the body and, in _http_get,
    // as the total in progress reports.
    const platform::HttpResult fetched =
        co_await _http_get(url, download_timeout(mode, size), size, temporary, resume_from, if_range);
    if (!self)
        co_return CheckResult{CheckStatus::download_failed};
    // Cleared before the outcome is examined, so every return below leaves the service ready for
    // another download.
    _downloading = false;

    // From here on nothing pauses, so no other step can interleave.
    if (resumable)
        QFile::remove(partial_note);
    if (!fetched) {
        const platform::HttpError &failed = fetched.error();
        // The part is kept only if the host gave a validator and the file on disk holds exactly
        // the bytes counted as received; otherwise a resumed transfer could join mismatched
        // pieces.
        if (resumable && failed.received > 0 && !failed.validator.isEmpty()
            && UpdateRules::file_size(temporary) == failed.received) {
            // Kept for the next check, which asks for the rest only if the
            // host still has these very bytes.
            const QJsonObject note{{QStringLiteral("url"), url},
                                   {QStringLiteral("sha256"), sha},
                                   {QStringLiteral("validator"), QString::fromLatin1(failed.validator)}};
            (void)UpdateRules::write_atomic_bytes(partial_note, QJsonDocument(note).toJson(QJsonDocument::Compact));
        } else {
            QFile::remove(temporary);
        }
        _last_error = QStringLiteral("download failed");
        _warn(QStringLiteral("download of revision %1 failed after %2 of %3 bytes (%4)")
                  .arg(revision)
                  .arg(failed.received)
                  .arg(size)
                  .arg(failed.failure == platform::HttpFailure::timed_out ? QStringLiteral("time limit")
                       : failed.failure == platform::HttpFailure::stalled ? QStringLiteral("stalled")
                                                                           : QStringLiteral("HTTP %1").arg(failed.code)));
        co_return CheckResult{CheckStatus::download_failed};
    }
    // The size is compared first, so a file of the wrong length is refused without hashing it.
    if (UpdateRules::file_size(temporary) != size || UpdateRules::sha256_file(temporary) != sha) {
        QFile::remove(temporary);
        _last_error = QStringLiteral("downloaded pack hash mismatch");
        _warn(QStringLiteral("downloaded pack of revision %1 does not match its manifest").arg(revision));
        co_return CheckResult{CheckStatus::hash_mismatch};
    }
    // The bytes are the signed ones, yet a damaged tree would crash the
    // first resource read: refused like a mismatch, and never fetched again.
    if (const rcc_check::Report structure = rcc_check::check_file(temporary); !structure.ok()) {
        QFile::remove(temporary);
        // The hash is remembered and saved at once, so the refusal outlasts a restart. A plain
        // mismatch above is not remembered, since a second transfer may well arrive intact.
        UpdateRules::mark_failed_hash(_state, sha);
        _save();
        _last_error = QStringLiteral("downloaded pack hash mismatch");
        _warn(QStringLiteral("downloaded pack of revision %1 fails the structural check: %2")
                  .arg(revision)
                  .arg(QString::fromStdString(structure.reason)));
        co_return CheckResult{CheckStatus::hash_mismatch};
    }

    const QJsonObject record = PackRecord::for_download(manifest, channel()).to_json();

    // The pack is moved last, and only when manifest and signature are written, so it does not
    // reach its final name without the files that vouch for it.
    const bool stored = UpdateRules::write_atomic_bytes(_path(record, QStringLiteral("manifest_file")), manifest_bytes)
        && UpdateRules::write_atomic_bytes(_path(record, QStringLiteral("sig_file")), signature_bytes)
        && UpdateRules::move_replace(temporary, _path(record, QStringLiteral("file")));
    // A temporary left by a failed move is dealt with later: start-up empties "tmp", and a part
    // without its note is discarded by the next background download.
    if (!stored) {
        _last_error = QStringLiteral("could not store pack");
        _warn(QStringLiteral("could not store the pack of revision %1").arg(revision));
        co_return CheckResult{CheckStatus::store_failed};
    }

    // Keeps a copy so that memory can return to what the disk still holds if the save fails.
    // Otherwise this run would treat the pack as staged while the next start knew nothing of it.
    const UpdateState before = _state;
    _accept_manifest(manifest);
    _state.staged = record;
    if (!_save()) {
        // Unrecorded files are removed at the next healthy report.
        _state = before;
        _last_error = QStringLiteral("could not store pack");
        co_return CheckResult{CheckStatus::store_failed};
    }
    _log(QStringLiteral("staged revision=%1").arg(revision));
    co_return CheckResult{CheckStatus::staged, {}, revision};
}

qint64 UpdateGuard::download_received() const
{
    // Falls back to 0 once the transfer has ended, so the value describes only a download in
    // progress.
    return _transfer && !_transfer->done() ? _transfer->received() : 0;
}

QCoro::Task<platform::HttpResult> UpdateGuard::_http_get(QString url, double time_limit, qint64 body_limit,
                                                         QString file_path, qint64 resume_from, QByteArray if_range)
{
    platform::HttpOptions options;
    // Callers give seconds and the request takes milliseconds: 2.5 becomes 2500.
    options.timeout_ms = std::llround(time_limit * 1000.0);
    options.body_limit = body_limit;
    options.file_path = file_path;
    options.resume_from = resume_from;
    options.if_range = if_range;
    // A file path marks a pack download. Only those get stall detection and progress reports; key
    // lists, manifests and signatures rely on the time limit alone.
    if (!file_path.isEmpty()) {
        options.stall_ms = STALL_MSEC;
        options.progress_interval_ms = PROGRESS_MSEC;
    }

    // Attached to the service: if the service goes, the request goes with it.
    auto *fetch = new platform::HttpFetch(*_network, QUrl(url), options, this);
    if (!file_path.isEmpty()) {
        // Remembered for download_received(), which would otherwise have no access to the running
        // request.
        _transfer = fetch;
        connect(fetch, &platform::HttpFetch::progress, this,
                [this, body_limit](qint64 received) { emit download_progress(received, body_limit); });
    }
    // A request that fails to start already has its result, so it is returned without waiting.
    if (!fetch->start()) {
        const platform::HttpResult failed = fetch->result();
        fetch->deleteLater();
        co_return failed;
    }
    // The request is a child of the service and may be destroyed with it during the wait, so it is
    // released here only if it still exists. No member of the service is used after the wait.
    const QPointer<platform::HttpFetch> alive(fetch);
    platform::HttpResult result = co_await fetch->wait();
    if (alive)
        alive->deleteLater();
    co_return result;
}
