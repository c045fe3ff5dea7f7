#pragma once

// Helpers of the splash and information-screen tests: an animation driver
// whose time the test advances, and real resource packs built with rcc.

#include "manual_animation_driver.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QTemporaryDir>

namespace test_support {

using ManualAnimationDriver = ::ManualAnimationDriver;

// A pack file (rcc --binary) holding the given files at its root, as the
// publisher builds them.
class TempPack {
public:
    using Files = QList<QPair<QString, QByteArray>>;

    explicit TempPack(const Files &files)
    {
        QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">\n");
        for (const auto &[name, bytes] : files) {
            const QString path = _dir.filePath(QStringLiteral("tree/") + name);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            if (file.open(QIODevice::WriteOnly))
                file.write(bytes);
            qrc += QStringLiteral("<file alias=\"%1\">tree/%1</file>\n").arg(name);
        }
        qrc += QStringLiteral("</qresource></RCC>\n");
        QFile qrc_file(_dir.filePath(QStringLiteral("pack.qrc")));
        if (qrc_file.open(QIODevice::WriteOnly))
            qrc_file.write(qrc.toUtf8());
        qrc_file.close();
        QProcess rcc;
        rcc.setWorkingDirectory(_dir.path());
        rcc.start(QStringLiteral(ZELMORA_RCC),
                  {QStringLiteral("--binary"), QStringLiteral("-o"), path(), QStringLiteral("pack.qrc")});
        rcc.waitForFinished(60000);
    }

    QString path() const { return _dir.filePath(QStringLiteral("pack.pck")); }

private:
    QTemporaryDir _dir;
};

} // namespace test_support
