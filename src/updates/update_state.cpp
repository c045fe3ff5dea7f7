// The update rules' state half: the state file (defaults, loading with
// normalisation, writing), per-channel progress, crash-safe file moves and
// the boot selection. The manifest half is in update_rules.cpp.
#include "updates/update_rules.h"

#include "platform/json_util.h"
#include "updates/state_numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace update_numbers {

// Doubles beyond this cannot be turned into qint64 safely.
constexpr double INT_LIMIT = 9.0e18;

// The loose integer reading of stored state: numbers (a fractional part is
// truncated) and decimal texts; anything else has no integer form.
std::optional<qint64> int_form(const QJsonValue &v)
{
    double d = 0;
    if (v.isDouble()) {
        d = v.toDouble();
    } else if (v.isString()) {
        bool ok = false;
        const QString s = v.toString().trimmed();
        const qint64 n = s.toLongLong(&ok);
        if (ok)
            return n;
        d = s.toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(d) || std::fabs(d) >= INT_LIMIT)
        return std::nullopt;
    return static_cast<qint64>(std::trunc(d));
}

qint64 to_int(const QJsonValue &v, qint64 fallback)
{
    return int_form(v).value_or(fallback);
}

} // namespace update_numbers

using update_numbers::int_form;
using update_numbers::to_int;

namespace {

// JSON writer for the state file: one tab per level, keys sorted (a
// QJsonObject iterates in key order).
void write_json(QByteArray &out, const QJsonValue &v, int depth)
{
    const auto indent = [&out](int n) { out.append(QByteArray(n, '\t')); };
    switch (v.type()) {
    case QJsonValue::Object: {
        const QJsonObject obj = v.toObject();
        if (obj.isEmpty()) {
            out.append("{}");
            return;
        }
        out.append("{\n");
        qsizetype i = 0;
        for (auto it = obj.begin(); it != obj.end(); ++it, ++i) {
            indent(depth + 1);
            write_json(out, QJsonValue(it.key()), depth + 1);
            out.append(": ");
            write_json(out, it.value(), depth + 1);
            out.append(i + 1 < obj.size() ? ",\n" : "\n");
        }
        indent(depth);
        out.append('}');
        return;
    }
    case QJsonValue::Array: {
        const QJsonArray arr = v.toArray();
        if (arr.isEmpty()) {
            out.append("[]");
            return;
        }
        out.append("[\n");
        for (qsizetype i = 0; i < arr.size(); ++i) {
            indent(depth + 1);
            write_json(out, arr.at(i), depth + 1);
            out.append(i + 1 < arr.size() ? ",\n" : "\n");
        }
        indent(depth);
        out.append(']');
        return;
    }
    default: {
        // Scalars: let Qt do the escaping and number formatting.
        QByteArray one = QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact);
        out.append(one.mid(1, one.size() - 2));
        return;
    }
    }
}

} // namespace

// ---------------------------------------------------------------------------
// Update state

QJsonObject UpdateRules::default_state(qint64 version_code)
{
    const QJsonValue null(QJsonValue::Null);
    return QJsonObject{
        {QStringLiteral("state_version"), STATE_VERSION},
        {QStringLiteral("base_version_code"), version_code},
        {QStringLiteral("manifest_revision"), 0},
        {QStringLiteral("manifest_issued"), 0},
        {QStringLiteral("active"), null},
        {QStringLiteral("staged"), null},
        {QStringLiteral("previous"), null},
        {QStringLiteral("healthy_revision"), 0},
        {QStringLiteral("failed_revisions"), QJsonArray()},
        {QStringLiteral("failed_hashes"), QJsonArray()},
        {QStringLiteral("channels"), QJsonObject()},
        {QStringLiteral("attempts"), 0},
        {QStringLiteral("last_check"), 0},
        {QStringLiteral("last_fresh_check"), 0},
        {QStringLiteral("seen_notes_revision"), 0},
        {QStringLiteral("seen_notes_version_code"), 0},
        {QStringLiteral("bucket"), static_cast<int>(QRandomGenerator::global()->bounded(100))},
        {QStringLiteral("apk"), null},
        {QStringLiteral("channel"), QStringLiteral("stable")},
        {QStringLiteral("current_notes"), null},
    };
}

QJsonObject UpdateRules::load_state(const QString &path, qint64 version_code)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return default_state(version_code);
    return state_from_bytes(file.readAll(), version_code);
}

