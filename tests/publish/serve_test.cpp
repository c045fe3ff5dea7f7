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
    // Blocks until the child process has announced its port, so a test can connect as soon as the
    // object exists. If that never happens the port stays 0, which is why each test asserts
    // `port() > 0` before making a client.
    explicit Server(const QString &host_dir)
    {
        // Port 0 leaves the choice to the system, so parallel runs don't collide and the real port
        // is known only from the server's own output.
        _process.start(QStringLiteral(ZELMORA_PUBLISH), {"serve", "--host-dir", host_dir, "--listen", "127.0.0.1:0"});
        static const QRegularExpression line("at http://127\\.0\\.0\\.1:(\\d+)/");
        QByteArray seen;
        // Output may arrive in pieces, so it is gathered in `seen` and matched again as a whole.
        // The slash that ends the pattern keeps a half-read port number from matching. The loop
        // also ends when the process exits or stays silent for 30 seconds.
        while (_port == 0 && _process.waitForReadyRead(30000)) {
            seen += _process.readAllStandardOutput();
            const auto m = line.match(QString::fromUtf8(seen));
            if (m.hasMatch())
                _port = m.captured(1).toInt();
        }
    }
    ~Server()
    {
        // Waiting after the kill lets the process end before QProcess is destroyed and before the
        // temporary directory, which outlives this object in both tests, is removed.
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
    // This file really exists on disk, so the 404 expected for it below comes from its name being
    // refused, not from its absence.
    write_file(host + "/v2/stable/manifest.json.tmp", "half");

    Server server(host);
    ASSERT_GT(server.port(), 0);
    httplib::Client client("127.0.0.1", server.port());
    // With redirects off, a 3xx answer would show up as itself instead of turning into the status
    // of its target.
    client.set_follow_location(false);

    const auto get = [&](const char *path) { return client.Get(path); };
    auto manifest = get("/v2/stable/manifest.json");
    // The result is empty when no HTTP answer came back, so it has to be asserted before anything
    // is read through it.
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->status, 200);
    EXPECT_EQ(QByteArray::fromStdString(manifest->body), read_file(host + "/v2/stable/manifest.json"));
    auto sig = get("/v2/stable/manifest.json.sig");
    ASSERT_TRUE(sig);
    EXPECT_EQ(QByteArray::fromStdString(sig->body), read_file(host + "/v2/stable/manifest.json.sig"));

    // Development clients fetch packs directly under their test base.
    const QString name = "1-" + UpdateRules::sha256_file(dir.filePath("p.pck")).left(8) + ".pck";
    // The name is the revision, a dash and the first eight digits of the pack's SHA-256, as in
    // `1-abcdef01.pck`. Both paths must return the same bytes as the packed file.
    for (const QString &path : {"/v2/packs/" + name, "/v2/" + name}) {
        auto pack = client.Get(path.toStdString());
        ASSERT_TRUE(pack);
        EXPECT_EQ(pack->status, 200) << path.toStdString();
        EXPECT_EQ(QByteArray::fromStdString(pack->body), read_file(dir.filePath("p.pck")));
    }

    // Three of these paths would reach the existing manifest if dot segments were resolved or
    // double slashes merged: `/v2/../v2/stable/manifest.json` shortens to a path answered with 200
    // above. Expecting 404 pins down that such spellings are not normalised into a hit.
    for (const char *missing : {"/", "/v2", "/v2/", "/v2/stable/", "/v2/nothing.json", "/v2/stable/.lock",
                                "/v2/stable/manifest.json.tmp", "/v2/../v2/stable/manifest.json",
                                "/v2/%2e%2e/v2/stable/manifest.json", "/v2/stable//manifest.json"}) {
        auto res = get(missing);
        ASSERT_TRUE(res) << missing;
        EXPECT_EQ(res->status, 404) << missing;
    }
    // GET on this same path gives 200, so the 405 is about the method and not the path.
    auto post = client.Post("/v2/stable/manifest.json", "x", "text/plain");
    ASSERT_TRUE(post);
    EXPECT_EQ(post->status, 405);
}

// Byte ranges, as an interrupted download resumes them.
class ServeRanges : public ::testing::Test {
protected:
    void SetUp() override
    {
        pack = QByteArray(100000, '\0');
        // The pattern repeats only every 251 bytes, because 251 is prime and does not divide 7919.
        // Offset 0 holds 0, offset 1 holds 138, and offset 50000 differs from offset 0, so a body
        // cut at the wrong place does not compare equal.
        for (int i = 0; i < pack.size(); ++i)
            pack[i] = static_cast<char>((i * 7919) % 251);
        write_file(dir.filePath("host/v2/packs/1-abcdef01.pck"), pack);
    }
    QTemporaryDir dir;
    QByteArray pack;
};

