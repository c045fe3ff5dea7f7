// The boot side of the update service: choosing and mounting the pack to
// start, the health reports, storage upkeep and the reset to base.
#include "updates/update_guard.h"

#include "common/rcc_file_check.h"
#include "platform/clock.h"
#include "platform/frame_clock.h"
#include "platform/json_util.h"
#include "platform/resource_tree.h"
#include "updates/build_info.h"
#include "updates/update_records.h"
#include "updates/updates_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

namespace {

// An unreadable file gives nullopt, while an empty one gives an engaged, empty array.
// verify_record turns away the first itself and leaves the second to the manifest parser. The
// isFile test keeps a directory of that name from being opened.
std::optional<QByteArray> read_file(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

// Settles the starting pack in stages: selection, verification, counting the trial attempt,
// mounting. Each stage may replace the record with an older pack or with null, and null means the
// base runs. A disabled service answers revision 0 without storing a result.
MountResult UpdateGuard::mount_for_boot()
{
    if (_mount_result)
        return *_mount_result;
    if (!_enabled)
        return MountResult{};

    const BootSelection selection = UpdateRules::select_for_boot(_state, MAX_ATTEMPTS);
    _rolled_back = selection.rolled_back;
    QJsonValue record = selection.record;

    if (record.isObject() && !verify_record(record.toObject())) {
        // Not marked failed: the files changed, not the pack.
        _last_error = QStringLiteral("stored pack failed verification");
        _forget_damaged(record.toObject());
        // The replaced pack is the only other candidate, and it gets the same full check before it
        // is promoted. It moves into the active slot and its own slot is emptied, so one record
        // never fills both. If it fails too, its files go and the base starts.
        const QJsonValue previous = _state.previous;
        const bool previous_ok = previous.isObject() && verify_record(previous.toObject());
        if (previous.isObject() && !previous_ok)
            _forget_damaged(previous.toObject());
        _state.active = previous_ok ? previous : QJsonValue();
        _state.previous = QJsonValue();
        record = _state.active;
    }

    // With healthy revision 4 and active revision 5, a first start saves attempts as 1 and then
    // mounts 5; report_ready later sets healthy to 5 and attempts to 0. A start of revision 4
    // itself skips this block and costs no attempt.
    if (record.isObject() && UpdateRules::revision_of(record) != _state.healthy_revision) {
        // On trial: the attempt is counted on disk before the mount, so a
        // start that dies while mounting or before its healthy report has
        // used it. When it cannot be written, this start runs the healthy
        // pack (or the base) instead: mounting anyway could fail forever.
        const qint64 attempts = _state.attempts;
        _state.attempts = attempts + 1;
        if (!_save()) {
            // The count goes back in memory because the disk never took it. The active record
            // stays as it is, so a later start can try the pack again.
            _state.attempts = attempts;
            const QJsonValue fallback = _healthy_fallback();
            _warn(QStringLiteral("the attempt for revision %1 cannot be saved; starting %2 instead")
                      .arg(UpdateRules::revision_of(record))
                      .arg(fallback.isObject() ? QStringLiteral("revision %1").arg(UpdateRules::revision_of(fallback))
                                               : QStringLiteral("the installed version")));
            record = fallback;
            if (record.isObject() && !_mount(record.toObject()))
                record = QJsonValue();
            _mount_result = MountResult{_mounted_revision, _rolled_back};
            _log(QStringLiteral("mounted revision=%1 rolled_back=%2 attempts=%3")
                     .arg(_mounted_revision)
                     .arg(_rolled_back ? QStringLiteral("true") : QStringLiteral("false"))
                     .arg(attempts));
            return *_mount_result;
        }
    }

    if (record.isObject() && !_mount(record.toObject())) {
        const QJsonObject failed_record = record.toObject();
        _last_error = QStringLiteral("mounting the pack failed");
        _warn(QStringLiteral("mounting revision %1 failed").arg(UpdateRules::revision_of(failed_record)));
        // Both the revision and the hash are recorded as failed. The contains test keeps a
        // revision from being listed twice.
        QList<qint64> &failed = _state.progress.failed_revisions;
        if (!failed.contains(UpdateRules::revision_of(failed_record)))
            failed.append(UpdateRules::revision_of(failed_record));
        UpdateRules::mark_failed_hash(_state, failed_record.value(QStringLiteral("sha256")));
        _state.attempts = 0;
        // The healthy pack it replaced runs instead, when it still can.
        const QJsonValue previous = _state.previous;
        // The short circuit matters: _mount runs only on a pack that has just been verified, and a
        // successful _mount also sets the revision logged and returned below.
        const bool fallback = previous.isObject() && verify_record(previous.toObject()) && _mount(previous.toObject());
        _state.active = fallback ? previous : QJsonValue();
        _state.previous = QJsonValue();
        if (fallback)
            _log(QStringLiteral("fell back to revision %1").arg(_mounted_revision));
    }
    _save();
    _log(QStringLiteral("mounted revision=%1 rolled_back=%2 attempts=%3")
             .arg(_mounted_revision)
             .arg(_rolled_back ? QStringLiteral("true") : QStringLiteral("false"))
             .arg(_state.attempts));
    _mount_result = MountResult{_mounted_revision, _rolled_back};
    return *_mount_result;
}

// The mounted fields change only after the resource tree accepts the file. A refused pack
// therefore leaves the revision at 0, which callers read as the base, until a fallback mounts.
bool UpdateGuard::_mount(const QJsonObject &record)
{
    if (!platform::ResourceTree::mount(_path(record, QStringLiteral("file"))))
        return false;
    _mounted_record = record;
    _mounted_revision = int(UpdateRules::revision_of(record));
    return true;
}

// A healthy revision of 0 stands for the base, so it matches no record and the answer is null.
// Otherwise the record must carry exactly the healthy revision and still pass verification.
QJsonValue UpdateGuard::_healthy_fallback()
{
    const qint64 healthy = _state.healthy_revision;
    for (const QJsonValue &record : {_state.active, _state.previous}) {
        if (record.isObject() && healthy > 0 && UpdateRules::revision_of(record) == healthy && verify_record(record.toObject()))
            return record;
    }
    return QJsonValue();
}

void UpdateGuard::_forget_damaged(const QJsonObject &record)
{
    _warn(QStringLiteral("stored pack of revision %1 failed verification; it is removed and fetched again")
              .arg(UpdateRules::revision_of(record)));
    for (const char *key : {"file", "manifest_file", "sig_file"})
        QFile::remove(_path(record, QLatin1String(key)));
    // The channel may take this revision again (not an older one: the
    // issue time still holds the line).
    const qint64 revision = UpdateRules::revision_of(record);
    // If the highest manifest revision taken is 7 and pack 7 is damaged, the mark drops to 6, so 7
    // counts as new again. If the mark is already 5, it stays there; it is never raised.
    if (_state.progress.manifest_revision >= revision)
        _state.progress.manifest_revision = revision - 1;
}

// Trust runs from the signature to the manifest and from the manifest to the pack: size and hash
// are compared with the signed manifest, not with the stored record. The record supplies the file
// names, the revision to match and the channel, so a pack taken from another channel is judged
// under its own.
bool UpdateGuard::verify_record(const QJsonObject &object) const
{
    const auto record = PackRecord::from_json(object);
    if (!record)
        return false;
    const auto manifest = read_file(_root + record->manifest_file);
    const auto signature = read_file(_root + record->sig_file);
    if (!manifest || !signature)
        return false;
    const ParseResult parsed = UpdateRules::parse_manifest(*manifest, *signature, _ctx(record->channel));
    if (!parsed)
        return false;
    const Manifest m = Manifest::from_json(parsed.value());
    if (m.revision != record->revision || !m.pack)
        return false;
    const QString file = _root + record->file;
    if (!QFileInfo(file).isFile())
        return false;
    // The size comparison comes first, so a truncated file is refused without hashing it. The
    // resource file's structure is checked only once its hash matches.
    return UpdateRules::file_size(file) == m.pack->size && UpdateRules::sha256_file(file) == m.pack->sha256
        && rcc_check::check_file(file).ok();
}

void UpdateGuard::report_ready()
{
    if (_reported_ready)
        return;
    _reported_ready = true;
    _state.healthy_revision = _mounted_revision;
    _state.attempts = 0;
    const QJsonValue active = _state.active;
    // While the base runs, an active record already listed as failed is dropped. This has to
    // precede the clean-up, which keeps the files of whatever record is still active.
    if (_mounted_revision == 0 && active.isObject()
        && _state.progress.failed_revisions.contains(UpdateRules::revision_of(active)))
        _state.active = QJsonValue();
    _save();
    _cleanup_unreferenced();
    _log(QStringLiteral("ready revision=%1").arg(_mounted_revision));
    if (!_test_base.isEmpty() && qEnvironmentVariable("ZELMORA_UPDATES_TEST_QUIT") == u"1")
        _test_quit();
}

// Uses up the trial in one step by setting the count to the limit that mount_for_boot hands to the
// selection. The base and a revision already reported healthy are exempt, so a call after
// report_ready changes nothing.
void UpdateGuard::report_failed()
{
    if (_mounted_revision <= 0
        || _mounted_revision == _state.healthy_revision)
        return;
    _state.attempts = MAX_ATTEMPTS;
    _save();
    _log(QStringLiteral("load failed revision=%1").arg(_mounted_revision));
}

// Builds the set of files named by the active, staged and previous records, then deletes
// everything else in the two folders, hidden files included. Paths are cleaned on both sides
// because they are compared as plain strings. A new kind of stored record must be added to this
// list or its files are lost.
void UpdateGuard::_cleanup_unreferenced()
{
    QSet<QString> keep;
    for (const QJsonValue &record : {_state.active, _state.staged, _state.previous}) {
        if (!record.isObject())
            continue;
        for (const char *key : {"file", "manifest_file", "sig_file"})
            keep.insert(QDir::cleanPath(_path(record.toObject(), QLatin1String(key))));
    }
    for (const char *folder : {"packs", "manifests"}) {
        QDir dir(_root + QLatin1String(folder));
        for (const QString &name : dir.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
            if (!keep.contains(QDir::cleanPath(dir.filePath(name))))
                dir.remove(name);
        }
    }
}

// The mounted revision is left alone, so this run still reports its pack and has_pack can stay
// true until the restart. The failed revisions in the progress data also survive.
void UpdateGuard::reset_to_base()
{
    _state.active = _state.staged = _state.previous = QJsonValue();
    _state.attempts = 0;
    _state.healthy_revision = 0;
    _save();
    for (const char *folder : {"packs", "manifests", "tmp", "partial"})
        _remove_dir_files(_root + QLatin1String(folder));
}

bool UpdateGuard::has_pack() const
{
    return _mounted_revision > 0 || _state.active.isObject() || _state.staged.isObject();
}

// The test quit ends the run one second after the healthy report, and never
// while a check or a download runs, looking again every 0.2 seconds. Time
// is read on frames, so tests step it by hand.
void UpdateGuard::_test_quit()
{
    _quit_check_ms = platform::Clock::monotonic_ms() + 1000;
    // The unique connection means a repeated call only moves the deadline and never adds a second
    // handler.
    connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this, &UpdateGuard::_on_quit_frame,
            Qt::UniqueConnection);
}

void UpdateGuard::_on_quit_frame()
{
    const qint64 now = platform::Clock::monotonic_ms();
    // A deadline of -1 means no quit is pending. Reported ready at 5000 ms, the first look comes
    // at 6000; if a download is running on a frame at 6010, the next look is due at 6210.
    if (_quit_check_ms < 0 || now < _quit_check_ms)
        return;
    if (_checking || _downloading) {
        _quit_check_ms = now + 200;
        return;
    }
    // The deadline is cleared and the frame signal disconnected before the handler runs, so later
    // frames cannot call it again.
    _quit_check_ms = -1;
    disconnect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this, &UpdateGuard::_on_quit_frame);
    if (_quit)
        _quit();
}
