// Prometheus metrics (--metrics-listen): requests by route template and
// status, latency histograms, refusals and open connections, on a listener
// of their own; no label ever holds a family name, an id, a token or a key.
#include "service_fixture.h"

#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <future>

namespace service_test {
namespace {

// The body of GET /metrics on `port`, as sent.
QString scrape(int port)
{
    // The request is sent raw, so the exposition text can be compared exactly as it came.
    const std::string answer =
        ServiceClient(port).exchange_raw("GET /metrics HTTP/1.1\r\nHost: metrics\r\nConnection: close\r\n\r\n");
    const size_t body = answer.find("\r\n\r\n");
    // rfind() from position 0 is a prefix test. A failure is recorded but does not end the test,
    // since this helper has to return a value.
    EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
    // The 4 skips the blank line's "\r\n\r\n". Without a blank line the result is empty, for which
    // sample() gives -1 and requests_in() gives 0.
    return body == std::string::npos ? QString() : QString::fromStdString(answer.substr(body + 4));
}

// The value of the sample `name{labels}` (exactly as written), -1 if absent.
double sample(const QString &text, const QString &series)
{
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // The added space makes the match cover the whole series name, so a longer name with the
        // same beginning is passed over. For "zelmora_open_connections 3" the rest after the space
        // is read as 3.
        if (line.startsWith(series + QLatin1Char(' ')))
            return line.mid(series.size() + 1).toDouble();
    }
    return -1;
}

// Sum of all zelmora_requests_total samples.
double requests_in(const QString &text)
{
    double sum = 0;
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        // The value follows the last space, not the first, because a route label holds a space
        // itself: {route="POST /api/login",status="401"} 1 adds 1.
        if (line.startsWith(QLatin1String("zelmora_requests_total{")))
            sum += line.mid(line.lastIndexOf(QLatin1Char(' ')) + 1).toDouble();
    }
    return sum;
}

// A request is counted once its reply is out, which its client may see
// first: scrapes until `requests` are counted (a bounded number of tries).
QString scrape_after(int port, int requests)
{
    QString text;
    // When the tries run out, the last text is returned as it is, and the caller's own checks fail
    // on it. More requests than wanted also end the loop, so callers compare the exact sum
    // afterwards.
    for (int attempt = 0; attempt < 200; ++attempt) {
        text = scrape(port);
        if (requests_in(text) >= requests)
            break;
    }
    return text;
}

// A service on SQLite with its metrics listener on a port of its own.
class MetricsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        service::ServerSettings settings;
        settings.database = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("family.db"));
        settings.threads = 2;
        // Port 0 asks for any free port; the one really taken is read back through metrics_port().
        settings.metrics_port = 0;
        server = std::make_unique<service::FamilyServer>(settings);
        ASSERT_TRUE(server->start().ok());
    }
    void TearDown() override { server->stop(); }

    // Declared before the server, so it is destroyed after it: the folder must outlast the service
    // whose database lies in it.
    QTemporaryDir dir;
    std::unique_ptr<service::FamilyServer> server;
};