QJsonObject UpdateRules::state_from_bytes(const QByteArray &bytes, qint64 version_code)
{
    const QJsonObject defaults = default_state(version_code);
    const auto parsed = platform::json::parse_object(bytes);
    if (!parsed || to_int(parsed->value(QStringLiteral("state_version")), 0) != STATE_VERSION)
        return defaults;
    const QJsonObject &file = *parsed;

    QJsonObject state = defaults;
    for (auto it = defaults.begin(); it != defaults.end(); ++it) {
        if (file.contains(it.key()))
            state.insert(it.key(), file.value(it.key()));
    }
    static const char *const int_keys[] = {
        "base_version_code", "manifest_revision", "manifest_issued", "healthy_revision", "attempts",
        "last_check", "last_fresh_check", "seen_notes_revision", "seen_notes_version_code", "bucket",
    };
    for (const char *key : int_keys) {
        const QString k = QLatin1String(key);
        // Values that are no number at all fall back to the default's.
        state.insert(k, to_int(state.value(k), to_int(defaults.value(k), 0)));
    }

    QJsonArray failed;
    const QJsonValue stored = state.value(QStringLiteral("failed_revisions"));
    if (stored.isArray()) {
        for (const QJsonValue &v : stored.toArray()) {
            if (const auto n = int_form(v))
                failed.append(*n);
        }
    }
    state.insert(QStringLiteral("failed_revisions"), failed);

    QJsonArray failed_hashes;
    for (const QJsonValue &v : state.value(QStringLiteral("failed_hashes")).toArray()) {
        if (is_hex64(v) && !failed_hashes.contains(v))
            failed_hashes.append(v);
    }
    state.insert(QStringLiteral("failed_hashes"), failed_hashes);

    const QString channel = state.value(QStringLiteral("channel")).toString();
    if (channel != QLatin1String("stable") && channel != QLatin1String("pilot"))
        state.insert(QStringLiteral("channel"), QStringLiteral("stable"));

    // The progress of the channels not in use. A file from before
    // per-channel progress holds one shared set: it is the stable
    // channel's, so a device on pilot starts pilot afresh.
    QJsonObject channels;
    if (!file.contains(QStringLiteral("channels")) && state.value(QStringLiteral("channel")) == QLatin1String("pilot")) {
        channels.insert(QStringLiteral("stable"), channel_progress(state));
        set_channel_progress(state, QJsonObject());
    }
    const QJsonObject stored_channels = file.value(QStringLiteral("channels")).toObject();
    for (const char *name : {"stable", "pilot"}) {
        const QJsonValue progress = stored_channels.value(QLatin1String(name));
        if (progress.isObject() && name != state.value(QStringLiteral("channel")).toString()) {
            QJsonObject scratch;
            set_channel_progress(scratch, progress.toObject());
            channels.insert(QLatin1String(name), channel_progress(scratch));
        }
    }
    state.insert(QStringLiteral("channels"), channels);
    state.insert(QStringLiteral("current_notes"), QJsonValue(QJsonValue::Null));
    return state;
}

QByteArray UpdateRules::state_json(const QJsonObject &state)
{
    QByteArray out;
    write_json(out, state, 0);
    out.append('\n');
    return out;
}

bool UpdateRules::save_state(const QString &path, const QJsonObject &state)
{
    return write_atomic_bytes(path, state_json(state));
}

bool UpdateRules::write_atomic(const QString &path, const QString &text)
{
    return write_atomic_bytes(path, text.toUtf8());
}

bool UpdateRules::write_atomic_bytes(const QString &path, const QByteArray &bytes)
{
    const QString tmp = path + QStringLiteral(".tmp");
    QFile file(tmp);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    // The data must be on disk before the rename makes it the real file,
    // or a power cut could leave an empty file under the target name.
    const bool synced = written && ::fsync(file.handle()) == 0;
    file.close();
    if (!synced) {
        // Never move a partial file over a good one.
        QFile::remove(tmp);
        return false;
    }
    return move_replace(tmp, path);
}

QJsonObject UpdateRules::channel_progress(const QJsonObject &state)
{
    QJsonArray failed;
    for (const QJsonValue &v : state.value(QStringLiteral("failed_revisions")).toArray()) {
        if (const auto n = int_form(v))
            failed.append(*n);
    }
    return QJsonObject{
        {QStringLiteral("manifest_revision"), to_int(state.value(QStringLiteral("manifest_revision")), 0)},
        {QStringLiteral("manifest_issued"), to_int(state.value(QStringLiteral("manifest_issued")), 0)},
        {QStringLiteral("failed_revisions"), failed},
    };
}

void UpdateRules::set_channel_progress(QJsonObject &state, const QJsonObject &progress)
{
    state.insert(QStringLiteral("manifest_revision"), to_int(progress.value(QStringLiteral("manifest_revision")), 0));
    state.insert(QStringLiteral("manifest_issued"), to_int(progress.value(QStringLiteral("manifest_issued")), 0));
    QJsonArray failed;
    for (const QJsonValue &v : progress.value(QStringLiteral("failed_revisions")).toArray()) {
        if (const auto n = int_form(v))
            failed.append(*n);
    }
    state.insert(QStringLiteral("failed_revisions"), failed);
}

