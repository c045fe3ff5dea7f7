#include "platform/resource_tree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QSet>
#include <algorithm>
#include <vector>

namespace platform {
namespace {

struct Mount {
    QString file;
    QString root; // ":/packs/N/"
};

std::vector<Mount> &mounts()
{
    static std::vector<Mount> list;
    return list;
}

int &next_mount_id()
{
    static int id = 0;
    return id;
}

QString clean(const QString &path)
{
    QString p = QDir::cleanPath(path);
    while (p.startsWith(u'/'))
        p.remove(0, 1);
    return p;
}

// Roots in lookup order: newest pack first, installed tree last.
QStringList roots()
{
    QStringList out;
    for (auto it = mounts().rbegin(); it != mounts().rend(); ++it)
        out << it->root;
    out << QString::fromLatin1(ResourceTree::INSTALLED_ROOT);
    return out;
}

} // namespace

QString ResourceTree::resolve(const QString &path)
{
    const QString rel = clean(path);
    if (rel.isEmpty() || rel.startsWith(QLatin1String("..")))
        return {};
    for (const QString &root : roots()) {
        const QString candidate = root + rel;
        QFileInfo info(candidate);
        if (info.exists() && info.isFile())
            return candidate;
    }
    return {};
}

bool ResourceTree::exists(const QString &path)
{
    return !resolve(path).isEmpty();
}

std::optional<QByteArray> ResourceTree::read(const QString &path)
{
    const QString resolved = resolve(path);
    if (resolved.isEmpty())
        return std::nullopt;
    QFile file(resolved);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.readAll();
}

QStringList ResourceTree::list(const QString &folder)
{
    const QString rel = clean(folder);
    QSet<QString> names;
    for (const QString &root : roots()) {
        QDir dir(root + rel);
        for (const QString &name : dir.entryList(QDir::Files))
            names.insert(name);
    }
    QStringList out(names.begin(), names.end());
    out.sort();
    return out;
}

bool ResourceTree::mount(const QString &pack_file)
{
    const QString root = QStringLiteral("/packs/%1").arg(++next_mount_id());
    if (!QResource::registerResource(pack_file, root))
        return false;
    mounts().push_back({pack_file, QStringLiteral(":") + root + QStringLiteral("/")});
    return true;
}

QStringList ResourceTree::mounted()
{
    QStringList out;
    for (const Mount &m : mounts())
        out << m.file;
    return out;
}

void ResourceTree::unmount_all()
{
    for (const Mount &m : mounts()) {
        QString root = m.root.mid(1);
        root.chop(1);
        QResource::unregisterResource(m.file, root);
    }
    mounts().clear();
}

} // namespace platform
