/*
 * Runs HttpFetch against a local test server and checks how each fetch ends: its status code,
 * failure kind, body or file, and progress reports. Simple cases go through the fixture's get(),
 * which waits for the end; timing and abort cases hold the fetch themselves, wait for bytes to
 * arrive and then step the frame clock by hand. The clock is manual throughout, so limits are
 * tested to the millisecond without real waiting. Two parameterised suites cover the kinds of
 * answer and the resuming of a partly downloaded file.
 */
#include "http_fixture.h"
#include "platform/clock.h"
#include "platform/frame_clock.h"
#include "platform/http_fetch.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>

using platform::Clock;
using platform::FrameClock;
using platform::HttpFailure;
using platform::HttpFetch;
using platform::HttpOptions;
using platform::HttpResult;

namespace {

// What a fetch ended with, read the same way whichever way it went.
std::optional<HttpFailure> failure_of(const HttpResult &r)
{
    return r ? std::nullopt : std::optional(r.error().failure);
}
// An error keeps the status when the answer ended with one, such as 404, or 200 for a body over
// the limit. It is 0 for a fetch that was refused, timed out, stalled or aborted.
int code_of(const HttpResult &r)
{
    return r ? r->code : r.error().code;
}
QByteArray body_of(const HttpResult &r)
{
    return r ? r->body : r.error().body;
}

class HttpFetchTest : public ::testing::Test {
protected:
    // With manual time, the tests decide by stepping frames how much of a timeout or stall limit
    // has passed.
    void SetUp() override { Clock::set_manual(); }
    void TearDown() override { Clock::set_real(); }

    // Runs one fetch to its end. A fetch that never ends is recorded as a test failure and turned
    // into a default error, so callers always have a result to read; ASSERT_TRUE cannot be used
    // here because it needs a function returning void.
    HttpResult get(const QString &url, HttpOptions options = {})
    {
        auto result = finish(HttpFetch::get(network, QUrl(url), options));
        EXPECT_TRUE(result.has_value()) << "fetch never ended";
        return result.value_or(HttpResult(platform::HttpError{}));
    }