TEST_F(ServeRanges, AnswersSingleRangesAndIfRange)
{
    Server server(dir.filePath("host"));
    ASSERT_GT(server.port(), 0);
    httplib::Client client("127.0.0.1", server.port());
    const auto get = [&](httplib::Headers headers) { return client.Get("/v2/1-abcdef01.pck", headers); };

    // The plain request supplies the real ETag and Last-Modified values that the table below sends
    // back in `If-Range`.
    const auto whole = get({});
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");
    const std::string etag = whole->get_header_value("ETag");
    const std::string modified = whole->get_header_value("Last-Modified");
    ASSERT_FALSE(etag.empty());
    ASSERT_FALSE(modified.empty());
    EXPECT_EQ(QByteArray::fromStdString(whole->body), pack);

    // `from` and `length` select the expected body out of `pack`: the cut for a 206, everything
    // for a 200, and nothing for a 416, where a length of 0 gives an empty body.
    struct Case {
        const char *range;
        std::string if_range;
        int status;
        qint64 from, length; // of the body
        const char *content_range;
    };
    // Range ends are inclusive, so `10-19` is 10 bytes. An end past the file is cut to the last
    // byte: `99990-200000` becomes `99990-99999`, the same 10 bytes that the suffix form `-10`
    // asks for.
    const std::vector<Case> cases{
        {"bytes=50000-", "", 206, 50000, 50000, "bytes 50000-99999/100000"},
        {"bytes=50000-", etag, 206, 50000, 50000, "bytes 50000-99999/100000"},
        {"bytes=50000-", modified, 206, 50000, 50000, "bytes 50000-99999/100000"},
        {"bytes=10-19", etag, 206, 10, 10, "bytes 10-19/100000"},
        {"bytes=99990-200000", "", 206, 99990, 10, "bytes 99990-99999/100000"},
        {"bytes=-10", "", 206, 99990, 10, "bytes 99990-99999/100000"},
        {"bytes=0-", "", 206, 0, 100000, "bytes 0-99999/100000"},
        // The part the client holds belongs to other bytes: all of it.
        {"bytes=50000-", "\"other\"", 200, 0, 100000, ""},
        {"bytes=50000-", "W/" + etag, 200, 0, 100000, ""},
        {"bytes=50000-", "Thu, 01 Jan 2015 00:00:00 GMT", 200, 0, 100000, ""},
        // A list is answered whole; past the end is not there. (Headers
        // that do not parse as ranges are refused by the HTTP library
        // before they reach the server: 416 without a Content-Range.)
        {"bytes=0-9,20-29", "", 200, 0, 100000, ""},
        {"bytes=20-10", "", 416, 0, 0, ""},
        {"pages=1-2", "", 416, 0, 0, ""},
        {"bytes=100000-", "", 416, 0, 0, "bytes */100000"},
        {"bytes=-0", "", 416, 0, 0, "bytes */100000"},
    };
    for (const Case &c : cases) {
        httplib::Headers headers{{"Range", c.range}};
        // An empty `if_range` means the header is not sent at all, which differs from sending it
        // with an empty value.
        if (!c.if_range.empty())
            headers.emplace("If-Range", c.if_range);
        const auto res = get(headers);
        ASSERT_TRUE(res) << c.range;
        const std::string what = std::string(c.range) + " / " + c.if_range;
        EXPECT_EQ(res->status, c.status) << what;
        // An absent header reads as an empty string, so the rows with an empty `content_range`
        // check that none was sent.
        EXPECT_EQ(res->get_header_value("Content-Range"), c.content_range) << what;
        EXPECT_EQ(QByteArray::fromStdString(res->body), pack.mid(c.from, c.length)) << what;
    }

    // A file replaced under the same name gets a new tag: the old one
    // no longer resumes.
    write_file(dir.filePath("host/v2/packs/1-abcdef01.pck.new"), pack + "x");
    // QFile::rename does not overwrite an existing file, so the old pack has to be removed first.
    QFile::remove(dir.filePath("host/v2/packs/1-abcdef01.pck"));
    QFile::rename(dir.filePath("host/v2/packs/1-abcdef01.pck.new"), dir.filePath("host/v2/packs/1-abcdef01.pck"));
    const auto changed = get({{"Range", "bytes=50000-"}, {"If-Range", etag}});
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->status, 200);
    EXPECT_EQ(changed->body.size(), 100001u);
}

} // namespace
