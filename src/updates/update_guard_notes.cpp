// What the client's screens ask of the update service: version, last check,
// channel, the installer offer and release notes handed out once.
#include "updates/update_guard.h"

#include "platform/json_util.h"
#include "platform/resource_tree.h"
#include "updates/build_info.h"

QString NotesEntry::kind_name() const
{
    return kind == Kind::apk ? QStringLiteral("apk") : QStringLiteral("pack");
}

QString UpdateGuard::version_name() const
{
    return BuildInfo::VERSION_NAME;
}

int UpdateGuard::version_code() const
{
    return BuildInfo::VERSION_CODE;
}

qint64 UpdateGuard::last_check_unix() const
{
    return _state.last_check;
}

qint64 UpdateGuard::last_fresh_check_unix() const
{
    return _state.last_fresh_check;
}

QString UpdateGuard::channel() const
{
    return _state.channel;
}

void UpdateGuard::set_channel(const QString &channel)
{
    if (channel != u"stable" && channel != u"pilot")
        return;
    // Choosing the current channel again ends here, so the switch, the save and the log line
    // happen only on a real change.
    if (channel == this->channel())
        return;
    UpdateRules::switch_channel(_state, channel);
    _save();
    _log(QStringLiteral("channel=%1").arg(channel));
}

// An install can overtake the stored offer, so it is compared with the running build on each call:
// with build 41, an offer of 41 yields nothing and one of 42 is returned.
std::optional<QJsonObject> UpdateGuard::apk_required() const
{
    const QJsonValue apk = _state.apk;
    if (!apk.isObject())
        return std::nullopt;
    if (platform::json::integer(apk.toObject(), QStringLiteral("version_code")) <= BuildInfo::VERSION_CODE)
        return std::nullopt;
    return apk.toObject();
}

// The file is keyed by the version code as decimal text, so 41 looks up "41". A missing file or
// bad JSON gives an empty object, which pending_notes and latest_notes take as no notes.
QJsonObject UpdateGuard::installer_notes(int version_code)
{
    const auto text = platform::ResourceTree::read(QStringLiteral("boot/changelog.json"));
    if (!text)
        return {};
    const auto file = platform::json::parse_object(*text);
    if (!file)
        return {};
    return platform::json::object(*file, QString::number(version_code));
}

void UpdateGuard::mark_notes_seen()
{
    _state.seen_notes_version_code = BuildInfo::VERSION_CODE;
    // The maximum keeps the mark from falling when an older pack is mounted: seen 12 and mounted 9
    // leaves 12.
    _state.seen_notes_revision = qMax<qint64>(_state.seen_notes_revision, _mounted_revision);
    _save();
}

std::optional<NotesEntry> UpdateGuard::pending_notes()
{
    // Returns with the seen marks untouched, so the notes are still pending on a later call.
    if (!_reported_ready)
        return std::nullopt;

    const qint64 seen_code = _state.seen_notes_version_code;
    if (seen_code == 0) {
        // A fresh installation shows no notes.
        _state.seen_notes_version_code = BuildInfo::VERSION_CODE;
        _state.seen_notes_revision = _mounted_revision;
        _save();
        return std::nullopt;
    }

    if (seen_code < BuildInfo::VERSION_CODE) {
        const QJsonObject notes = installer_notes(BuildInfo::VERSION_CODE);
        // Marked before the notes are looked at, so a version without notes is not looked up
        // again. This also raises the seen revision, so the pack check below finds nothing new
        // after a version change.
        mark_notes_seen();
        if (!notes.isEmpty())
            return NotesEntry{NotesEntry::Kind::apk, BuildInfo::VERSION_CODE, 0, notes};
    }

    if (!_mounted_record.isEmpty() && _mounted_revision > _state.seen_notes_revision) {
        const QJsonObject notes = platform::json::object(_mounted_record, QStringLiteral("notes"));
        mark_notes_seen();
        if (!notes.isEmpty()) {
            _log(QStringLiteral("notes revision=%1").arg(_mounted_revision));
            return NotesEntry{NotesEntry::Kind::pack, 0, _mounted_revision, notes};
        }
    }
    return std::nullopt;
}

// Ignores the seen marks and changes nothing, so it can be asked repeatedly. The mounted pack's
// notes come first, the installer's only when the pack has none.
std::optional<NotesEntry> UpdateGuard::latest_notes() const
{
    if (!_mounted_record.isEmpty()) {
        const QJsonObject notes = platform::json::object(_mounted_record, QStringLiteral("notes"));
        if (!notes.isEmpty())
            return NotesEntry{NotesEntry::Kind::pack, 0, _mounted_revision, notes};
    }
    const QJsonObject notes = installer_notes(BuildInfo::VERSION_CODE);
    if (!notes.isEmpty())
        return NotesEntry{NotesEntry::Kind::apk, BuildInfo::VERSION_CODE, 0, notes};
    return std::nullopt;
}
