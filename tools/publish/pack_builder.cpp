/*
 * Packs a source folder into one resource file with the external rcc tool and hands it out once it
 * has been read back and measured. build() gathers relative paths, writes them as a resource
 * listing into a temporary folder, runs rcc there and copies the result to out_file as its last
 * step. The three static checks answer with a reason or with nothing: refusal() stops a build,
 * never_read() adds a warning, and structural_fault() has to come before the pack is mounted.
 */
#include "pack_builder.h"

#include "common/rcc_file_check.h"
#include "common/update_limits.h"
#include "file_copy.h"
#include "updates/update_rules.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QResource>
#include <QTemporaryDir>

using zelmora::Error;
using zelmora::Result;

namespace {

Error fail(const QString &detail)
{
    return Error{QStringLiteral("pack"), detail};
}

QString xml_escape(const QString &s)
{
    return s.toHtmlEscaped();
}

// Reads every file back through Qt's resource system, so a pack that the
// client could not mount, or that lost a file, is never handed out.
zelmora::Status pack_matches(const QString &pack, const QString &source_dir, const QStringList &files)
{
    static int check = 0;
    // Each call mounts under a new number, so a second pack checked in the same process does not
    // share a root with the first.
    const QString root = QStringLiteral("/zelmora-publish-check-%1").arg(++check);
    if (!QResource::registerResource(pack, root))
        return fail(QStringLiteral("rcc wrote a file that is not a valid resource pack"));
    zelmora::Status read_back = zelmora::Unit{};
    for (const QString &rel : files) {
        QFile in(QStringLiteral(":") + root + u'/' + rel);
        QFile src(source_dir + u'/' + rel);
        if (!in.open(QIODevice::ReadOnly) || !src.open(QIODevice::ReadOnly) || in.readAll() != src.readAll()) {
            // Leaves the loop by break rather than by return, so the pack is still unregistered
            // below.
            read_back = fail(QStringLiteral("%1 does not read back from the pack").arg(rel));
            break;
        }
    }
    QResource::unregisterResource(pack, root);
    return read_back;
}

} // namespace

std::optional<QString> PackBuilder::refusal(const QString &path)
{
    // The slash in the prefix keeps the match to the folder itself: boot/keys/a.pem is refused,
    // while boot/keys2 passes here and gets a warning from never_read().
    if (path == QLatin1String("boot/keys") || path.startsWith(QLatin1String("boot/keys/")))
        return QStringLiteral("%1: the signing keys are read before any pack is mounted and may never come from a pack").arg(path);
    return std::nullopt;
}

std::optional<QString> PackBuilder::structural_fault(const QString &path)
{
    const rcc_check::Report report = rcc_check::check_file(path);
    if (report.ok())
        return std::nullopt;
    return QStringLiteral("%1 is not a sound resource pack: %2").arg(path, QString::fromStdString(report.reason));
}

std::optional<QString> PackBuilder::never_read(const QString &path)
{
    if (path.startsWith(u'.') || path.contains(QLatin1String("/.")))
        return QStringLiteral("%1: hidden file").arg(path);
    // This exception has to stand before the boot/ test, which would otherwise report the
    // changelog as never read.
    if (path == QLatin1String("boot/changelog.json"))
        return std::nullopt;
    if (path.startsWith(QLatin1String("boot/")))
        return QStringLiteral("%1: the boot splash and update service load before a pack is mounted").arg(path);
    for (const char *folder : {"locales/", "assets/", "scenes/", "fonts/"}) {
        if (path.startsWith(QLatin1String(folder)))
            return std::nullopt;
    }
    return QStringLiteral("%1: outside the folders the client reads (locales, assets, scenes, fonts, boot/changelog.json)").arg(path);
}