TEST_F(MetricsTest, CountsRequestsByRouteTemplateAndNeverLabelsWhatIsPrivate)
{
    ASSERT_GT(server->metrics_port(), 0);
    ASSERT_NE(server->metrics_port(), server->port());
    ServiceClient http(server->port());

    const Reply made = http.post("/api/families", {{"name", "Ивановы"}, {"parent_name", "мама"}, {"password", "correct horse"}});
    ASSERT_EQ(made.status, 201);
    const QString token = made.body.value("token").toString();
    const Reply child = http.post("/api/children", {{"name", "Ира"}}, token);
    ASSERT_EQ(child.status, 201);
    const qint64 child_id = child.body.value("id").toInteger();
    const Reply key = http.post("/api/children/" + std::to_string(child_id) + "/invite", {}, token);
    ASSERT_EQ(key.status, 201);
    const QString pairing_key = key.body.value("key").toString();
    // Both this and the next request end in 404, but they are labelled differently. Here the route
    // exists and only the child is missing, so the template is the label; the next path fits no
    // route and counts as "unmatched".
    EXPECT_EQ(http.post("/api/children/987654/invite", {}, token).status, 404);
    EXPECT_EQ(http.get("/api/no-such-thing/555444").status, 404);
    EXPECT_EQ(http.post("/api/login", {{"name", "Ивановы"}, {"parent_name", "мама"}, {"password", "wrong horse!"}}).status,
              401);

    // Six requests were sent above: three answered 201, two 404 and one 401. The sum must stay
    // exactly 6 however often the metrics are scraped, so scrapes must not count themselves.
    const QString text = scrape_after(server->metrics_port(), 6);
    EXPECT_EQ(requests_in(text), 6);
    EXPECT_EQ(sample(text, R"(zelmora_requests_total{route="POST /api/families",status="201"})"), 1);
    EXPECT_EQ(sample(text, R"(zelmora_requests_total{route="POST /api/children/{id}/invite",status="201"})"), 1);
    EXPECT_EQ(sample(text, R"(zelmora_requests_total{route="POST /api/children/{id}/invite",status="404"})"), 1);
    EXPECT_EQ(sample(text, R"(zelmora_requests_total{route="unmatched",status="404"})"), 1);
    EXPECT_EQ(sample(text, R"(zelmora_requests_total{route="POST /api/login",status="401"})"), 1);
    // The histogram has no status label, so the invite answered 201 and the one answered 404 both
    // fall into this series, giving 2.
    EXPECT_EQ(sample(text, R"(zelmora_request_duration_seconds_count{route="POST /api/children/{id}/invite"})"), 2);
    // Histogram buckets are cumulative, so the +Inf bucket holds all observations of its route.
    EXPECT_EQ(sample(text, R"(zelmora_request_duration_seconds_bucket{route="POST /api/families",le="+Inf"})"), 1);
    EXPECT_GT(sample(text, R"(zelmora_request_duration_seconds_sum{route="POST /api/families"})"), 0);
    // Expecting 0 also demands that the series is present before the first refusal, since sample()
    // gives -1 for a missing one. The checks for at least 0 below rest on the same rule where the
    // exact number may vary.
    EXPECT_EQ(sample(text, R"(zelmora_refusals_total{kind="attempt_limit"})"), 0);
    EXPECT_GE(sample(text, "zelmora_open_connections"), 0);
    EXPECT_EQ(sample(text, "zelmora_waiting_change_requests"), 0);
    EXPECT_GE(sample(text, "zelmora_database_errors_total"), 0);
    EXPECT_GE(sample(text, "zelmora_database_write_retries_total"), 0);

    // Every label value is a route template, a status, a bucket bound or a
    // refusal kind; nothing of the family shows anywhere in the text.
    const QRegularExpression labels(QStringLiteral(R"re((\w+)="([^"]*)")re"));
    // The route part admits no digits, so a path with a real id such as /api/children/7/invite
    // fails while {id} passes. A route with another method, or with other characters in its
    // template, needs this pattern widened.
    const QRegularExpression allowed(QStringLiteral(
        R"re(^((GET|POST) /[a-z/{}-]*|unmatched|[0-9]{3}|[0-9.e+-]+|\+Inf|[a-z_]+)$)re"));
    for (auto it = labels.globalMatch(text); it.hasNext();) {
        const auto label = it.next();
        EXPECT_TRUE(allowed.match(label.captured(2)).hasMatch()) << label.captured(0).toStdString();
    }
    // The child's id is looked for with a slash after it, as it would stand in a path, because a
    // small number alone also occurs in counts and bounds.
    for (const QString &secret : {QStringLiteral("Ивановы"), QStringLiteral("мама"), QStringLiteral("Ира"), token,
                                  pairing_key, QString::number(child_id) + QStringLiteral("/"), QStringLiteral("987654"),
                                  QStringLiteral("555444"), QStringLiteral("horse")})
        EXPECT_FALSE(text.contains(secret)) << secret.toStdString();
}

TEST_F(MetricsTest, AttemptLimitRefusalsAreCountedAsTheirKind)
{
    ServiceClient http(server->port());
    int refused = 0;
    // Stops at the first 429, so exactly one refusal has been made when the counters are compared
    // with 1. The limit itself is not fixed here; it only has to be met within 40 tries.
    for (int i = 0; i < 40 && refused == 0; ++i) {
        if (http.post("/api/pair", {{"key", "AAAAAAAAAA"}}).status == 429)
            ++refused;
    }
    ASSERT_EQ(refused, 1) << "no attempt limit was met";
    QString text;
    // scrape_after() does not fit here, as the number of requests sent before the refusal is not
    // known. The loop waits for the 429 sample instead, and the refusal counter is read from that
    // same scrape.
    for (int attempt = 0; attempt < 200; ++attempt) {
        text = scrape(server->metrics_port());
        if (sample(text, R"(zelmora_requests_total{route="POST /api/pair",status="429"})") >= 1)
            break;
    }
    EXPECT_EQ(sample(text, R"(zelmora_refusals_total{kind="attempt_limit"})"), 1);
    EXPECT_EQ(sample(text, R"(zelmora_requests_total{route="POST /api/pair",status="429"})"), 1);
}

TEST_F(MetricsTest, RequestsWaitingForAChangeAreAGauge)
{
    ServiceClient http(server->port());
    const Reply made = http.post("/api/families", {{"name", "Ждущие"}, {"parent_name", "мама"}, {"password", "correct horse"}});
    ASSERT_EQ(made.status, 201);
    const QString token = made.body.value("token").toString();
    const qint64 now = http.get("/api/changes", token).body.value("change").toInteger();

    // The request blocks until something changes, so it runs on its own thread with its own
    // client. It uses token and now by reference; the future is destroyed before them and waits
    // for the thread, even when an assertion leaves the test early.
    auto waiting = std::async(std::launch::async, [&] {
        return ServiceClient(server->port()).get("/api/changes?since=" + std::to_string(now) + "&wait=30", token);
    });
    QString text;
    // The text starts empty, which sample() reports as -1, so at least one scrape is made. The
    // child must not be added before the gauge shows 1, or the request might never be seen
    // waiting.
    for (int attempt = 0; attempt < 500 && sample(text, "zelmora_waiting_change_requests") < 1; ++attempt)
        text = scrape(server->metrics_port());
    EXPECT_EQ(sample(text, "zelmora_waiting_change_requests"), 1);

    // Adding a child is the change that releases the waiting request, which must report the next
    // number: now + 1.
    ASSERT_EQ(http.post("/api/children", {{"name", "Ира"}}, token).status, 201);
    EXPECT_EQ(waiting.get().body.value("change").toInteger(), now + 1);
    // The text still holds the 1 from before, so this scrapes afresh until the gauge has fallen,
    // which may happen after the client has its reply.
    for (int attempt = 0; attempt < 500 && sample(text, "zelmora_waiting_change_requests") != 0; ++attempt)
        text = scrape(server->metrics_port());
    EXPECT_EQ(sample(text, "zelmora_waiting_change_requests"), 0);
}

} // namespace
} // namespace service_test
