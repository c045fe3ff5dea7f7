// The publisher's tool against the real client: zelmora-publish serves a
// host tree, and the zelmora binary, in a development run pointed at it,
// takes, mounts and drops packs as they are published.
#include "publish_support.h"
#include "updates/update_rules.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Drives a publish and update cycle across separate processes in one temporary folder. SetUp makes
// the keys and starts the server, whose port it reads from the server's output; publish then
// writes and checks a release in the host tree, and start_client runs the client once against that
// server. The client starts share one data folder, so what one start stages the next can mount.
// The test judges the steps by the client's log lines and by the state file it leaves behind.
class ClientEndToEnd : public ::testing::Test {
protected:
    // A failed ASSERT in here skips the test body, while TearDown still runs.
    void SetUp() override
    {
        ASSERT_EQ(run_tool({"keygen", "--out", dir.filePath("keys")}).exit_code, 0);
        QDir().mkpath(host());
        _server.start(QStringLiteral(ZELMORA_PUBLISH), {"serve", "--host-dir", host(), "--listen", "127.0.0.1:0"});
        // The server is asked for port 0, so the system picks a free one and the number has to be
        // read from this output. The closing slash in the pattern keeps a port that has arrived
        // half-way from being taken as whole.
        static const QRegularExpression line("at http://127\\.0\\.0\\.1:(\\d+)/");
        QByteArray seen;
        // Output can come in pieces, so it is gathered before matching. The wait gives false after
        // 30 s without output or when the server ends, which leaves the port at 0 for the check
        // below.
        while (_port == 0 && _server.waitForReadyRead(30000)) {
            seen += _server.readAllStandardOutput();
            if (const auto m = line.match(QString::fromUtf8(seen)); m.hasMatch())
                _port = m.captured(1).toInt();
        }
        ASSERT_GT(_port, 0);
    }
    void TearDown() override
    {
        // The server runs until it is killed; waiting for its end keeps it from outliving the
        // folder it serves.
        _server.kill();
        _server.waitForFinished();
    }

    QString host() const { return dir.filePath("host"); }
    // Usable once SetUp has read the port. It ends in a slash because start_client appends "v2/"
    // straight to it.
    QString base() const { return QStringLiteral("http://127.0.0.1:%1/").arg(_port); }

    QString make_pack(const QString &name, const QByteArray &text)
    {
        const QString src = dir.filePath("src-" + name);
        make_pack_source(src, text);
        const QString out = dir.filePath(name + ".pck");
        EXPECT_EQ(run_tool({"pack", src, "--out", out}).exit_code, 0);
        return out;
    }

    // An empty `extra` publishes a manifest without a pack. The ASSERT returns from this helper
    // but not from the calling test, so a failed release skips verify_host and the test goes on to
    // its own checks.
    void publish(int revision, const QStringList &extra)
    {
        const ToolRun run = run_tool(QStringList{"release", "--host-dir", host(), "--channel", "stable", "--revision",
                                                 QString::number(revision), "--engine", UpdateRules::engine_tag(),
                                                 "--min-version", "1", "--max-version", "100", "--key",
                                                 dir.filePath("keys/pack-k1.key.pem"), "--base-url", base()}
                                     + extra);
        ASSERT_EQ(run.exit_code, 0) << run.err.toStdString();
        verify_host();
    }

    void verify_host()
    {
        const ToolRun run = run_tool({"verify", "--host-dir", host(), "--channel", "stable", "--keys",
                                      dir.filePath("keys"), "--base-url", base()});
        EXPECT_EQ(run.exit_code, 0) << run.err.toStdString();
    }