Result<PackReport> PackBuilder::build(const QString &source_dir, const QString &out_file) const
{
    const QFileInfo src_info(source_dir);
    if (!src_info.isDir())
        return fail(QStringLiteral("%1 is not a folder").arg(source_dir));
    const QString src = src_info.canonicalFilePath();
    if (!out_file.endsWith(QLatin1String(".pck")))
        return fail(QStringLiteral("the pack file name must end in .pck"));
    if (_rcc.isEmpty() || !QFileInfo(_rcc).isExecutable())
        return fail(QStringLiteral("rcc not found at '%1' (set ZELMORA_RCC or pass --rcc)").arg(_rcc));

    PackReport report;
    // Without the Hidden flag, dot files would drop out silently instead of being packed and named
    // in the warnings.
    QDirIterator it(src, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString full = it.next();
        const QString rel = QDir(src).relativeFilePath(full);
        if (QFileInfo(full).isSymLink())
            return fail(QStringLiteral("%1 is a symbolic link; copy the file in instead").arg(rel));
        if (const auto why = refusal(rel))
            return fail(*why);
        // A warning does not keep the file out: assets/.draft lands in both lists and is packed.
        if (const auto why = never_read(rel))
            report.warnings << *why;
        report.files << rel;
    }
    if (report.files.isEmpty())
        return fail(QStringLiteral("%1 holds no files").arg(source_dir));
    // Directory iteration promises no order; sorting gives the same listing and report for the
    // same files.
    report.files.sort();

    QTemporaryDir work;
    if (!work.isValid())
        return fail(QStringLiteral("cannot make a temporary folder"));
    QString qrc = QStringLiteral("<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n");
    // The alias gives the file its path inside the pack. Both names go through a single arg()
    // call, so a file name that itself contains %2 is not filled in again.
    for (const QString &rel : report.files)
        qrc += QStringLiteral("  <file alias=\"%1\">%2</file>\n").arg(xml_escape(rel), xml_escape(src + u'/' + rel));
    qrc += QStringLiteral("</qresource>\n</RCC>\n");
    const QString qrc_path = work.filePath(QStringLiteral("pack.qrc"));
    {
        QFile f(qrc_path);
        if (!f.open(QIODevice::WriteOnly) || f.write(qrc.toUtf8()) < 0)
            return fail(QStringLiteral("cannot write %1").arg(qrc_path));
    }

    const QString tmp_out = work.filePath(QStringLiteral("pack.pck"));
    QProcess rcc;
    rcc.setProcessChannelMode(QProcess::MergedChannels);
    rcc.start(_rcc, {QStringLiteral("--binary"), qrc_path, QStringLiteral("-o"), tmp_out});
    // Waits without a time limit. The first test also covers an rcc that never started, and the
    // exit code means something only after a normal exit.
    if (!rcc.waitForFinished(-1) || rcc.exitStatus() != QProcess::NormalExit || rcc.exitCode() != 0)
        return fail(QStringLiteral("rcc failed: %1").arg(QString::fromLocal8Bit(rcc.readAll()).trimmed()));

    // Walked before it is mounted: a damaged tree would take this process
    // down on the read-back, as it would a client.
    if (const auto fault = structural_fault(tmp_out))
        return fail(QStringLiteral("rcc wrote a pack that fails the structural check (%1)").arg(*fault));
    if (const zelmora::Status read_back = pack_matches(tmp_out, src, report.files); !read_back)
        return read_back.error();
    // Measured on the temporary pack. out_file is not touched until the size limit has passed too,
    // so a failed check leaves an older pack there as it was.
    report.size = UpdateRules::file_size(tmp_out);
    if (report.size > update_limits::MAX_PACK_SIZE)
        return fail(QStringLiteral("the pack has %1 bytes; clients take at most %2").arg(report.size).arg(update_limits::MAX_PACK_SIZE));
    report.sha256 = UpdateRules::sha256_file(tmp_out);

    const QString out_dir = QFileInfo(out_file).absolutePath();
    if (!QDir().mkpath(out_dir))
        return fail(QStringLiteral("cannot create %1").arg(out_dir));
    if (!copy_whole(tmp_out, out_file))
        return fail(QStringLiteral("cannot write %1").arg(out_file));
    return report;
}
