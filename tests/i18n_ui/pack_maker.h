/*
 * Writes the given files and a generated pack.qrc under the caller's temporary directory, then
 * runs rcc there to turn them into one binary resource file for a test.
 */
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QString>

// Builds a real resource pack (rcc --binary) from path -> content pairs and
// returns its file name, or an empty string when rcc failed.
inline QString make_pack(const QTemporaryDir &dir, const QString &name, const QList<QPair<QString, QByteArray>> &files)
{
    const QString src = dir.filePath(name + QStringLiteral("-src"));
    QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">");
    for (const auto &[path, content] : files) {
        const QString full = src + u'/' + path;
        QDir().mkpath(QFileInfo(full).path());
        QFile f(full);
        if (!f.open(QIODevice::WriteOnly))
            return {};
        f.write(content);
        qrc += QStringLiteral("<file>%1</file>").arg(path);
    }
    qrc += QStringLiteral("</qresource></RCC>");
    QFile q(src + QStringLiteral("/pack.qrc"));
    if (!q.open(QIODevice::WriteOnly))
        return {};
    q.write(qrc.toUtf8());
    // rcc is another process and q lives until the return, so the buffered text has to be flushed
    // here.
    q.close();
    const QString out = dir.filePath(name + QStringLiteral(".pck"));
    QProcess rcc;
    rcc.setWorkingDirectory(src);
    rcc.start(QStringLiteral(ZELMORA_RCC), {QStringLiteral("--binary"), QStringLiteral("pack.qrc"), QStringLiteral("-o"), out});
    // waitForFinished is false both when rcc cannot start and when its default 30 seconds pass, so
    // the exit code is read only after a finished run.
    if (!rcc.waitForFinished() || rcc.exitCode() != 0)
        return {};
    return out;
}
