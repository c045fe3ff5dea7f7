#include "platform/data_dir.h"

#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>

namespace platform {

QString DataDir::root()
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    if (dir.isEmpty())
        dir = QDir::homePath() + QStringLiteral("/.local/share/zelmora");
    QDir().mkpath(dir);
    return dir;
}

QString DataDir::path(const QString &relative)
{
    return QDir(root()).filePath(relative);
}

} // namespace platform
