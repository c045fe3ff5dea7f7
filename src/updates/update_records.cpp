/*
 * Turns pack records, manifests and the update state into typed structs and back into JSON.
 * Reading reports no field errors; a pack record is refused only when its value is no object. Pack
 * records and manifests are written by laying the typed fields over what was kept of the object
 * they came from, while the state is built anew. In the state, the current channel's progress sits
 * at the top level and the other channel's under "channels", and from_json and to_json must agree
 * on that split.
 */
#include "updates/update_records.h"

#include "platform/json_util.h"
#include "updates/state_numbers.h"
#include "updates/update_rules.h"

#include <QJsonArray>
#include <QRandomGenerator>

namespace {

// Keys that from_json moves into fields and strips from `other`. A key listed here without a field
// in both from_json and to_json would be lost when the record is written back.
const char *const PACK_RECORD_KEYS[] = {"revision", "sha256", "size", "channel", "file", "manifest_file",
                                        "sig_file", "contains_code", "notes"};

} // namespace

std::optional<PackRecord> PackRecord::from_json(const QJsonValue &value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    PackRecord r;
    r.revision = UpdateRules::revision_of(o);
    r.channel = platform::json::str(o, QStringLiteral("channel"));
    r.file = platform::json::str(o, QStringLiteral("file"));
    r.manifest_file = platform::json::str(o, QStringLiteral("manifest_file"));
    r.sig_file = platform::json::str(o, QStringLiteral("sig_file"));
    r.sha256 = platform::json::str(o, QStringLiteral("sha256"));
    r.size = platform::json::integer(o, QStringLiteral("size"));
    r.contains_code = platform::json::boolean(o, QStringLiteral("contains_code"), true);
    r.notes = platform::json::object(o, QStringLiteral("notes"));
    r.other = o;
    for (const char *key : PACK_RECORD_KEYS)
        r.other.remove(QLatin1String(key));
    return r;
}

QJsonObject PackRecord::to_json() const
{
    QJsonObject o = other;
    o.insert(QStringLiteral("revision"), revision);
    o.insert(QStringLiteral("channel"), channel);
    o.insert(QStringLiteral("file"), file);
    o.insert(QStringLiteral("manifest_file"), manifest_file);
    o.insert(QStringLiteral("sig_file"), sig_file);
    o.insert(QStringLiteral("sha256"), sha256);
    o.insert(QStringLiteral("size"), size);
    o.insert(QStringLiteral("contains_code"), contains_code);
    o.insert(QStringLiteral("notes"), notes);
    return o;
}

PackRecord PackRecord::for_download(const QJsonObject &manifest, const QString &channel)
{
    const Manifest m = Manifest::from_json(manifest);
    PackRecord r;
    r.revision = m.revision;
    r.channel = channel;
    const QString sha = m.pack ? m.pack->sha256 : QString();
    // Revision and hash together name the files: revision 42 with a hash starting 0a1b2c3d gives
    // packs/42-0a1b2c3d.pck. Different bytes under one revision get different names unless the
    // first eight digits agree.
    const QString stem = QStringLiteral("%1-%2").arg(m.revision).arg(sha.left(8));
    r.file = QStringLiteral("packs/") + stem + QStringLiteral(".pck");
    r.manifest_file = QStringLiteral("manifests/") + stem + QStringLiteral(".json");
    r.sig_file = QStringLiteral("manifests/") + stem + QStringLiteral(".json.sig");
    r.sha256 = sha;
    r.size = m.pack ? m.pack->size : 0;
    r.contains_code = m.pack ? m.pack->contains_code : true;
    // Manifest has no field for the notes, so they come from the raw object.
    r.notes = platform::json::object(manifest, QStringLiteral("notes"));
    return r;
}

Manifest Manifest::from_json(const QJsonObject &parsed)
{
    Manifest m;
    m.object = parsed;
    // The two underscore keys are added by the parser and were not signed, so they are dropped to
    // let to_json give back the signed object.
    m.object.remove(QStringLiteral("_issued_unix"));
    m.object.remove(QStringLiteral("_rollout"));
    m.revision = platform::json::integer(parsed, QStringLiteral("revision"));
    m.channel = platform::json::str(parsed, QStringLiteral("channel"));
    m.issued_at = platform::json::str(parsed, QStringLiteral("issued_at"));
    m.issued_unix = platform::json::integer(parsed, QStringLiteral("_issued_unix"));
    m.expires_at = platform::json::str(parsed, QStringLiteral("expires_at"));
    // Read from the derived key, not from "rollout_percent": an object that did not go through
    // parse_manifest would count as 100 here whatever it says.
    m.rollout = platform::json::integer(parsed, QStringLiteral("_rollout"), 100);
    m.engine = platform::json::str(parsed, QStringLiteral("engine"));
    m.min_app_version_code = platform::json::integer(parsed, QStringLiteral("min_app_version_code"));
    m.max_app_version_code = platform::json::integer(parsed, QStringLiteral("max_app_version_code"));
    const QJsonValue pack = parsed.value(QStringLiteral("pack"));
    if (pack.isObject()) {
        const QJsonObject p = pack.toObject();
        // Going through a variant turns a numeric id into text, so 7 becomes "7"; toString on the
        // JSON value itself would give an empty string.
        m.pack = Pack{p.value(QStringLiteral("id")).toVariant().toString(), platform::json::integer(p, QStringLiteral("size")),
                      platform::json::str(p, QStringLiteral("sha256")), platform::json::str(p, QStringLiteral("url")),
                      platform::json::boolean(p, QStringLiteral("contains_code"), true)};
    }
    return m;
}

