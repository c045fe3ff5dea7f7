#include "host_check.h"

#include "updates/build_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

using platform::Error;
using platform::Result;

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
    const QList<PublicKey> keys = UpdateRules::load_public_keys(QDir(keys_dir).absolutePath());
    if (keys.isEmpty())
        return bad(QStringLiteral("no pack-k1.pub.pem or pack-k2.pub.pem public key in %1").arg(keys_dir));

    QFile manifest(tree.manifest_path(channel));
    QFile signature(tree.signature_path(channel));
    if (!manifest.open(QIODevice::ReadOnly))
        return bad(QStringLiteral("no manifest at %1").arg(manifest.fileName()));
    if (!signature.open(QIODevice::ReadOnly))
        return bad(QStringLiteral("no signature at %1").arg(signature.fileName()));
    // Read one byte past each limit so that an oversized file fails as it
    // would on a client.
    const ParseResult parsed = UpdateRules::parse_manifest(manifest.read(UpdateRules::MAX_MANIFEST_SIZE + 1),
                                                    signature.read(UpdateRules::MAX_SIGNATURE_SIZE + 1),
                                                    tree.context(channel, keys));
    if (!parsed.ok)
        return bad(QStringLiteral("clients reject the manifest: %1").arg(parsed.error_code()));
    const QJsonObject &m = parsed.manifest;

    HostCheckReport report;
    report.revision = m.value(QStringLiteral("revision")).toInteger();
    report.rollout = m.value(QStringLiteral("_rollout")).toInteger();
    report.engine = m.value(QStringLiteral("engine")).toString();

    const QJsonValue pack = m.value(QStringLiteral("pack"));
    if (pack.isObject()) {
        report.has_pack = true;
        const QJsonObject p = pack.toObject();
        const QString url = p.value(QStringLiteral("url")).toString();
        const QString file = tree.local_pack(url);
        if (file.isEmpty())
            return bad(QStringLiteral("the pack URL %1 does not lie in this host tree").arg(url));
        if (!QFileInfo(file).isFile())
            return bad(QStringLiteral("the announced pack %1 is missing").arg(file));
        if (UpdateRules::file_size(file) != p.value(QStringLiteral("size")).toInteger())
            return bad(QStringLiteral("%1 has %2 bytes, the manifest announces %3")
                           .arg(file)
                           .arg(UpdateRules::file_size(file))
                           .arg(p.value(QStringLiteral("size")).toInteger()));
        if (UpdateRules::sha256_file(file) != p.value(QStringLiteral("sha256")).toString())
            return bad(QStringLiteral("%1 does not have the SHA-256 the manifest announces").arg(file));
    }
    const QJsonValue apk = m.value(QStringLiteral("apk"));
    if (apk.isObject()) {
        const QString url = apk.toObject().value(QStringLiteral("url")).toString();
        const QString file = tree.local_apk(url);
        if (!file.isEmpty() && !QFileInfo(file).isFile())
            return bad(QStringLiteral("the offered installer %1 is missing").arg(file));
    }

    if (report.engine.isEmpty())
        report.notes << QStringLiteral("no engine: no client will apply this manifest");
    else if (report.engine != UpdateRules::engine_tag())
        report.notes << QStringLiteral("engine %1 differs from this build's %2").arg(report.engine, UpdateRules::engine_tag());
    const qint64 vc = BuildInfo::VERSION_CODE;
    if (vc < m.value(QStringLiteral("min_app_version_code")).toInteger()
        || vc > m.value(QStringLiteral("max_app_version_code")).toInteger())
        report.notes << QStringLiteral("version code %1 of this build is outside the manifest's range").arg(vc);
    return report;
}
