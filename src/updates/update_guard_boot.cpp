// The boot side of the update service: choosing and mounting the pack to
// start, the health reports, storage upkeep and the reset to base.
#include "updates/update_guard.h"

#include "platform/clock.h"
#include "platform/frame_clock.h"
#include "platform/json_util.h"
#include "platform/resource_tree.h"
#include "updates/build_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QSet>

namespace {

qint64 revision_of(const QJsonValue &record)
{
    return platform::json::integer(record.toObject(), QStringLiteral("revision"));
}

bool contains_revision(const QJsonArray &list, qint64 revision)
{
    for (const QJsonValue &v : list)
        if (platform::json::is_integer(v) && qint64(v.toDouble()) == revision)
            return true;
    return false;
}

std::optional<QByteArray> read_file(const QString &path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

} // namespace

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
        // Not marked failed: the files changed, not the pack. The clean-up
        // after the next healthy report removes them.
        _last_error = QStringLiteral("stored pack failed verification");
        const QJsonValue previous = _state.value(QStringLiteral("previous"));
        const bool previous_ok = previous.isObject() && verify_record(previous.toObject());
        _state.insert(QStringLiteral("active"), previous_ok ? previous : QJsonValue());
        _state.insert(QStringLiteral("previous"), QJsonValue());
        record = _state.value(QStringLiteral("active"));
    }

    if (record.isObject()) {
        const QJsonObject chosen = record.toObject();
        const qint64 revision = revision_of(chosen);
        if (revision != platform::json::integer(_state, QStringLiteral("healthy_revision"))) {
            _state.insert(QStringLiteral("attempts"),
                          platform::json::integer(_state, QStringLiteral("attempts")) + 1);
        }
        // Counted before mounting: a start that dies while mounting or
        // before its healthy report has used its attempt.
        _save();
        if (platform::ResourceTree::mount(_path(chosen, QStringLiteral("file")))) {
            _mounted_record = chosen;
            _mounted_revision = int(revision);
        } else {
            _last_error = QStringLiteral("mounting the pack failed");
            QJsonArray failed = _state.value(QStringLiteral("failed_revisions")).toArray();
            if (!contains_revision(failed, revision))
                failed.append(revision);
            _state.insert(QStringLiteral("failed_revisions"), failed);
            _state.insert(QStringLiteral("active"), QJsonValue());
            _state.insert(QStringLiteral("attempts"), 0);
        }
    }
    _save();
    _log(QStringLiteral("mounted revision=%1 rolled_back=%2 attempts=%3")
             .arg(_mounted_revision)
             .arg(_rolled_back ? QStringLiteral("true") : QStringLiteral("false"))
             .arg(platform::json::integer(_state, QStringLiteral("attempts"))));
    _mount_result = MountResult{_mounted_revision, _rolled_back};
    return *_mount_result;
}

bool UpdateGuard::verify_record(const QJsonObject &record) const
{
    const auto manifest = read_file(_path(record, QStringLiteral("manifest_file")));
    const auto signature = read_file(_path(record, QStringLiteral("sig_file")));
    if (!manifest || !signature)
        return false;
    const ParseResult parsed =
        UpdateRules::parse_manifest(*manifest, *signature, _ctx(platform::json::str(record, QStringLiteral("channel"))));
    if (!parsed.ok)
        return false;
    const QJsonValue pack = parsed.manifest.value(QStringLiteral("pack"));
    if (platform::json::integer(parsed.manifest, QStringLiteral("revision"), -1) != revision_of(record)
        || !pack.isObject())
        return false;
    const QString file = _path(record, QStringLiteral("file"));
    if (!QFileInfo(file).isFile())
        return false;
    return UpdateRules::file_size(file) == platform::json::integer(pack.toObject(), QStringLiteral("size"), -1)
        && UpdateRules::sha256_file(file) == pack.toObject().value(QStringLiteral("sha256")).toString();
}

void UpdateGuard::report_ready()
{
    if (_reported_ready)
        return;
    _reported_ready = true;
    _state.insert(QStringLiteral("healthy_revision"), _mounted_revision);
    _state.insert(QStringLiteral("attempts"), 0);
    const QJsonValue active = _state.value(QStringLiteral("active"));
    if (_mounted_revision == 0 && active.isObject()
        && contains_revision(_state.value(QStringLiteral("failed_revisions")).toArray(), revision_of(active)))
        _state.insert(QStringLiteral("active"), QJsonValue());
    _save();
    _cleanup_unreferenced();
    _log(QStringLiteral("ready revision=%1").arg(_mounted_revision));
    if (!_test_base.isEmpty() && qEnvironmentVariable("ZELMORA_UPDATES_TEST_QUIT") == u"1")
        _test_quit();
}

void UpdateGuard::report_failed()
{
    if (_mounted_revision <= 0
        || _mounted_revision == platform::json::integer(_state, QStringLiteral("healthy_revision")))
        return;
    _state.insert(QStringLiteral("attempts"), MAX_ATTEMPTS);
    _save();
    _log(QStringLiteral("load failed revision=%1").arg(_mounted_revision));
}

void UpdateGuard::_cleanup_unreferenced()
{
    QSet<QString> keep;
    for (const char *slot : {"active", "staged", "previous"}) {
        const QJsonValue record = _state.value(QLatin1String(slot));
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

void UpdateGuard::reset_to_base()
{
    for (const char *key : {"active", "staged", "previous"})
        _state.insert(QLatin1String(key), QJsonValue());
    _state.insert(QStringLiteral("attempts"), 0);
    _state.insert(QStringLiteral("healthy_revision"), 0);
    _save();
    for (const char *folder : {"packs", "manifests", "tmp"})
        _remove_dir_files(_root + QLatin1String(folder));
}

bool UpdateGuard::has_pack() const
{
    return _mounted_revision > 0 || _state.value(QStringLiteral("active")).isObject()
        || _state.value(QStringLiteral("staged")).isObject();
}

// The test quit ends the run one second after the healthy report, and never
// while a check or a download runs, looking again every 0.2 seconds. Time
// is read on frames, so tests step it by hand.
void UpdateGuard::_test_quit()
{
    _quit_check_ms = platform::Clock::monotonic_ms() + 1000;
    connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this, &UpdateGuard::_on_quit_frame,
            Qt::UniqueConnection);
}

void UpdateGuard::_on_quit_frame()
{
    const qint64 now = platform::Clock::monotonic_ms();
    if (_quit_check_ms < 0 || now < _quit_check_ms)
        return;
    if (_checking || _downloading) {
        _quit_check_ms = now + 200;
        return;
    }
    _quit_check_ms = -1;
    disconnect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this, &UpdateGuard::_on_quit_frame);
    if (_quit)
        _quit();
}
