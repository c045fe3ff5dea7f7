#include "platform/data_dir.h"

#include "platform/platform_log.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace platform {

QString DataDir::root()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/zelmora");
    // Asked for on every path; a folder that cannot be made is told once,
    // and every write under it then fails on its own.
    static bool told = false;
    if (!QDir().mkpath(dir) && !told) {
        told = true;
        qCWarning(lc_platform).noquote() << "the data folder cannot be created:" << dir;
    }
    return dir;
}

QString DataDir::path(const QString &relative)
{
    return QDir(root()).filePath(relative);
}

} // namespace platform