void UpdateRules::switch_channel(QJsonObject &state, const QString &channel)
{
    const QString from = state.value(QStringLiteral("channel")).toString();
    if (from == channel)
        return;
    QJsonObject channels = state.value(QStringLiteral("channels")).toObject();
    channels.insert(from, channel_progress(state));
    set_channel_progress(state, channels.value(channel).toObject());
    channels.remove(channel);
    state.insert(QStringLiteral("channels"), channels);
    state.insert(QStringLiteral("channel"), channel);
}

void UpdateRules::mark_failed_hash(QJsonObject &state, const QJsonValue &sha256)
{
    QJsonArray hashes = state.value(QStringLiteral("failed_hashes")).toArray();
    if (is_hex64(sha256) && !hashes.contains(sha256))
        hashes.append(sha256);
    state.insert(QStringLiteral("failed_hashes"), hashes);
}

namespace {

// Data first, then the folder entry that names it: after a power cut the
// target holds either the old file or the whole new one.
void sync_path(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd); // best effort: a file system without fsync still renamed
    ::close(fd);
}

bool renamed(const QByteArray &src, const QByteArray &dst)
{
    sync_path(src, O_RDONLY);
    if (std::rename(src.constData(), dst.constData()) != 0)
        return false;
    const qsizetype slash = dst.lastIndexOf('/');
    sync_path(slash > 0 ? dst.left(slash) : QByteArray("."), O_RDONLY | O_DIRECTORY);
    return true;
}

} // namespace

bool UpdateRules::move_replace(const QString &source, const QString &target)
{
    const QByteArray src = QFile::encodeName(source);
    const QByteArray dst = QFile::encodeName(target);
    if (renamed(src, dst))
        return true;
    // Without a source there is nothing to move: removing the target then
    // would only lose data.
    const QFileInfo from(source);
    if (!from.exists() && !from.isSymLink())
        return false;
    const QFileInfo to(target);
    if (!to.exists() && !to.isSymLink())
        return false;
    const bool removed = (to.isDir() && !to.isSymLink()) ? QDir().rmdir(target) : QFile::remove(target);
    if (!removed)
        return false;
    return renamed(src, dst);
}

// ---------------------------------------------------------------------------
// Boot selection

BootSelection UpdateRules::select_for_boot(QJsonObject &state, int max_attempts)
{
    const QJsonValue null(QJsonValue::Null);
    const qint64 healthy = to_int(state.value(QStringLiteral("healthy_revision")), 0);

    const QJsonValue staged = state.value(QStringLiteral("staged"));
    const QJsonValue active_before = state.value(QStringLiteral("active"));
    // Revisions count per channel: a pack staged on another channel than
    // the running one replaces it whatever the numbers say.
    const auto channel_of = [](const QJsonValue &record) { return record.toObject().value(QStringLiteral("channel")); };
    if (staged.isObject()
        && (!active_before.isObject() || UpdateRules::revision_of(staged) > UpdateRules::revision_of(active_before)
            || channel_of(staged) != channel_of(active_before))) {
        // A healthy pack stays as the rollback target; one still on trial is
        // dropped in favour of the older, proven one.
        if (active_before.isObject() && UpdateRules::revision_of(active_before) == healthy)
            state.insert(QStringLiteral("previous"), active_before);
        state.insert(QStringLiteral("active"), staged);
        state.insert(QStringLiteral("staged"), null);
        state.insert(QStringLiteral("attempts"), 0);
    }

    BootSelection out;
    const QJsonValue active = state.value(QStringLiteral("active"));
    const qint64 attempts = to_int(state.value(QStringLiteral("attempts")), 0);
    if (active.isObject() && UpdateRules::revision_of(active) != healthy && attempts >= max_attempts) {
        QJsonArray failed = state.value(QStringLiteral("failed_revisions")).toArray();
        const qint64 rev = UpdateRules::revision_of(active);
        if (!UpdateRules::contains_revision(failed, rev))
            failed.append(rev);
        state.insert(QStringLiteral("failed_revisions"), failed);
        mark_failed_hash(state, active.toObject().value(QStringLiteral("sha256")));
        const QJsonValue previous = state.value(QStringLiteral("previous"));
        const QJsonValue next =
            (previous.isObject() && !UpdateRules::contains_revision(failed, UpdateRules::revision_of(previous))) ? previous : null;
        state.insert(QStringLiteral("active"), next);
        state.insert(QStringLiteral("previous"), null);
        state.insert(QStringLiteral("attempts"), 0);
        out.rolled_back = true;
        out.record = next;
        return out;
    }
    out.record = active.isObject() ? active : null;
    return out;
}
