// Ten-minute single-use keys and the attempt limits that keep them (and
// passwords) from being guessed. Time moves only by the test's clock.
#include "service_fixture.h"

#include "service/routes.h"

namespace service_test {
namespace {

class KeysTest : public ServiceTest {
protected:
    void SetUp() override
    {
        ServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        family = create_family("Ключевы", "мама", "keys-password");
        child = add_child(family.token, "Тимур");
    }

    QString child_key()
    {
        const Reply reply = http->post("/api/children/" + std::to_string(child) + "/invite", {}, family.token);
        EXPECT_EQ(reply.status, 201);
        return reply.body.value("key").toString();
    }

    int pair(const QString &key) { return http->post("/api/pair", {{"key", key}}).status; }

    Family family;
    qint64 child = 0;
};

TEST_P(KeysTest, PairingKeyWorksOnceAndOnlyForTenMinutes)
{
    const QString key = child_key();
    EXPECT_EQ(key.size(), 10);
    EXPECT_EQ(pair(key), 201);
    EXPECT_EQ(pair(key), 401) << "single use";

    const QString late = child_key();
    clock->advance(600);
    EXPECT_EQ(pair(late), 401) << "expired at ten minutes";

    const QString just_in_time = child_key();
    clock->advance(599);
    EXPECT_EQ(pair(just_in_time.toLower()), 201) << "still valid a second before, typed in lower case";
}

TEST_P(KeysTest, NewKeyRetiresTheLastAndRevocationRetiresAny)
{
    const QString first = child_key();
    const QString second = child_key();
    EXPECT_EQ(pair(first), 401);
    const QString pending = child_key();
    ASSERT_EQ(http->post("/api/children/" + std::to_string(child) + "/revoke", {}, family.token).status, 200);
    EXPECT_EQ(pair(pending), 401);
    EXPECT_EQ(pair(second), 401);
    EXPECT_EQ(pair(child_key()), 201);
}

TEST_P(KeysTest, ParentKeyIsSingleUseAndExpires)
{
    auto parent_key = [&] { return http->post("/api/parent-invites", {}, family.token).body.value("key").toString(); };
    auto join = [&](const QString &key, const QString &name) {
        return http->post("/api/parents/join", {{"key", key}, {"name", name}, {"password", "joined-password"}});
    };

    const QString key = parent_key();
    EXPECT_EQ(join(key, "мама").status, 409) << "names are unique in a family";
    EXPECT_EQ(join(key, "папа").status, 201) << "a refused join leaves the key unused";
    EXPECT_EQ(join(key, "бабушка").status, 401);

    const QString late = parent_key();
    clock->advance(601);
    EXPECT_EQ(join(late, "дедушка").status, 401);
    // A child key does not let anyone join as a parent, nor a parent key pair.
    EXPECT_EQ(join(child_key(), "дядя").status, 401);
    EXPECT_EQ(pair(parent_key()), 401);
}

TEST_P(KeysTest, WrongPasswordsAreLimitedPerFamilyUntilTheWindowPasses)
{
    auto login = [&](const QString &password) {
        return http->post("/api/login", {{"name", "Ключевы"}, {"parent_name", "мама"}, {"password", password}});
    };
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(login("wrong-password").status, 401) << i;
    const Reply blocked = login("keys-password");
    EXPECT_EQ(blocked.status, 429) << "even the right password waits";
    EXPECT_EQ(blocked.detail(), "Слишком много попыток, попробуйте через несколько минут");
    // Another family is not held up by this one's failures.
    create_family("Другие", "мама", "other-password");
    EXPECT_EQ(http->post("/api/login", {{"name", "Другие"}, {"parent_name", "мама"}, {"password", "other-password"}}).status,
              200);

    clock->advance(601);
    EXPECT_EQ(login("keys-password").status, 200);
}

TEST_P(KeysTest, KeyGuessesAreLimitedPerAddress)
{
    const QString key = child_key();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(pair(QStringLiteral("GUESS%1").arg(i, 5, 10, QLatin1Char('0'))), 401) << i;
    EXPECT_EQ(pair(key), 429) << "a guesser cannot go on, even when it hits";
    EXPECT_EQ(http->post("/api/parents/join", {{"key", "NOPENOPE22"}, {"name", "x"}, {"password", "0123456789"}}).status,
              401)
        << "joining counts separately from pairing";

    clock->advance(540);
    const QString fresh = child_key();
    clock->advance(61);
    EXPECT_EQ(pair(fresh), 201);
}

TEST_P(KeysTest, AccessLogHasOneLinePerRequestAndNoSecrets)
{
    const QString key = child_key();
    const Reply paired = http->post("/api/pair", {{"key", key}});
    const Reply login = http->post("/api/login", {{"name", "Ключевы"}, {"parent_name", "мама"}, {"password", "keys-password"}});
    ASSERT_EQ(paired.status, 201);
    ASSERT_EQ(login.status, 200);
    EXPECT_EQ(http->get("/api/child/dashboard", paired.body.value("token").toString()).status, 200);

    // A line is written once its answer has gone out; after a stop every
    // answered request has its line.
    server->stop();
    const QStringList lines = access_log();
    // Sign-up, add child (in SetUp), key, pairing, sign-in, dashboard.
    ASSERT_EQ(lines.size(), 6);
    // Workers write their lines as they finish, not always in request order.
    EXPECT_EQ(lines.filter(QStringLiteral("127.0.0.1 GET /api/child/dashboard 200")).size(), 1);
    EXPECT_EQ(lines.filter(QStringLiteral("127.0.0.1 POST /api/pair 201")).size(), 1);
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        for (const QString &secret : {key, paired.body.value("token").toString(), login.body.value("token").toString(),
                                      family.token, QStringLiteral("keys-password")})
            EXPECT_FALSE(line.contains(secret));
    }
}

TEST_P(KeysTest, AccessLogLinesCannotBeForgedAndKeepTheirFields)
{
    // The path arrives decoded; a decoded line feed must not start a line.
    EXPECT_EQ(http->get("/x%0A2030-01-01T00:00:00Z%20203.0.113.9%20POST%20/api/login%20200").status, 404);
    // A request refused before its handler runs still gets five fields.
    EXPECT_NE(http->exchange_raw("GET /" + std::string(10000, 'a') + " HTTP/1.1\r\n\r\n").find(" 414 "),
              std::string::npos);
    server->stop();
    const QStringList lines = access_log();
    ASSERT_EQ(lines.size(), 4) << "sign-up, add child, the two requests";
    const QStringList forged = lines.filter(QStringLiteral("GET /x"));
    ASSERT_EQ(forged.size(), 1);
    EXPECT_TRUE(forged[0].contains(QStringLiteral("/x%0A2030-01-01T00:00:00Z%20203.0.113.9%20POST")));
    EXPECT_TRUE(forged[0].endsWith(QStringLiteral(" 404"))) << forged[0].toStdString();
    for (const QString &line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_FALSE(line.contains(QLatin1Char('\n')));
        EXPECT_EQ(line.split(QLatin1Char(' ')).size(), 5);
    }
}

TEST(ClientAddressTest, BehindAProxyTheLastForwardedEntryCounts)
{
    service::HttpRequest request;
    request.peer = "10.0.0.5";
    EXPECT_EQ(service::client_address(request, true), "10.0.0.5") << "no header: the peer";
    request.fields.emplace_back("X-Forwarded-For", "1.1.1.1, 203.0.113.7 ");
    EXPECT_EQ(service::client_address(request, false), "10.0.0.5") << "a header alone is not trusted";
    // A client may send its own header; only the entry the proxy added is
    // the client's real address.
    EXPECT_EQ(service::client_address(request, true), "203.0.113.7");
    // A proxy that adds a field of its own after the client's: its field,
    // the last one, counts.
    request.fields.emplace_back("x-forwarded-for", "198.51.100.4");
    EXPECT_EQ(service::client_address(request, true), "198.51.100.4");
}

INSTANTIATE_TEST_SUITE_P(Backends, KeysTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
