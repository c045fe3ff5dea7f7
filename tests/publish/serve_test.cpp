// zelmora-publish serve: a plain static server over a host tree, checked
// over real loopback HTTP.
#include "publish_support.h"
#include "updates/update_rules.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <httplib.h>

namespace {

// Runs the server on a free port for the life of the object.
class Server {
public:
    explicit Server(const QString &host_dir)
    {
        _process.start(QStringLiteral(ZELMORA_PUBLISH), {"serve", "--host-dir", host_dir, "--listen", "127.0.0.1:0"});
        static const QRegularExpression line("at http://127\\.0\\.0\\.1:(\\d+)/");
        QByteArray seen;
        while (_port == 0 && _process.waitForReadyRead(30000)) {
            seen += _process.readAllStandardOutput();
            const auto m = line.match(QString::fromUtf8(seen));
            if (m.hasMatch())
                _port = m.captured(1).toInt();
        }
    }
    ~Server()
    {
        _process.kill();
        _process.waitForFinished();
    }
    int port() const { return _port; }

private:
    QProcess _process;
    int _port = 0;
};

TEST(Serve, AnswersFilesOfTheTreeAndNothingElse)
{
    QTemporaryDir dir;
    const QString host = dir.filePath("host");
    ASSERT_EQ(run_tool({"keygen", "--out", dir.filePath("keys")}).exit_code, 0);
    make_pack_source(dir.filePath("src"), "{}");
    ASSERT_EQ(run_tool({"pack", dir.filePath("src"), "--out", dir.filePath("p.pck")}).exit_code, 0);
    ASSERT_EQ(run_tool({"release", "--host-dir", host, "--channel", "stable", "--revision", "1", "--pack", dir.filePath("p.pck"),
                        "--engine", UpdateRules::engine_tag(), "--min-version", "1", "--max-version", "100", "--key",
                        dir.filePath("keys/pack-k1.key.pem"), "--base-url", "http://127.0.0.1:1/"})
                  .exit_code,
              0);
    write_file(host + "/v2/stable/manifest.json.tmp", "half");

    Server server(host);
    ASSERT_GT(server.port(), 0);
    httplib::Client client("127.0.0.1", server.port());
    client.set_follow_location(false);

    const auto get = [&](const char *path) { return client.Get(path); };
    auto manifest = get("/v2/stable/manifest.json");
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->status, 200);
    EXPECT_EQ(QByteArray::fromStdString(manifest->body), read_file(host + "/v2/stable/manifest.json"));
    auto sig = get("/v2/stable/manifest.json.sig");
    ASSERT_TRUE(sig);
    EXPECT_EQ(QByteArray::fromStdString(sig->body), read_file(host + "/v2/stable/manifest.json.sig"));

    // Development clients fetch packs directly under their test base.
    const QString name = "1-" + UpdateRules::sha256_file(dir.filePath("p.pck")).left(8) + ".pck";
    for (const QString &path : {"/v2/packs/" + name, "/v2/" + name}) {
        auto pack = client.Get(path.toStdString());
        ASSERT_TRUE(pack);
        EXPECT_EQ(pack->status, 200) << path.toStdString();
        EXPECT_EQ(QByteArray::fromStdString(pack->body), read_file(dir.filePath("p.pck")));
    }

    for (const char *missing : {"/", "/v2", "/v2/", "/v2/stable/", "/v2/nothing.json", "/v2/stable/.lock",
                                "/v2/stable/manifest.json.tmp", "/v2/../v2/stable/manifest.json",
                                "/v2/%2e%2e/v2/stable/manifest.json", "/v2/stable//manifest.json"}) {
        auto res = get(missing);
        ASSERT_TRUE(res) << missing;
        EXPECT_EQ(res->status, 404) << missing;
    }
    auto post = client.Post("/v2/stable/manifest.json", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
}

} // namespace