QJsonObject Manifest::to_json() const
{
    QJsonObject o = object;
    o.insert(QStringLiteral("revision"), revision);
    o.insert(QStringLiteral("channel"), channel);
    o.insert(QStringLiteral("issued_at"), issued_at);
    // An empty expiry must leave no key at all, since the parser rejects an "expires_at" that is
    // present but no valid time.
    if (!expires_at.isEmpty())
        o.insert(QStringLiteral("expires_at"), expires_at);
    else
        o.remove(QStringLiteral("expires_at"));
    // Absent means 100: written only where it was, or where it matters.
    if (o.contains(QStringLiteral("rollout_percent")) || rollout != 100)
        o.insert(QStringLiteral("rollout_percent"), rollout);
    if (o.contains(QStringLiteral("engine")) || !engine.isEmpty())
        o.insert(QStringLiteral("engine"), engine);
    o.insert(QStringLiteral("min_app_version_code"), min_app_version_code);
    o.insert(QStringLiteral("max_app_version_code"), max_app_version_code);
    if (pack) {
        // Starts from the signed pack object, so keys without a field survive. When there is no
        // typed pack, "pack" stays as it was in the signed object.
        QJsonObject p = o.value(QStringLiteral("pack")).toObject();
        p.insert(QStringLiteral("id"), pack->id);
        p.insert(QStringLiteral("size"), pack->size);
        p.insert(QStringLiteral("sha256"), pack->sha256);
        p.insert(QStringLiteral("url"), pack->url);
        if (p.contains(QStringLiteral("contains_code")) || !pack->contains_code)
            p.insert(QStringLiteral("contains_code"), pack->contains_code);
        o.insert(QStringLiteral("pack"), p);
    }
    return o;
}

// ---------------------------------------------------------------------------
// Update state

namespace {

using update_numbers::int_form;
using update_numbers::to_int;

// Entries that int_form does not accept are skipped one by one and the rest are kept; a value that
// is no array gives an empty list.
QList<qint64> revisions_of(const QJsonValue &list)
{
    QList<qint64> out;
    for (const QJsonValue &v : list.toArray()) {
        if (const auto n = int_form(v))
            out.append(*n);
    }
    return out;
}

QJsonArray revisions_json(const QList<qint64> &list)
{
    QJsonArray out;
    for (const qint64 n : list)
        out.append(n);
    return out;
}

// A new channel name has to be added here, in the loop over the channels in UpdateState::from_json
// and in UpdateGuard::set_channel.
bool known_channel(const QString &channel)
{
    return channel == QLatin1String("stable") || channel == QLatin1String("pilot");
}

} // namespace

// Reads its three keys from whatever object holds them: the whole state file for the current
// channel, an entry of "channels" for another.
UpdateState::Progress UpdateState::Progress::from_json(const QJsonObject &object)
{
    Progress p;
    p.manifest_revision = to_int(object.value(QStringLiteral("manifest_revision")), 0);
    p.manifest_issued = to_int(object.value(QStringLiteral("manifest_issued")), 0);
    p.failed_revisions = revisions_of(object.value(QStringLiteral("failed_revisions")));
    return p;
}

QJsonObject UpdateState::Progress::to_json() const
{
    return QJsonObject{
        {QStringLiteral("manifest_revision"), manifest_revision},
        {QStringLiteral("manifest_issued"), manifest_issued},
        {QStringLiteral("failed_revisions"), revisions_json(failed_revisions)},
    };
}

UpdateState UpdateState::defaults(qint64 version_code)
{
    UpdateState s;
    s.base_version_code = version_code;
    // The draw gives 0 up to ROLLOUT_BUCKETS - 1. UpdateRules::decide compares the bucket with the
    // rollout share, so it has to be stored: a new draw at each start would move the device in and
    // out of a rollout.
    s.bucket = static_cast<qint64>(QRandomGenerator::global()->bounded(static_cast<int>(update_limits::ROLLOUT_BUCKETS)));
    return s;
}

