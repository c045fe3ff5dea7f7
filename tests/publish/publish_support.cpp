#include "publish_support.h"

#include "updates/build_info.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

ToolRun run_tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(ZELMORA_PUBLISH), args);
    ToolRun run;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "zelmora-publish did not finish: " << args.join(' ').toStdString();
        return run;
    }
    run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void make_pack_source(const QString &dir, const QByteArray &locale_text)
{
    write_file(dir + "/locales/en.json", locale_text);
    write_file(dir + "/scenes/app.json", R"({"root":"app"})");
    write_file(dir + "/boot/changelog.json", R"({"10":{"en":{"added":["pack notes"]}}})");
}

ManifestContext client_context(const QString &channel, const QString &keys_dir, const QString &test_prefix)
{
    ManifestContext ctx;
    ctx.package_name = BuildInfo::PACKAGE_NAME;
    ctx.channel = channel;
    ctx.version_code = BuildInfo::VERSION_CODE;
    ctx.engine = UpdateRules::engine_tag();
    ctx.keys = UpdateRules::load_public_keys(QDir(keys_dir).absolutePath());
    ctx.test_prefix = test_prefix;
    return ctx;
}

ParseResult client_parse(const QString &host_dir, const QString &channel, const QString &keys_dir,
                         const QString &test_prefix)
{
    const QString manifest = host_dir + "/v2/" + channel + "/manifest.json";
    return UpdateRules::parse_manifest(read_file(manifest), read_file(manifest + ".sig"),
                                client_context(channel, keys_dir, test_prefix));
}
