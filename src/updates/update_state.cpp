// The update rules' state half: the state file (defaults, loading with
// normalisation, writing), per-channel progress, crash-safe file moves and
// the boot selection. The manifest half is in update_rules.cpp.
#include "updates/update_rules.h"

#include "platform/json_util.h"
#include "updates/update_records.h"
#include "updates/state_numbers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>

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

UpdateState UpdateRules::default_state(qint64 version_code)
{
    return UpdateState::defaults(version_code);
}

UpdateState UpdateRules::load_state(const QString &path, qint64 version_code)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return default_state(version_code);
    return state_from_bytes(file.readAll(), version_code);
}

UpdateState UpdateRules::state_from_bytes(const QByteArray &bytes, qint64 version_code)
{
    const auto parsed = platform::json::parse_object(bytes);
    if (!parsed)
        return default_state(version_code);
    return UpdateState::from_json(*parsed, version_code);
}

QByteArray UpdateRules::state_json(const QJsonObject &state)
{
    QByteArray out;
    write_json(out, state, 0);
    out.append('\n');
    return out;
}

bool UpdateRules::save_state(const QString &path, const UpdateState &state)
{
    return write_atomic_bytes(path, state_json(state.to_json()));
}

bool UpdateRules::write_atomic(const QString &path, const QString &text)
{
    return write_atomic_bytes(path, text.toUtf8());
}

namespace {

// Writes the whole of `bytes` into an open QSaveFile and puts them on disk
// before the commit renames the file into place.
bool write_synced(QSaveFile &file, const QByteArray &bytes)
{
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush()
        && ::fsync(file.handle()) == 0;
}

void sync_folder_of(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    (void)::fsync(fd); // best effort: a file system without fsync still renamed
    ::close(fd);
}

} // namespace

bool UpdateRules::write_atomic_bytes(const QString &path, const QByteArray &bytes)
{
    QSaveFile file(path);
    if (!write_synced(file, bytes)) {
        // Never move a partial file over a good one.
        file.cancelWriting();
        return false;
    }
    const bool committed = file.commit();
    sync_folder_of(path);
    return committed;
}

bool UpdateRules::write_atomic_pair(const QString &first_path, const QByteArray &first, const QString &second_path,
                                    const QByteArray &second)
{
    QSaveFile a(first_path);
    QSaveFile b(second_path);
    if (!write_synced(a, first) || !write_synced(b, second)) {
        a.cancelWriting();
        b.cancelWriting();
        return false;
    }
    const bool committed = a.commit() && b.commit();
    sync_folder_of(first_path);
    sync_folder_of(second_path);
    return committed;
}

void UpdateRules::switch_channel(UpdateState &state, const QString &channel)
{
    if (state.channel == channel)
        return;
    state.channels.insert(state.channel, state.progress);
    state.progress = state.channels.take(channel);
    state.channel = channel;
}

void UpdateRules::mark_failed_hash(UpdateState &state, const QJsonValue &sha256)
{
    if (is_hex64(sha256) && !state.failed_hashes.contains(sha256.toString()))
        state.failed_hashes.append(sha256.toString());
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

BootSelection UpdateRules::select_for_boot(UpdateState &state, int max_attempts)
{
    const QJsonValue null(QJsonValue::Null);
    const QJsonValue staged = state.staged;
    const QJsonValue active_before = state.active;
    // Revisions count per channel: a pack staged on another channel than
    // the running one replaces it whatever the numbers say.
    const auto channel_of = [](const QJsonValue &record) { return record.toObject().value(QStringLiteral("channel")); };
    if (staged.isObject()
        && (!active_before.isObject() || revision_of(staged) > revision_of(active_before)
            || channel_of(staged) != channel_of(active_before))) {
        // A healthy pack stays as the rollback target; one still on trial is
        // dropped in favour of the older, proven one.
        if (active_before.isObject() && revision_of(active_before) == state.healthy_revision)
            state.previous = active_before;
        state.active = staged;
        state.staged = null;
        state.attempts = 0;
    }

    BootSelection out;
    const QJsonValue active = state.active;
    if (active.isObject() && revision_of(active) != state.healthy_revision && state.attempts >= max_attempts) {
        const qint64 rev = revision_of(active);
        QList<qint64> &failed = state.progress.failed_revisions;
        if (!failed.contains(rev))
            failed.append(rev);
        mark_failed_hash(state, active.toObject().value(QStringLiteral("sha256")));
        const QJsonValue previous = state.previous;
        const QJsonValue next = (previous.isObject() && !failed.contains(revision_of(previous))) ? previous : null;
        state.active = next;
        state.previous = null;
        state.attempts = 0;
        out.rolled_back = true;
        out.record = next;
        return out;
    }
    out.record = active.isObject() ? active : null;
    return out;
}