    // One start of the client, to its healthy report and test quit. Answers
    // its update service's log lines.
    QStringList start_client()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The same folder at each start: a pack staged by one run has to be found by the next.
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("ZELMORA_UPDATES_TEST_BASE", base() + "v2/");
        env.insert("ZELMORA_UPDATES_TEST_KEYS", dir.filePath("keys"));
        env.insert("ZELMORA_UPDATES_TEST_QUIT", "1");
        QProcess client;
        client.setProcessEnvironment(env);
        client.start(QStringLiteral(ZELMORA_CLIENT), {});
        if (!client.waitForFinished(120000)) {
            client.kill();
            client.waitForFinished();
            ADD_FAILURE() << "the client did not end after its healthy report";
        }
        EXPECT_EQ(client.exitCode(), 0) << client.readAllStandardError().toStdString();
        QStringList lines;
        for (const QString &l : QString::fromUtf8(client.readAllStandardOutput()).split('\n')) {
            // The tag with its blank is 14 characters long, so mid(14) leaves the message itself
            // and callers can match from its first word.
            if (l.startsWith("[UpdateGuard] "))
                lines << l.mid(14);
        }
        return lines;
    }

    // Text that does not parse gives an empty object, whose numbers read as 0.
    QJsonObject state() const
    {
        return QJsonDocument::fromJson(read_file(dir.filePath("data/zelmora/zelmora/updates/state.json"))).object();
    }

    static bool has(const QStringList &lines, const QString &prefix)
    {
        for (const QString &l : lines) {
            if (l.startsWith(prefix))
                return true;
        }
        return false;
    }
    static QString joined(const QStringList &lines) { return lines.join(" | "); }

    QTemporaryDir dir;

private:
    QProcess _server;
    int _port = 0;
};

TEST_F(ClientEndToEnd, PublishRolloutAndPullBack)
{
    const QString first = make_pack("first", R"({"Привет":"Hello, first pack"})");
    const QString second = make_pack("second", R"({"Привет":"Hello, second pack"})");

    // Revision 1: downloaded at the first start, running by the second.
    publish(1, {"--pack", first});
    QStringList lines = start_client();
    EXPECT_TRUE(has(lines, "check mode=boot status=staged")) << joined(lines).toStdString();
    EXPECT_TRUE(has(lines, "staged revision=1")) << joined(lines).toStdString();
    lines = start_client();
    EXPECT_TRUE(has(lines, "mounted revision=1 rolled_back=false")) << joined(lines).toStdString();
    EXPECT_TRUE(has(lines, "ready revision=1")) << joined(lines).toStdString();
    EXPECT_EQ(state().value("healthy_revision").toInt(), 1);

    // Revision 2 at 0 %: no device takes it; revision 1 keeps running.
    publish(2, {"--pack", second, "--rollout", "0"});
    lines = start_client();
    EXPECT_TRUE(has(lines, "check mode=boot status=rollout")) << joined(lines).toStdString();
    // The blank after the 1 keeps revision=10 and the like from matching this prefix.
    EXPECT_TRUE(has(lines, "mounted revision=1 ")) << joined(lines).toStdString();

    // Raised to 100 %: taken, and running by the next start.
    const ToolRun raised = run_tool({"rollout", "--host-dir", host(), "--channel", "stable", "--percent", "100", "--key",
                                     dir.filePath("keys/pack-k1.key.pem"), "--base-url", base()});
    ASSERT_EQ(raised.exit_code, 0) << raised.err.toStdString();
    verify_host();
    // Two starts are needed again: this one stages revision 2, the next one mounts it.
    lines = start_client();
    EXPECT_TRUE(has(lines, "staged revision=2")) << joined(lines).toStdString();
    lines = start_client();
    EXPECT_TRUE(has(lines, "mounted revision=2 rolled_back=false")) << joined(lines).toStdString();
    EXPECT_EQ(state().value("healthy_revision").toInt(), 2);
    EXPECT_EQ(state().value("previous").toObject().value("revision").toInt(), 1);

    // A manifest without a pack sends the client back to its installed version.
    publish(3, {});
    lines = start_client();
    EXPECT_TRUE(has(lines, "check mode=boot status=base")) << joined(lines).toStdString();
    EXPECT_TRUE(has(lines, "mounted revision=0 ")) << joined(lines).toStdString();
    // A missing key would read as undefined, which isNull() does not accept, so the state file
    // must hold an explicit null here.
    EXPECT_TRUE(state().value("active").isNull());
    EXPECT_EQ(state().value("manifest_revision").toInt(), 3);
    EXPECT_EQ(state().value("healthy_revision").toInt(), 0);
}

} // namespace
