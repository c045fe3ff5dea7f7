/*
 * Publishes signed update manifests, with their packs and installers, into a host tree on disk.
 * release() builds a new manifest from a request, while set_rollout() signs the current one again
 * with another share. Both check their arguments, load the key and test it against the host's key
 * list, lock the channel, read its current manifest, and then go through _sign() and _write(). The
 * state they share is the tree itself, so the lock must be taken before the current manifest is
 * read. Nothing is placed in the tree for clients until _sign() has accepted the finished
 * manifest.
 */
#include "release.h"

#include "common/key_list.h"
#include "common/update_limits.h"
#include "file_copy.h"
#include "file_lock.h"
#include "pack_builder.h"
#include "signing_key.h"
#include "updates/build_info.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QResource>

using zelmora::Error;
using zelmora::Result;

namespace {

Error refuse(const QString &detail)
{
    return Error{QStringLiteral("refused"), detail};
}

// Turns the --issued-at text into Unix seconds, with an empty text meaning the current time. A
// result of 0 or below is refused, so the first second of 1970 is not a usable issue time either.
Result<qint64> issue_time(const QString &given)
{
    if (given.isEmpty())
        return QDateTime::currentSecsSinceEpoch();
    const qint64 t = UpdateRules::iso_to_unix(given);
    if (t <= 0)
        return refuse(QStringLiteral("--issued-at must read YYYY-MM-DDTHH:MM:SSZ (UTC), after 1970"));
    return t;
}

// Gives the UTC form with a trailing Z, so 86400 becomes 1970-01-02T00:00:00Z. _sign() stamps the
// manifest with this text, and it has the same shape that --issued-at asks for.
QString iso(qint64 unix_seconds)
{
    return QDateTime::fromSecsSinceEpoch(unix_seconds, Qt::UTC).toString(Qt::ISODate);
}

constexpr qint64 DAY = 86400;

// Both entry points call this before _sign() multiplies the days into seconds, which keeps the
// expiry after the issue time and the product small.
Result<zelmora::Unit> check_expiry_days(qint64 days)
{
    if (days < 1 || days > update_limits::MAX_EXPIRY_DAYS)
        return refuse(QStringLiteral("--expires-in must be 1 to %1 days").arg(update_limits::MAX_EXPIRY_DAYS));
    return zelmora::Unit{};
}

// Copies `source` into the tree under `target` whole, so a client never
// downloads half a file. An identical file already there is
// kept; a different one is never overwritten.
Result<zelmora::Unit> place_file(const QString &source, const QString &target)
{
    if (QFileInfo::exists(target)) {
        // Sizes are compared first because that spares hashing two large files that differ in
        // length. Accepting an identical file lets a release be repeated after a failure that came
        // between placing the pack and writing the manifest.
        if (UpdateRules::file_size(target) == UpdateRules::file_size(source) && UpdateRules::sha256_file(target) == UpdateRules::sha256_file(source))
            return zelmora::Unit{};
        return refuse(QStringLiteral("%1 already exists with other contents").arg(target));
    }
    if (!QDir().mkpath(QFileInfo(target).absolutePath()))
        return refuse(QStringLiteral("cannot create the folder of %1").arg(target));
    if (!copy_whole(source, target))
        return refuse(QStringLiteral("cannot write %1").arg(target));
    return zelmora::Unit{};
}

// Mounted only after the structural check passed.
bool mounts(const QString &pack)
{
    // Only the outcome of the registration matters here, so the pack is unregistered at once and
    // no file in it is opened.
    const QString root = QStringLiteral("/zelmora-publish-release-check");
    if (!QResource::registerResource(pack, root))
        return false;
    QResource::unregisterResource(pack, root);
    return true;
}

Result<QJsonObject> read_notes(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cannot read the notes file %1").arg(path));
    QJsonParseError err{};
    // The read is bounded: however large the notes file is, at most one byte more than a whole
    // manifest may have is loaded.
    const QJsonDocument doc = QJsonDocument::fromJson(f.read(update_limits::MAX_MANIFEST_SIZE + 1), &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return refuse(QStringLiteral("%1 is not a JSON object of languages").arg(path));
    const QJsonObject notes = doc.object();
    // Clients skip what they cannot show; the publisher should hear of it.
    for (auto it = notes.begin(); it != notes.end(); ++it) {
        if (!it.value().isObject())
            return refuse(QStringLiteral("notes for '%1' must be an object").arg(it.key()));
        const QJsonObject entry = it.value().toObject();
        for (auto e = entry.begin(); e != entry.end(); ++e) {
            // A kid entry must be a text; other keys must be added or fixed and hold an array. An
            // unknown key such as "changed" leaves `list` false and therefore fails whatever its
            // value is.
            const bool list = e.key() == QLatin1String("added") || e.key() == QLatin1String("fixed");
            bool good = e.key() == QLatin1String("kid") ? e.value().isString() : list && e.value().isArray();
            if (good && list) {
                // One wrong item spoils the list: ["Faster start", 3] is refused because of the 3,
                // while an empty list passes.
                for (const QJsonValue &item : e.value().toArray())
                    good = good && item.isString();
            }
            if (!good)
                return refuse(QStringLiteral("notes for '%1': \"%2\" must be %3")
                                  .arg(it.key(), e.key(),
                                       list ? QStringLiteral("a list of texts")
                                            : e.key() == QLatin1String("kid") ? QStringLiteral("a text")
                                                                               : QStringLiteral("one of kid, added, fixed")));
        }
    }
    return notes;
}

} // namespace

// Reads the manifest that the channel has now. A missing file is no error: it comes back with
// `exists` false, which release() treats as a first publication and set_rollout() refuses. A file
// that does not parse stops both, since the revision and issue time to compare with would be
// unknown.
Result<Publisher::Current> Publisher::_current(const QString &channel) const
{
    Current current;
    QFile f(_tree.manifest_path(channel));
    if (!f.exists())
        return current;
    if (!f.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("cannot read %1").arg(f.fileName()));
    // The current manifest is ours to replace; its signature is not what
    // decides the order, its revision and issue time are.
    const ParseResult parsed = UpdateRules::_parse_body(f.read(update_limits::MAX_MANIFEST_SIZE + 1), _tree.context(channel, {}));
    if (!parsed)
        return refuse(QStringLiteral("the current manifest %1 does not read as one (%2); repair or remove it first")
                          .arg(f.fileName(), manifest_error_code(parsed.error())));
    current.exists = true;
    current.manifest = Manifest::from_json(parsed.value());
    return current;
}

// Runs in three stages: check the request and the channel's state, assemble and sign the manifest
// in memory, then place the files and write the manifest. A refusal in the first two stages leaves
// the published files as they were.
Result<ReleaseReport> Publisher::release(const ReleaseRequest &r) const
{
    if (!HostTree::is_channel(r.channel))
        return refuse(QStringLiteral("--channel must be stable or pilot"));
    if (r.revision < 1 || r.revision > update_limits::MAX_REVISION)
        return refuse(QStringLiteral("--revision must be 1 to %1").arg(update_limits::MAX_REVISION));
    // The three tests together also bound the values they do not name: a minimum above the limit
    // would need a maximum above it or a maximum below the minimum, and both are refused.
    if (r.min_version < 1 || r.max_version > update_limits::MAX_VERSION_CODE || r.max_version < r.min_version)
        return refuse(QStringLiteral("--min-version and --max-version must satisfy 1 <= min <= max <= %1")
                          .arg(update_limits::MAX_VERSION_CODE));
    if (r.rollout < 0 || r.rollout > 100)
        return refuse(QStringLiteral("--rollout must be 0 to 100"));
    if (r.engine.isEmpty())
        return refuse(QStringLiteral("--engine is required (this tool's runtime is %1)").arg(UpdateRules::engine_tag()));
    if (auto days = check_expiry_days(r.expires_in_days); !days)
        return days.error();
    const auto issued = issue_time(r.issued_at);
    if (!issued)
        return issued.error();
    const auto key = SigningKey::load(r.key_file);
    if (!key)
        return key.error();
    if (auto usable = _key_usable(key.value()); !usable)
        return usable.error();

    // Must come before _current(): the revision comparison and the later write have to rest on the
    // same state. Otherwise two runs could both find revision 7 and both publish an 8.
    FileLock lock(_tree.channel_dir(r.channel) + QStringLiteral("/.lock"));
    if (!lock.acquire())
        return refuse(QStringLiteral("cannot lock %1").arg(_tree.channel_dir(r.channel)));

    const auto current = _current(r.channel);
    if (!current)
        return current.error();
    // An equal revision is refused as well: with 12 current, 12 fails and 13 passes. `force` has
    // no effect on this test, only on the size of the jump below.
    if (current->exists && r.revision <= current->manifest.revision)
        return refuse(QStringLiteral("revision %1 is not above the channel's current revision %2")
                          .arg(r.revision)
                          .arg(current->manifest.revision));
    // A missing channel counts from 0, so a first revision is bounded too.
    const qint64 base = current->exists ? current->manifest.revision : 0;
    if (r.revision - base > update_limits::MAX_REVISION_JUMP && !r.force)
        return refuse(QStringLiteral("revision %1 lies more than %2 above the channel's current revision %3; "
                                     "pass --force if that is meant")
                          .arg(r.revision)
                          .arg(update_limits::MAX_REVISION_JUMP)
                          .arg(base));
    // Equal times pass, so two releases within the same second are possible.
    if (current->exists && issued.value() < current->manifest.issued_unix)
        return refuse(QStringLiteral("issue time %1 is earlier than the current manifest's %2")
                          .arg(iso(issued.value()), iso(current->manifest.issued_unix)));

    // The pack starts as an explicit null and stays so in a release without one; a pack file
    // replaces it below. The issue time and expiry are absent here because _sign() adds them.
    QJsonObject manifest{
        {QStringLiteral("schema"), UpdateRules::SCHEMA},
        {QStringLiteral("package_name"), BuildInfo::PACKAGE_NAME},
        {QStringLiteral("channel"), r.channel},
        {QStringLiteral("revision"), r.revision},
        {QStringLiteral("min_app_version_code"), r.min_version},
        {QStringLiteral("max_app_version_code"), r.max_version},
        {QStringLiteral("rollout_percent"), r.rollout},
        {QStringLiteral("engine"), r.engine},
        {QStringLiteral("pack"), QJsonValue(QJsonValue::Null)},
    };

    QString pack_source, pack_target;
    if (!r.pack_file.isEmpty()) {
        const qint64 size = UpdateRules::file_size(r.pack_file);
        if (size < 1 || size > update_limits::MAX_PACK_SIZE)
            return refuse(QStringLiteral("%1: a pack must have 1 to %2 bytes").arg(r.pack_file).arg(update_limits::MAX_PACK_SIZE));
        // The order matters: mounts() hands the file to Qt's resource system, so the structural
        // check has to pass first.
        if (const auto fault = PackBuilder::structural_fault(r.pack_file))
            return refuse(*fault);
        if (!mounts(r.pack_file))
            return refuse(QStringLiteral("%1 is not a resource pack (make one with zelmora-publish pack)").arg(r.pack_file));
        const QString sha = UpdateRules::sha256_file(r.pack_file);
        // The name joins the revision with the first eight characters of the hash, as in
        // 12-3fa94c07.pck for revision 12. A rebuilt pack under the same revision thus gets
        // another name instead of colliding with one left by an earlier attempt.
        const QString name = QStringLiteral("%1-%2.pck").arg(r.revision).arg(sha.left(8));
        manifest.insert(QStringLiteral("pack"),
                        QJsonObject{{QStringLiteral("id"), r.pack_id.isEmpty() ? QStringLiteral("r%1").arg(r.revision) : r.pack_id},
                                    {QStringLiteral("size"), size},
                                    {QStringLiteral("sha256"), sha},
                                    {QStringLiteral("url"), _tree.pack_url(name)},
                                    {QStringLiteral("contains_code"), r.contains_code}});
        // Only remembered at this point; the copy waits until the manifest is signed.
        pack_source = r.pack_file;
        pack_target = _tree.packs_dir() + u'/' + name;
    }

    QString apk_source, apk_target;
    // Any one of the three installer fields counts as an offer and makes the other two required.
    // Giving only --apk-file is therefore refused rather than ignored.
    if (r.apk_version_code != 0 || !r.apk_file.isEmpty() || !r.apk_version_name.isEmpty()) {
        if (r.apk_version_code < 1 || r.apk_version_name.isEmpty() || r.apk_file.isEmpty())
            return refuse(QStringLiteral("an installer offer needs --apk-version-code, --apk-version-name and --apk-file"));
        if (UpdateRules::file_size(r.apk_file) < 1)
            return refuse(QStringLiteral("cannot read the installer %1").arg(r.apk_file));
        // The name depends on the version code alone, so a different installer with a code already
        // in the tree is refused by place_file(). Changed contents need a new version code.
        const QString name = QStringLiteral("%1-%2.apk").arg(BuildInfo::PACKAGE_NAME).arg(r.apk_version_code);
        manifest.insert(QStringLiteral("apk"), QJsonObject{{QStringLiteral("version_code"), r.apk_version_code},
                                                           {QStringLiteral("version_name"), r.apk_version_name},
                                                           {QStringLiteral("url"), _tree.apk_url(name)}});
        apk_source = r.apk_file;
        apk_target = _tree.apk_dir() + u'/' + name;
    }

    if (!r.notes_file.isEmpty()) {
        const auto notes = read_notes(r.notes_file);
        if (!notes)
            return notes.error();
        manifest.insert(QStringLiteral("notes"), notes.value());
    }

    const auto doc = _sign(r.channel, manifest, issued.value(), r.expires_in_days, key.value());
    if (!doc)
        return doc.error();
    // Files first, manifest last: a manifest never names a missing file.
    if (!pack_source.isEmpty()) {
        if (auto placed = place_file(pack_source, pack_target); !placed)
            return placed.error();
    }
    // If this copy is refused, the pack placed above stays in the tree, but the channel's manifest
    // has not changed and does not point to it on account of this release.
    if (!apk_source.isEmpty()) {
        if (auto placed = place_file(apk_source, apk_target); !placed)
            return placed.error();
    }
    auto report = _write(r.channel, doc.value());
    // Hashes the placed copy, not the source, so the report describes the file in the tree.
    if (report && !pack_target.isEmpty())
        report.value().pack_sha256 = UpdateRules::sha256_file(pack_target);
    return report;
}

Result<ReleaseReport> Publisher::set_rollout(const QString &channel, qint64 percent, const QString &key_file,
                                             const QString &issued_at, qint64 expires_in_days) const
{
    if (!HostTree::is_channel(channel))
        return refuse(QStringLiteral("--channel must be stable or pilot"));
    if (percent < 0 || percent > 100)
        return refuse(QStringLiteral("--percent must be 0 to 100"));
    if (auto days = check_expiry_days(expires_in_days); !days)
        return days.error();
    const auto issued = issue_time(issued_at);
    if (!issued)
        return issued.error();
    const auto key = SigningKey::load(key_file);
    if (!key)
        return key.error();
    if (auto usable = _key_usable(key.value()); !usable)
        return usable.error();

    FileLock lock(_tree.channel_dir(channel) + QStringLiteral("/.lock"));
    if (!lock.acquire())
        return refuse(QStringLiteral("cannot lock %1").arg(_tree.channel_dir(channel)));
    const auto current = _current(channel);
    if (!current)
        return current.error();
    if (!current->exists)
        return refuse(QStringLiteral("channel %1 has no manifest yet").arg(channel));
    // A manifest without a pack skips this test, and so does a pack URL for which the tree gives
    // no local path. Otherwise the file must exist, since signing again would renew an offer that
    // clients cannot download.
    if (current->manifest.pack) {
        const QString pack = _tree.local_pack(current->manifest.pack->url);
        if (!pack.isEmpty() && !QFileInfo::exists(pack))
            return refuse(QStringLiteral("the current manifest's pack %1 is missing").arg(pack));
    }

    Manifest manifest = current->manifest;
    manifest.rollout = percent;
    // The issue time never moves backwards: if the current manifest was issued at 1000 and the
    // request says 900, 1000 is used. release() refuses in that case instead. The expiry is
    // counted from the later time too.
    const auto doc = _sign(channel, manifest.to_json(), std::max(issued.value(), current->manifest.issued_unix),
                           expires_in_days, key.value());
    if (!doc)
        return doc.error();
    return _write(channel, doc.value());
}

// A host without a key list accepts the key. A list that exists but cannot be read or parsed
// blocks publishing, because a revocation in it would go unnoticed.
Result<zelmora::Unit> Publisher::_key_usable(const SigningKey &key) const
{
    QFile f(_tree.key_list_path());
    if (!f.exists())
        return zelmora::Unit{};
    if (!f.open(QIODevice::ReadOnly))
        return refuse(QStringLiteral("the host's key list %1 does not read (unreadable); repair it first").arg(f.fileName()));
    const auto list = key_list::KeyList::from_json(f.read(update_limits::MAX_KEY_LIST_SIZE + 1));
    if (!list)
        return refuse(QStringLiteral("the host's key list %1 does not read (%2); repair it first")
                          .arg(f.fileName(), list.error().detail));
    if (list->revokes(key_list::fingerprint(key.public_pem())))
        return refuse(QStringLiteral("the host's key list revokes this signing key; clients would take nothing it signs"));
    return zelmora::Unit{};
}

Result<Publisher::Signed> Publisher::_sign(const QString &channel, QJsonObject manifest, qint64 issued,
                                          qint64 expires_in_days, const SigningKey &key) const
{
    // With an expiry of 30 days this adds 30 * 86400 = 2592000 seconds to the issue time.
    const qint64 expires = issued + expires_in_days * DAY;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Judged against the present, not the issue time: a manifest dated ten days back with seven
    // days to live expired three days ago and is refused.
    switch (update_limits::freshness(issued, expires, now)) {
    case update_limits::Freshness::Fresh:
        break;
    case update_limits::Freshness::Expired:
        return refuse(QStringLiteral("issued at %1 and expiring after %2 days, the manifest would be expired already")
                          .arg(iso(issued))
                          .arg(expires_in_days));
    case update_limits::Freshness::IssuedAhead:
        return refuse(QStringLiteral("issue time %1 lies more than a day ahead; clients would refuse the manifest as stale")
                          .arg(iso(issued)));
    }
    // insert() replaces a value already there, so a manifest signed again by set_rollout() loses
    // its old times here.
    manifest.insert(QStringLiteral("issued_at"), iso(issued));
    manifest.insert(QStringLiteral("expires_at"), iso(expires));

    Signed doc;
    // The signature covers exactly these bytes, and _write() stores them unchanged. Serialising
    // the object again later, even with only different spacing, would make the signature fail.
    doc.bytes = QJsonDocument(manifest).toJson(QJsonDocument::Indented);
    const auto signature = key.sign(doc.bytes);
    if (!signature)
        return signature.error();
    doc.signature = signature.value();

    // The client's own test, with the public half of the signing key.
    const PublicKey pub = PublicKey::from_pem(key.public_pem());
    // The context holds only this key's public half, so a pass shows that the signature matches
    // the key just used. The parsed result feeds the report.
    const ParseResult check = UpdateRules::parse_manifest(doc.bytes, doc.signature, _tree.context(channel, {pub}));
    if (!check)
        return refuse(QStringLiteral("clients would reject this manifest (%1)").arg(manifest_error_code(check.error())));
    doc.parsed = check.value();
    return doc;
}

Result<ReleaseReport> Publisher::_write(const QString &channel, const Signed &doc) const
{
    const QString manifest_path = _tree.manifest_path(channel);
    const QString sig_path = _tree.signature_path(channel);
    if (!QDir().mkpath(_tree.channel_dir(channel)))
        return refuse(QStringLiteral("cannot create %1").arg(_tree.channel_dir(channel)));
    // Both files are complete under their temporary names before either
    // takes its place, so the window in which a client can see a new
    // manifest beside an old signature is two renames wide.
    if (!UpdateRules::write_atomic_pair(sig_path, doc.signature, manifest_path, doc.bytes))
        return refuse(QStringLiteral("cannot write into %1").arg(_tree.channel_dir(channel)));

    // The report is filled from the parsed manifest rather than from the request, so it shows what
    // the client's parser made of the bytes. The share is read from `_rollout`, a key of the
    // parsed result; release() itself writes rollout_percent.
    ReleaseReport report;
    report.revision = doc.parsed.value(QStringLiteral("revision")).toInteger();
    report.rollout = doc.parsed.value(QStringLiteral("_rollout")).toInteger();
    report.expires_at = doc.parsed.value(QStringLiteral("expires_at")).toString();
    report.manifest_path = manifest_path;
    // A null pack is not an object, so the URL stays empty for a manifest without one.
    if (doc.parsed.value(QStringLiteral("pack")).isObject())
        report.pack_url = doc.parsed.value(QStringLiteral("pack")).toObject().value(QStringLiteral("url")).toString();
    return report;
}
