// The access log in JSON (--log-format json): one object per request and
// line, with the text form's fields, whatever the path holds, and never a
// password, token or key.
#include "service_fixture.h"

#include "service/command_line.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <algorithm>
#include <mutex>

namespace service_test {
namespace {

TEST(AccessLogTest, JsonLinesCarryTheTextFieldsAndNoSecret)
{
    QTemporaryDir dir;
    std::mutex mutex;
    QStringList lines;
    service::ServerSettings settings;
    settings.database = QStringLiteral("sqlite:") + dir.filePath(QStringLiteral("family.db"));
    settings.threads = 2;
    settings.access_log_format = service::AccessLogFormat::json;
    settings.access_log = [&](const QString &line) {
        std::lock_guard lock(mutex);
        lines << line;
    };
    service::FamilyServer server(settings);
    ASSERT_TRUE(server.start().ok());
    ServiceClient http(server.port());

    const Reply made = http.post("/api/families", {{"name", "Ивановы"}, {"parent_name", "мама"}, {"password", "correct horse"}});
    ASSERT_EQ(made.status, 201);
    const QString token = made.body.value("token").toString();
    EXPECT_EQ(http.get("/api/parent/dashboard", token).status, 200);
    // A path that would break a naive line: a quote, a newline, Cyrillic.
    http.exchange_raw("GET /api/%22x%0Ay%D1%91 HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    server.stop();

    std::lock_guard lock(mutex);
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    const struct {
        const char *method;
        const char *path;
        int status;
    } expected[] = {
        {"POST", "/api/families", 201},
        {"GET", "/api/parent/dashboard", 200},
        {"GET", "/api/\"x\nyё", 404},
    };
    // A line is written once its reply is out, so the next request may be
    // logged first: each expected line is looked for among all of them.
    QList<QJsonObject> parsed;
    for (const QString &text : lines) {
        SCOPED_TRACE(text.toStdString());
        EXPECT_FALSE(text.contains(QLatin1Char('\n')));
        QJsonParseError error{};
        const QJsonObject line = QJsonDocument::fromJson(text.toUtf8(), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_EQ(line.keys(), (QStringList{"client", "method", "path", "status", "time"}));
        EXPECT_EQ(line.value("client").toString(), QStringLiteral("127.0.0.1"));
        EXPECT_FALSE(text.contains(QLatin1String("correct horse")));
        EXPECT_FALSE(text.contains(token));
        parsed << line;
    }
    for (const auto &want : expected) {
        SCOPED_TRACE(want.path);
        const bool found = std::any_of(parsed.begin(), parsed.end(), [&](const QJsonObject &line) {
            return line.value("method").toString() == QString::fromUtf8(want.method) &&
                   line.value("path").toString() == QString::fromUtf8(want.path) &&
                   line.value("status").toInt() == want.status;
        });
        EXPECT_TRUE(found) << lines.join(QLatin1Char('\n')).toStdString();
    }
}

TEST(AccessLogTest, TheCommandLineTakesTextOrJsonOnly)
{
    const struct {
        QStringList arguments;
        bool ok;
        bool json;
    } cases[] = {
        {{"service"}, true, false},
        {{"service", "--log-format", "text"}, true, false},
        {{"service", "--log-format", "json"}, true, true},
        {{"service", "--log-format", "xml"}, false, false},
        {{"service", "--log-format"}, false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        const auto parsed = service::parse_command_line(c.arguments);
        const auto *options = std::get_if<service::CommandLine>(&parsed);
        ASSERT_EQ(options != nullptr, c.ok);
        if (options) {
            EXPECT_EQ(options->json_log, c.json);
        }
    }
}

} // namespace
} // namespace service_test
