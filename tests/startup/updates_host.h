#pragma once

// A local updates host for start-up tests: keys made by the real publisher
// tool, packs built and releases signed with it, and its static server on a
// free loopback port. Needs ZELMORA_PUBLISH (the tool's path) defined.

#include "test_files.h"
#include "updates/update_rules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace test_support {

struct ToolRun {
    int exit_code = -1;
    QString err;
};

inline ToolRun run_publish(const QStringList &args)
{
    QProcess tool;
    tool.start(QStringLiteral(ZELMORA_PUBLISH), args);
    ToolRun run;
    if (!tool.waitForFinished(120000)) {
        tool.kill();
        tool.waitForFinished();
        return run;
    }
    run.exit_code = tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1;
    run.err = QString::fromUtf8(tool.readAllStandardError());
    return run;
}

class UpdatesHost {
public:
    UpdatesHost()
    {
        ok = run_publish({"keygen", "--out", keys()}).exit_code == 0;
        QDir().mkpath(host());
        _server.start(QStringLiteral(ZELMORA_PUBLISH), {"serve", "--host-dir", host(), "--listen", "127.0.0.1:0"});
        static const QRegularExpression at(QStringLiteral("at http://127\\.0\\.0\\.1:(\\d+)/"));
        QByteArray seen;
        while (_port == 0 && _server.waitForReadyRead(30000)) {
            seen += _server.readAllStandardOutput();
            if (const auto m = at.match(QString::fromUtf8(seen)); m.hasMatch())
                _port = m.captured(1).toInt();
        }
        ok = ok && _port > 0;
    }
    ~UpdatesHost()
    {
        _server.kill();
        _server.waitForFinished();
    }

    bool ok = false;

    QString keys() const { return _dir.filePath(QStringLiteral("keys")); }
    QString host() const { return _dir.filePath(QStringLiteral("host")); }
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(_port); }
    // What a development client is pointed at (ZELMORA_UPDATES_TEST_BASE).
    QString test_base() const { return base() + QStringLiteral("v2/"); }
    QString path(const QString &name) const { return _dir.filePath(name); }

    // A pack of the given files (resource-tree paths) built by the tool.
    QString make_pack(const QString &name, const QList<QPair<QString, QByteArray>> &files)
    {
        const QString src = _dir.filePath(QStringLiteral("src-") + name);
        for (const auto &[file, bytes] : files)
            write_file(src + u'/' + file, bytes);
        const QString out = _dir.filePath(name + QStringLiteral(".pck"));
        const ToolRun run = run_publish({"pack", src, "--out", out});
        EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
        return out;
    }

    // A signed release of `pack` on the stable channel for this build.
    void publish(int revision, const QString &pack, const QStringList &extra = {})
    {
        const ToolRun run = run_publish(QStringList{"release", "--host-dir", host(), "--channel", "stable", "--revision",
                                                    QString::number(revision), "--pack", pack, "--engine",
                                                    UpdateRules::engine_tag(), "--min-version", "1", "--max-version", "100",
                                                    "--key", keys() + QStringLiteral("/pack-k1.key.pem"),
                                                    "--base-url", base()}
                                        + extra);
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
    }

private:
    QTemporaryDir _dir;
    QProcess _server;
    int _port = 0;
};

} // namespace test_support
