/*
 * Maps channels and file names to paths and URLs, and URLs back to paths, so that publishing and
 * checking share one layout. open() sets the root, the base and, for a loopback base, the test
 * prefix. A non-empty test prefix is what switches pack_url() and apk_url() to the development
 * form, and context() hands the same prefix to the manifest rules.
 */
#include "host_tree.h"

#include "updates/build_info.h"

#include <QDir>
#include <QFileInfo>

using zelmora::Error;
using zelmora::Result;

namespace {

// Ends in the colon, so a loopback base without a port is not taken for a development host.
const QString DEV_PREFIX = QStringLiteral("http://127.0.0.1:");

} // namespace

Result<HostTree> HostTree::open(const QString &dir, const QString &base_url)
{
    if (dir.isEmpty())
        return Error{QStringLiteral("usage"), QStringLiteral("--host-dir is required")};
    HostTree tree;
    tree._root = QDir(dir).absolutePath();
    tree._base = base_url.isEmpty() ? BuildInfo::UPDATES_BASE_URL : base_url;
    if (!tree._base.endsWith(u'/'))
        return Error{QStringLiteral("usage"), QStringLiteral("the base URL must end in '/'")};
    if (tree._base.startsWith(DEV_PREFIX)) {
        tree._test_prefix = tree._base + QStringLiteral("v2/");
    } else if (tree._base != BuildInfo::UPDATES_BASE_URL) {
        // Clients of this build accept packs only under their own base URL
        // (or under a loopback test base), so anything else could never be
        // taken by anyone.
        return Error{QStringLiteral("usage"),
                     QStringLiteral("clients of this build fetch from %1 (or a development base "
                                    "http://127.0.0.1:PORT/); rebuild with ZELMORA_UPDATES_BASE_URL=%2 "
                                    "to publish there")
                         .arg(BuildInfo::UPDATES_BASE_URL, tree._base)};
    }
    return tree;
}

bool HostTree::is_channel(const QString &channel)
{
    return channel == QLatin1String("stable") || channel == QLatin1String("pilot");
}

QString HostTree::channel_dir(const QString &channel) const
{
    return _root + QStringLiteral("/v2/") + channel;
}

QString HostTree::manifest_path(const QString &channel) const
{
    return channel_dir(channel) + QStringLiteral("/manifest.json");
}

QString HostTree::signature_path(const QString &channel) const
{
    return manifest_path(channel) + QStringLiteral(".sig");
}

QString HostTree::key_list_path() const
{
    return _root + QStringLiteral("/v2/keys.json");
}

QString HostTree::key_list_signature_path() const
{
    return key_list_path() + QStringLiteral(".sig");
}

QString HostTree::packs_dir() const
{
    return _root + QStringLiteral("/v2/packs");
}

QString HostTree::apk_dir() const
{
    return _root + QStringLiteral("/v2/apk");
}

QString HostTree::pack_url(const QString &file_name) const
{
    return (is_development() ? _test_prefix : _base + QStringLiteral("v2/packs/")) + file_name;
}

QString HostTree::apk_url(const QString &file_name) const
{
    return (is_development() ? _test_prefix : _base + QStringLiteral("v2/apk/")) + file_name;
}

namespace {

// Returns what follows the prefix if it is a plain file name, else empty. Separators and ".." are
// turned down because callers append the name to a folder, and "../keys.json" would otherwise lead
// out of it.
QString name_under(const QString &url, const QString &prefix)
{
    if (prefix.isEmpty() || !url.startsWith(prefix))
        return {};
    const QString name = url.mid(prefix.size());
    if (name.isEmpty() || name.contains(u'/') || name.contains(u'\\') || name.contains(QLatin1String("..")))
        return {};
    return name;
}

} // namespace

QString HostTree::local_pack(const QString &url) const
{
    // An empty file name makes pack_url return the bare prefix, so both directions follow one
    // rule. In development, packs and installers share that prefix, and the method called decides
    // which folder is meant.
    QString name = name_under(url, pack_url({}));
    return name.isEmpty() ? QString() : packs_dir() + u'/' + name;
}

QString HostTree::local_apk(const QString &url) const
{
    QString name = name_under(url, apk_url({}));
    return name.isEmpty() ? QString() : apk_dir() + u'/' + name;
}

ManifestContext HostTree::context(const QString &channel, const QList<PublicKey> &keys,
                                  const QString &engine) const
{
    ManifestContext ctx;
    ctx.package_name = BuildInfo::PACKAGE_NAME;
    ctx.channel = channel;
    ctx.version_code = BuildInfo::VERSION_CODE;
    ctx.engine = engine;
    ctx.keys = keys;
    ctx.test_prefix = _test_prefix;
    return ctx;
}
