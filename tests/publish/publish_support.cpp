/*
 * Runs command line tools as child processes and reads what they leave on disk back through the
 * client's own types. A test publishes with run_tool; client_parse then loads a channel's manifest
 * and its .sig from the host tree and hands both to UpdateRules::parse_manifest, with a context
 * built from this build's constants and the keys of a folder. The signing helpers go the other way
 * and make signed manifests without the publisher.
 */
#include "publish_support.h"

#include "updates/build_info.h"

#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

ToolRun run_tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(ZELMORA_PUBLISH), args);
    ToolRun run;
    // False also when the tool could not be started, so that case ends here too; the run returned
    // keeps its exit_code of -1.
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        ADD_FAILURE() << "zelmora-publish did not finish: " << args.join(' ').toStdString();
        return run;
    }
    // A crash counts as -1, so a test that expects a refusal with exit code 1 does not take a
    // crash for one.
    run.exit_code = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.out = QString::fromUtf8(p.readAllStandardOutput());
    run.err = QString::fromUtf8(p.readAllStandardError());
    return run;
}

QByteArray read_file(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads the same as an empty one.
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

QString refusal_of(const ParseResult &parsed)
{
    return parsed ? QString() : manifest_error_code(parsed.error());
}

QByteArray openssl_sign(const QString &private_key, const QByteArray &data)
{
    QTemporaryDir dir;
    write_file(dir.filePath("data"), data);
    QProcess p;
    p.start("openssl", {"dgst", "-sha256", "-sign", private_key, "-out", dir.filePath("sig"), dir.filePath("data")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        ADD_FAILURE() << "openssl dgst failed: " << p.readAllStandardError().toStdString();
        return {};
    }
    return read_file(dir.filePath("sig"));
}

void resign_manifest(const QString &host_dir, const QString &channel, const QString &private_key,
                     const std::function<void(QJsonObject &)> &edit)
{
    const QString path = host_dir + "/v2/" + channel + "/manifest.json";
    QJsonObject manifest = QJsonDocument::fromJson(read_file(path)).object();
    // Ends only this function on failure; the calling test runs on.
    ASSERT_FALSE(manifest.isEmpty()) << path.toStdString();
    edit(manifest);
    // The same bytes are written and signed, because the signature covers the exact text and not
    // the JSON values.
    const QByteArray bytes = QJsonDocument(manifest).toJson(QJsonDocument::Indented);
    write_file(path, bytes);
    write_file(path + ".sig", openssl_sign(private_key, bytes));
}

QString iso_time(qint64 unix_seconds)
{
    return QDateTime::fromSecsSinceEpoch(unix_seconds, Qt::UTC).toString(Qt::ISODate);
}
