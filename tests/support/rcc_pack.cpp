/*
 * Writes the given files to disk with a generated list of them, then runs rcc as a child process
 * over that list to compile one binary pack. build_pack answers with text, empty for success, and
 * make_pack turns that answer into the pack's path or an empty string, dropping the reason.
 */
#include "rcc_pack.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

namespace test_support {

namespace {

bool write_file(const QString &path, const QByteArray &bytes)
{
    // QFile::open creates the file but not its folders.
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

QString build_pack(const QString &src_dir, const PackFiles &files, const QString &out)
{
    QString qrc = QStringLiteral("<RCC><qresource prefix=\"/\">");
    for (const auto &[path, content] : files) {
        if (!write_file(src_dir + u'/' + path, content))
            return QStringLiteral("cannot write %1").arg(path);
        qrc += QStringLiteral("<file>%1</file>").arg(path);
    }
    qrc += QStringLiteral("</qresource></RCC>");
    if (!write_file(src_dir + QStringLiteral("/pack.qrc"), qrc.toUtf8()))
        return QStringLiteral("cannot write pack.qrc");

    QProcess rcc;
    // The bare name pack.qrc is found through this working directory; a relative out would land
    // below src_dir as well.
    rcc.setWorkingDirectory(src_dir);
    rcc.start(QStringLiteral(ZELMORA_RCC), {QStringLiteral("--binary"), QStringLiteral("pack.qrc"), QStringLiteral("-o"), out});
    // A loaded machine running the suite in parallel can take its time.
    if (!rcc.waitForFinished(120000))
        return QStringLiteral("rcc never ended");
    if (rcc.exitStatus() != QProcess::NormalExit || rcc.exitCode() != 0)
        return QStringLiteral("rcc failed: ") + QString::fromLocal8Bit(rcc.readAllStandardError());
    return {};
}

QString make_pack(const QTemporaryDir &dir, const QString &name, const PackFiles &files)
{
    const QString out = dir.filePath(name + QStringLiteral(".pck"));
    if (!build_pack(dir.filePath(name + QStringLiteral("-src")), files, out).isEmpty())
        return {};
    return out;
}

} // namespace test_support
