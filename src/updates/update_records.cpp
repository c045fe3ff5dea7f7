#include "updates/update_records.h"

#include "platform/json_util.h"
#include "updates/update_rules.h"

namespace {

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
    const QString stem = QStringLiteral("%1-%2").arg(m.revision).arg(sha.left(8));
    r.file = QStringLiteral("packs/") + stem + QStringLiteral(".pck");
    r.manifest_file = QStringLiteral("manifests/") + stem + QStringLiteral(".json");
    r.sig_file = QStringLiteral("manifests/") + stem + QStringLiteral(".json.sig");
    r.sha256 = sha;
    r.size = m.pack ? m.pack->size : 0;
    r.contains_code = m.pack ? m.pack->contains_code : true;
    r.notes = platform::json::object(manifest, QStringLiteral("notes"));
    return r;
}

Manifest Manifest::from_json(const QJsonObject &parsed)
{
    Manifest m;
    m.object = parsed;
    m.object.remove(QStringLiteral("_issued_unix"));
    m.object.remove(QStringLiteral("_rollout"));
    m.revision = platform::json::integer(parsed, QStringLiteral("revision"));
    m.channel = platform::json::str(parsed, QStringLiteral("channel"));
    m.issued_at = platform::json::str(parsed, QStringLiteral("issued_at"));
    m.issued_unix = platform::json::integer(parsed, QStringLiteral("_issued_unix"));
    m.expires_at = platform::json::str(parsed, QStringLiteral("expires_at"));
    m.rollout = platform::json::integer(parsed, QStringLiteral("_rollout"), 100);
    m.engine = platform::json::str(parsed, QStringLiteral("engine"));
    m.min_app_version_code = platform::json::integer(parsed, QStringLiteral("min_app_version_code"));
    m.max_app_version_code = platform::json::integer(parsed, QStringLiteral("max_app_version_code"));
    const QJsonValue pack = parsed.value(QStringLiteral("pack"));
    if (pack.isObject()) {
        const QJsonObject p = pack.toObject();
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