    QNetworkAccessManager network;
    HttpFixture server;
    QTemporaryDir dir;
};

struct Case {
    const char *name;
    std::function<void(HttpFixture &)> route;
    // -1 sets no limit.
    qint64 body_limit;
    bool ok;
    int code;
    std::optional<HttpFailure> failure; // none when it succeeds
    QByteArray body;
};

class HttpFetchCases : public HttpFetchTest, public ::testing::WithParamInterface<Case> {};

// As long as the limit of 10 used in the table, so one more byte crosses it.
const QByteArray TEN = "0123456789";

// Without a resume, 200 is the one code here that succeeds: 201 and the redirects end as status
// failures with their own code. The size limit also applies to error pages and outranks the
// status, so 100 bytes with code 500 and a limit of 10 give too_large, still with code 500.
INSTANTIATE_TEST_SUITE_P(
    Answers, HttpFetchCases,
    ::testing::Values(
        Case{"ok", [](HttpFixture &s) { s.serve("/f", TEN); }, -1, true, 200, std::nullopt, TEN},
        Case{"exactly-at-limit", [](HttpFixture &s) { s.serve("/f", TEN); }, 10, true, 200, std::nullopt, TEN},
        Case{"one-over-limit", [](HttpFixture &s) { s.serve("/f", TEN + "x"); }, 10, false, 200, HttpFailure::too_large, {}},
        Case{"over-limit-on-error-page", [](HttpFixture &s) { s.serve("/f", QByteArray(100, 'e'), 500); }, 10, false, 500, HttpFailure::too_large, {}},
        Case{"not-found", [](HttpFixture &s) { s.serve("/f", "gone", 404); }, -1, false, 404, HttpFailure::status, "gone"},
        Case{"server-error", [](HttpFixture &s) { s.serve("/f", "", 503); }, -1, false, 503, HttpFailure::status, {}},
        Case{"created-is-not-ok", [](HttpFixture &s) { s.serve("/f", TEN, 201); }, -1, false, 201, HttpFailure::status, TEN},
        Case{"redirect-not-followed", [](HttpFixture &s) { s.redirect("/f", s.url("/target")); s.serve("/target", TEN); }, -1, false, 302, HttpFailure::status, {}},
        Case{"permanent-redirect", [](HttpFixture &s) { s.redirect("/f", s.url("/target"), 301); s.serve("/target", TEN); }, -1, false, 301, HttpFailure::status, {}},
        Case{"broken-off-transfer", [](HttpFixture &s) { s.truncated("/f", TEN, 100); }, -1, false, 200, HttpFailure::network, {}}),
    [](const auto &info) {
        std::string n = info.param.name;
        // GoogleTest allows only letters, digits and underscores in parameter names.
        std::replace(n.begin(), n.end(), '-', '_');
        return n;
    });

TEST_P(HttpFetchCases, ResultCarriesStatusAndFailure)
{
    const Case &c = GetParam();
    c.route(server);
    HttpOptions options;
    options.body_limit = c.body_limit;
    const HttpResult r = get(server.url("/f"), options);
    EXPECT_EQ(r.ok(), c.ok);
    EXPECT_EQ(code_of(r), c.code);
    EXPECT_EQ(failure_of(r), c.failure);
    // How much of an oversized or broken-off body the result keeps is left open, so the empty body
    // in those rows is not an expectation.
    if (c.failure != HttpFailure::too_large && c.failure != HttpFailure::network) {
        EXPECT_EQ(body_of(r), c.body);
    }
    // The redirect rows really serve /target, so following one would show up as a hit.
    EXPECT_EQ(server.hits("/target"), 0) << "redirects must never be followed";
}

TEST_F(HttpFetchTest, NoServerAndBadUrlsGiveCodeZero)
{
    const RefusingPort nobody;
    const HttpResult refused = get(nobody.base_url() + QStringLiteral("x"));
    EXPECT_FALSE(refused.ok());
    EXPECT_EQ(code_of(refused), 0);
    EXPECT_EQ(failure_of(refused), HttpFailure::network);

    // No scheme, a scheme other than HTTP, and an empty URL. start() returns false but still
    // leaves the fetch done with a result, so a caller can read result() without waiting for a
    // signal.
    for (const QString &bad : {QStringLiteral("not a url"), QStringLiteral("ftp://127.0.0.1/x"), QString()}) {
        HttpFetch fetch(network, QUrl(bad), {});
        EXPECT_FALSE(fetch.start()) << bad.toStdString();
        EXPECT_TRUE(fetch.done());
        EXPECT_EQ(code_of(fetch.result()), 0);
        EXPECT_EQ(failure_of(fetch.result()), HttpFailure::cannot_start);
    }
}

TEST_F(HttpFetchTest, StreamsBodyToFileAndCountsBytes)
{
    // The pattern runs through all 256 byte values, zero included, before it repeats, so a lost
    // chunk or text-style handling of the data would show in the comparison.
    QByteArray big(300'000, '\0');
    for (int i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    server.serve("/pack.pck", big);
    HttpOptions options;
    options.file_path = dir.filePath("out.pck");
    // Exactly the size of the body, which must still pass.
    options.body_limit = big.size();
    const HttpResult r = get(server.url("/pack.pck"), options);
    ASSERT_TRUE(r.ok());
    // With a file path set, the bytes go to the file and the result's body stays empty; received
    // still counts them.
    EXPECT_TRUE(body_of(r).isEmpty());
    EXPECT_EQ(r->received, big.size());
    QFile f(options.file_path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), big);
}

TEST_F(HttpFetchTest, FileDownloadOverLimitStopsWritingAtTheLimit)
{
    server.serve("/pack.pck", QByteArray(5000, 'p'));
    HttpOptions options;
    options.file_path = dir.filePath("out.pck");
    // One byte less than the host sends.
    options.body_limit = 4999;
    const HttpResult r = get(server.url("/pack.pck"), options);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(code_of(r), 200);
    EXPECT_EQ(failure_of(r), HttpFailure::too_large);
    // The file may hold less than the limit but not more. A file that is not there passes too, as
    // its size reads as 0.
    EXPECT_LE(QFile(options.file_path).size(), 4999);
}

TEST_F(HttpFetchTest, UnopenableTargetFileCannotStart)
{
    server.serve("/pack.pck", TEN);
    HttpOptions options;
    options.file_path = dir.filePath("no/such/folder/out.pck");
    HttpFetch fetch(network, QUrl(server.url("/pack.pck")), options);
    EXPECT_FALSE(fetch.start());
    EXPECT_EQ(failure_of(fetch.result()), HttpFailure::cannot_start);
    // The failure comes out of start() itself, before the server sees a request.
    EXPECT_EQ(server.hits("/pack.pck"), 0);
}

TEST_F(HttpFetchTest, WholeRequestLimitCountsFromStartAndGivesCodeZero)
{
    server.hang("/slow");
    HttpOptions options;
    options.timeout_ms = 3000;
    HttpFetch fetch(network, QUrl(server.url("/slow")), options);
    ASSERT_TRUE(fetch.start());
    // The request must have reached the server first, so that the limit ends a running request and
    // not one still connecting.
    ASSERT_TRUE(spin_until([&] { return server.holding("/slow"); }));

    // 2.999 s is 1 ms short of the 3000 ms limit. The next step lands exactly on it, which is
    // enough here, whereas the stall limit has to be exceeded.
    FrameClock::instance().step(2.999);
    EXPECT_FALSE(fetch.done());
    FrameClock::instance().step(0.001);
    ASSERT_TRUE(fetch.done());
    EXPECT_FALSE(fetch.result().ok());
    EXPECT_EQ(code_of(fetch.result()), 0);
    EXPECT_EQ(failure_of(fetch.result()), HttpFailure::timed_out);
}

TEST_F(HttpFetchTest, StalledDownloadIsCancelledAfterTheStallLimitWithFinalProgress)
{
    // The server sends the first 1000 bytes and holds back the rest, which this test never
    // releases.
    server.stall("/pack.pck", QByteArray(1000, 'h'), QByteArray(1000, 't'));
    HttpOptions options;
    options.file_path = dir.filePath("out.pck");
    options.body_limit = 2000;
    options.stall_ms = 20000;
    options.progress_interval_ms = 200;
    HttpFetch fetch(network, QUrl(server.url("/pack.pck")), options);
    QSignalSpy progress(&fetch, &HttpFetch::progress);
    ASSERT_TRUE(fetch.start());
    ASSERT_TRUE(spin_until([&] { return fetch.received() == 1000; }));

    FrameClock::instance().step(0.0); // the count changed: time noted, first report
    ASSERT_EQ(progress.count(), 1);
    EXPECT_EQ(progress.at(0).at(0).toLongLong(), 1000);
    FrameClock::instance().step(20.0); // exactly the limit: not yet "longer than"
    EXPECT_FALSE(fetch.done());
    // Now 20.001 s have passed since the count last changed, more than stall_ms.
    FrameClock::instance().step(0.001);
    ASSERT_TRUE(fetch.done());
    EXPECT_EQ(failure_of(fetch.result()), HttpFailure::stalled);
    // 0 although part of the answer had already arrived.
    EXPECT_EQ(code_of(fetch.result()), 0);
    EXPECT_EQ(progress.count(), 3); // the 20 s frame, then the final report
    EXPECT_EQ(progress.last().at(0).toLongLong(), 1000);
}

TEST_F(HttpFetchTest, ProgressComesOnFirstFrameThenAtMostEveryInterval)
{
    server.stall("/pack.pck", QByteArray(10, 'h'), QByteArray(10, 't'));
    HttpOptions options;
    options.file_path = dir.filePath("out.pck");
    options.stall_ms = 20000;
    options.progress_interval_ms = 200;
    HttpFetch fetch(network, QUrl(server.url("/pack.pck")), options);
    QSignalSpy progress(&fetch, &HttpFetch::progress);
    ASSERT_TRUE(fetch.start());
    ASSERT_TRUE(spin_until([&] { return fetch.received() == 10; }));

    // The first frame reports at once, though only 100 ms have passed. After that report 199 ms
    // are too few, and one more millisecond completes the interval of 200.
    FrameClock::instance().step(0.1);
    EXPECT_EQ(progress.count(), 1);
    FrameClock::instance().step(0.199);
    EXPECT_EQ(progress.count(), 1);
    FrameClock::instance().step(0.001);
    EXPECT_EQ(progress.count(), 2);

    server.release("/pack.pck");
    ASSERT_TRUE(spin_until([&] { return fetch.done(); }));
    EXPECT_TRUE(fetch.result().ok());
    // The third report comes with the end of the fetch and carries the full 20 bytes.
    EXPECT_EQ(progress.count(), 3);
    EXPECT_EQ(progress.last().at(0).toLongLong(), 20);
    QFile f(options.file_path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray(10, 'h') + QByteArray(10, 't'));
}

TEST_F(HttpFetchTest, AbortCancelsWithCodeZero)
{
    server.stall("/pack.pck", "partial", "rest");
    HttpFetch fetch(network, QUrl(server.url("/pack.pck")), {});
    QSignalSpy finished(&fetch, &HttpFetch::finished);
    ASSERT_TRUE(fetch.start());
    // The length of "partial": the fetch is now in the middle of its body.
    ASSERT_TRUE(spin_until([&] { return fetch.received() == 7; }));
    fetch.abort();
    // abort() ends the fetch before it returns, with finished already emitted; a second call
    // changes nothing and emits nothing.
    EXPECT_TRUE(fetch.done());
    EXPECT_EQ(finished.count(), 1);
    EXPECT_EQ(failure_of(fetch.result()), HttpFailure::cancelled);
    EXPECT_EQ(code_of(fetch.result()), 0);
    EXPECT_FALSE(fetch.result().ok());
    fetch.abort();
    EXPECT_EQ(finished.count(), 1);
}

TEST_F(HttpFetchTest, RequestIsAPlainGet)
{
    server.serve("/m.json", "{}");
    const HttpResult r = get(server.url("/m.json"));
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(server.last_header("/m.json", "Authorization").isEmpty());
    EXPECT_TRUE(server.last_header("/m.json", "Cookie").isEmpty());
}

} // namespace

namespace {

// One attempt to continue a 1000-byte file of which `kept` bytes are already on disk.
struct ResumeCase {
    const char *name;
    QByteArray etag;     // what the host has now
    QByteArray if_range; // what the part came with
    qint64 kept;         // bytes already in the file
    bool resumed;        // the host sent only the rest
};

class HttpFetchResume : public HttpFetchTest, public ::testing::WithParamInterface<ResumeCase> {};

TEST_P(HttpFetchResume, AppendsTheRestOrStartsOverAndLimitsTheWholeFile)
{
    const ResumeCase &c = GetParam();
    QByteArray body;
    for (int i = 0; i < 1000; ++i)
        body += char('a' + i % 26);
    server.resumable("/f", body, c.etag);
    const QString path = dir.filePath("part");
    QFile part(path);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    // What the file holds: the real first bytes when the host still has them.
    part.write(c.resumed ? body.left(c.kept) : QByteArray(c.kept, 'x'));
    // Closing writes the kept bytes out before the fetch opens the same path.
    part.close();

    HttpOptions options;
    options.file_path = path;
    // The limit is for the whole file, kept bytes included, so 400 kept and 600 new bytes just
    // fit.
    options.body_limit = body.size();
    // Must match the file's length, so that the first new byte lands right after the last kept
    // one.
    options.resume_from = c.kept;
    options.if_range = c.if_range;
    const HttpResult r = get(server.url("/f"), options);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->resumed, c.resumed);
    EXPECT_EQ(r->code, c.resumed ? 206 : 200);
    EXPECT_EQ(r->received, body.size()) << "counts cover the whole file";
    // The validator is the tag the host has now, not the one sent: in the changed case "b" comes
    // back for "a".
    EXPECT_EQ(r->validator, c.etag);
    ASSERT_TRUE(part.open(QIODevice::ReadOnly));
    // When the host starts over, the old 'x' bytes must be gone, not merely followed by the new
    // body.
    EXPECT_EQ(part.readAll(), body);
    // The range is asked for in every case; the host decides whether to honour it.
    EXPECT_EQ(server.last_header("/f", "Range"), "bytes=" + QByteArray::number(c.kept) + "-");
    EXPECT_EQ(server.bytes_sent("/f"), c.resumed ? body.size() - c.kept : body.size());
}

// With equal tags the host sends the last 600 bytes with code 206. With a changed tag it sends all
// 1000 with code 200. Without If-Range the range is honoured unconditionally, and 999 kept bytes
// leave a single one to fetch.
INSTANTIATE_TEST_SUITE_P(
    Resume, HttpFetchResume,
    ::testing::Values(ResumeCase{"same_bytes", "\"a\"", "\"a\"", 400, true},
                      ResumeCase{"changed_on_the_host", "\"b\"", "\"a\"", 400, false},
                      ResumeCase{"without_if_range", "\"a\"", "", 999, true}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HttpFetchTest, AResumedPartPastTheLimitStops)
{
    server.resumable("/f", QByteArray(100, 'z'), "\"a\"");
    const QString path = dir.filePath("part");
    QFile part(path);
    ASSERT_TRUE(part.open(QIODevice::WriteOnly));
    part.write(QByteArray(60, 'z'));
    part.close();
    HttpOptions options;
    options.file_path = path;
    // The 40 missing bytes alone would fit into 80, but with the 60 kept ones the file would reach
    // 100, so this fails only if kept bytes count.
    options.body_limit = 80;
    options.resume_from = 60;
    options.if_range = "\"a\"";
    EXPECT_EQ(failure_of(get(server.url("/f"), options)), HttpFailure::too_large);
}

} // namespace
