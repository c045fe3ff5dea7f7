/*
 * Checks one channel of a host tree from the keys outward and stops at the first fault. The keys
 * come first because the manifest can only be verified under them; the manifest's own fields then
 * decide which files are looked at. A fault comes back as an error under the code "verify", while
 * facts that do not make the host wrong are gathered as notes in the report.
 */
#include "host_check.h"

#include "common/update_limits.h"
#include "key_lists.h"
#include "pack_builder.h"
#include "updates/build_info.h"
#include "updates/update_records.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

using zelmora::Error;
using zelmora::Result;

namespace {

Error bad(const QString &detail)
{
    return Error{QStringLiteral("verify"), detail};
}

} // namespace

Result<HostCheckReport> check_host(const HostTree &tree, const QString &channel, const QString &keys_dir)
{
    if (!HostTree::is_channel(channel))
        return bad(QStringLiteral("--channel must be stable or pilot"));
    // One readable key file of the two is enough; load_root_keys leaves out the other.
    const QList<RootKey> roots = load_root_keys(QDir(keys_dir).absolutePath());
    if (roots.isEmpty())
        return bad(QStringLiteral("no pack-k1.pub.pem or pack-k2.pub.pem public key in %1").arg(keys_dir));
    // A host without a key list is no error here: the result then has present false, and
    // manifest_keys returns the root keys alone.
    const auto key_list = read_host_key_list(tree, roots);
    if (!key_list)
        return bad(key_list.error().detail);
    const QList<PublicKey> keys = manifest_keys(roots, key_list.value());

    QFile manifest(tree.manifest_path(channel));
    QFile signature(tree.signature_path(channel));
    if (!manifest.open(QIODevice::ReadOnly))
        return bad(QStringLiteral("no manifest at %1").arg(manifest.fileName()));
    if (!signature.open(QIODevice::ReadOnly))
        return bad(QStringLiteral("no signature at %1").arg(signature.fileName()));
    // Read one byte past each limit so that an oversized file fails as it
    // would on a client.
    const ParseResult parsed = UpdateRules::parse_manifest(manifest.read(update_limits::MAX_MANIFEST_SIZE + 1),
                                                    signature.read(update_limits::MAX_SIGNATURE_SIZE + 1),
                                                    tree.context(channel, keys));
    if (!parsed)
        return bad(QStringLiteral("clients reject the manifest: %1").arg(manifest_error_code(parsed.error())));
    // Reached only once parse_manifest has accepted the bytes and their signature, so nothing
    // below works on unverified fields.
    const Manifest m = Manifest::from_json(parsed.value());

    HostCheckReport report;
    report.revision = m.revision;
    report.rollout = m.rollout;
    report.engine = m.engine;
    report.key_list_sequence = key_list->present ? key_list->list.sequence : 0;
    report.expires_at = m.expires_at;

    const qint64 issued = m.issued_unix;
    // The manifest test has made sure it is a time after the issue.
    const qint64 expires = m.expires_at.isEmpty() ? 0 : UpdateRules::iso_to_unix(m.expires_at);
    // Only Fresh goes on to the file checks; the other two cases return. An expires of 0 stands
    // for a manifest without an expiry.
    switch (update_limits::freshness(issued, expires, QDateTime::currentSecsSinceEpoch())) {
    case update_limits::Freshness::Fresh:
        break;
    case update_limits::Freshness::Expired:
        return bad(QStringLiteral("the manifest expired at %1; clients refuse it as stale (re-sign it with rollout)")
                       .arg(report.expires_at));
    case update_limits::Freshness::IssuedAhead:
        return bad(QStringLiteral("the manifest is issued at %1, more than a day ahead; clients refuse it as stale")
                       .arg(m.issued_at));
    }

    if (m.pack) {
        report.has_pack = true;
        const Manifest::Pack &p = *m.pack;
        const QString url = p.url;
        // Maps the announced URL back to a file. Empty means that the URL is not under this tree's
        // pack prefix or that the rest of it is no plain file name.
        const QString file = tree.local_pack(url);
        if (file.isEmpty())
            return bad(QStringLiteral("the pack URL %1 does not lie in this host tree").arg(url));
        if (!QFileInfo(file).isFile())
            return bad(QStringLiteral("the announced pack %1 is missing").arg(file));
        // The size is compared before the hash because it is cheap, while SHA-256 has to read the
        // whole file. The structure comes last, so it is judged on exactly the announced bytes.
        if (UpdateRules::file_size(file) != p.size)
            return bad(QStringLiteral("%1 has %2 bytes, the manifest announces %3")
                           .arg(file)
                           .arg(UpdateRules::file_size(file))
                           .arg(p.size));
        if (UpdateRules::sha256_file(file) != p.sha256)
            return bad(QStringLiteral("%1 does not have the SHA-256 the manifest announces").arg(file));
        if (const auto fault = PackBuilder::structural_fault(file))
            return bad(*fault);
    }
    // The installer is optional. A URL that local_apk maps to no file of this tree is passed over;
    // one that it does map must name an existing file.
    const QJsonValue apk = m.object.value(QStringLiteral("apk"));
    if (apk.isObject()) {
        const QString url = apk.toObject().value(QStringLiteral("url")).toString();
        const QString file = tree.local_apk(url);
        if (!file.isEmpty() && !QFileInfo(file).isFile())
            return bad(QStringLiteral("the offered installer %1 is missing").arg(file));
    }

    // Nothing from here on fails the check: the notes tell of a host that is consistent but may
    // not suit every client.
    if (expires == 0)
        report.notes << QStringLiteral("no expires_at: clients cannot tell a replay of this manifest from a fresh one");
    if (report.engine.isEmpty())
        report.notes << QStringLiteral("no engine: no client will apply this manifest");
    else if (report.engine != UpdateRules::engine_tag())
        report.notes << QStringLiteral("engine %1 differs from this build's %2").arg(report.engine, UpdateRules::engine_tag());
    const qint64 vc = BuildInfo::VERSION_CODE;
    // Both ends belong to the range: with a minimum of 10 and a maximum of 20, builds 10 and 20
    // get no note, 9 and 21 do.
    if (vc < m.min_app_version_code || vc > m.max_app_version_code)
        report.notes << QStringLiteral("version code %1 of this build is outside the manifest's range").arg(vc);
    return report;
}