UpdateState UpdateState::from_json(const QJsonObject &file, qint64 version_code)
{
    UpdateState s = defaults(version_code);
    // A file of another state version is dropped whole, its bucket and failed hashes included.
    if (to_int(file.value(QStringLiteral("state_version")), 0) != update_limits::STATE_VERSION)
        return s;
    // Values that are no number at all keep the default.
    const auto number = [&file](const char *key, qint64 fallback) {
        return to_int(file.value(QLatin1String(key)), fallback);
    };
    s.base_version_code = number("base_version_code", s.base_version_code);
    s.progress = Progress::from_json(file);
    // Without the contains test an absent key would store an undefined value, which is not the
    // same as the null of an empty slot.
    for (auto [key, slot] : {std::pair{"active", &s.active}, {"staged", &s.staged}, {"previous", &s.previous}}) {
        if (file.contains(QLatin1String(key)))
            *slot = file.value(QLatin1String(key));
    }
    s.healthy_revision = number("healthy_revision", 0);
    for (const QJsonValue &v : file.value(QStringLiteral("failed_hashes")).toArray()) {
        // Only 64-digit lowercase hashes are kept, each once; decide compares them as exact text.
        if (UpdateRules::is_hex64(v) && !s.failed_hashes.contains(v.toString()))
            s.failed_hashes.append(v.toString());
    }
    s.attempts = number("attempts", 0);
    s.last_check = number("last_check", 0);
    s.last_fresh_check = number("last_fresh_check", 0);
    s.seen_notes_revision = number("seen_notes_revision", 0);
    s.seen_notes_version_code = number("seen_notes_version_code", 0);
    s.bucket = number("bucket", s.bucket);
    if (file.contains(QStringLiteral("apk")))
        s.apk = file.value(QStringLiteral("apk"));
    const QString channel = file.value(QStringLiteral("channel")).toString();
    s.channel = known_channel(channel) ? channel : QStringLiteral("stable");

    // The progress of the channels not in use. A file from before
    // per-channel progress holds one shared set: it is the stable
    // channel's, so a device on pilot starts pilot afresh.
    if (!file.contains(QStringLiteral("channels")) && s.channel == QLatin1String("pilot")) {
        // The copy has to come before the reset: a pilot file at manifest revision 40 ends with 40
        // under stable and 0 for pilot, so decide can take pilot manifests numbered below 40.
        s.channels.insert(QStringLiteral("stable"), s.progress);
        s.progress = Progress();
    }
    const QJsonObject stored = file.value(QStringLiteral("channels")).toObject();
    for (const QString &name : {QStringLiteral("stable"), QStringLiteral("pilot")}) {
        const QJsonValue progress = stored.value(name);
        // An entry for the current channel is ignored, because its progress was already read from
        // the top level and must exist in one place only.
        if (progress.isObject() && name != s.channel)
            s.channels.insert(name, Progress::from_json(progress.toObject()));
    }
    return s;
}

QJsonObject UpdateState::to_json() const
{
    QJsonObject channel_list;
    for (auto it = channels.begin(); it != channels.end(); ++it)
        channel_list.insert(it.key(), it.value().to_json());
    QJsonArray hashes;
    for (const QString &h : failed_hashes)
        hashes.append(h);
    // The current channel's progress forms the base object, which puts its three keys at the top
    // level, where from_json looks for them.
    QJsonObject o = progress.to_json();
    o.insert(QStringLiteral("state_version"), qint64(update_limits::STATE_VERSION));
    o.insert(QStringLiteral("base_version_code"), base_version_code);
    o.insert(QStringLiteral("active"), active);
    o.insert(QStringLiteral("staged"), staged);
    o.insert(QStringLiteral("previous"), previous);
    o.insert(QStringLiteral("healthy_revision"), healthy_revision);
    o.insert(QStringLiteral("failed_hashes"), hashes);
    o.insert(QStringLiteral("channels"), channel_list);
    o.insert(QStringLiteral("attempts"), attempts);
    o.insert(QStringLiteral("last_check"), last_check);
    o.insert(QStringLiteral("last_fresh_check"), last_fresh_check);
    o.insert(QStringLiteral("seen_notes_revision"), seen_notes_revision);
    o.insert(QStringLiteral("seen_notes_version_code"), seen_notes_version_code);
    o.insert(QStringLiteral("bucket"), bucket);
    o.insert(QStringLiteral("apk"), apk);
    o.insert(QStringLiteral("channel"), channel);
    // The notes on show are the service's, never stored.
    o.insert(QStringLiteral("current_notes"), QJsonValue(QJsonValue::Null));
    return o;
}
