// Bad input gets a clear 4xx with a Russian "detail", never a crash or a
// silent success.
#include "service_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlQuery>

namespace service_test {
namespace {

// Sends the service requests it must refuse and checks the status together with the exact Russian
// detail. SetUp provides one child, one daily task and one reward, so the cases have valid ids to
// combine with a single bad part. Most tests walk a table of cases, with SCOPED_TRACE naming the
// one that failed, and several then read a dashboard to see that the refused requests changed
// nothing. Raw bodies are used where the text itself is broken or its framing matters.
class ErrorsTest : public ServiceTest {
protected:
    void SetUp() override
    {
        // The base comes first, and its skip or failure has to be passed on by hand, since it does
        // not stop this function.
        ServiceTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        family = create_family("Ошибкины");
        child = add_child(family.token, "Ира");
        child_token = pair_child(family.token, child);
        assign(family.token, child, {"Дело"}, "daily", 10);
        task = task_id(child_token, "Дело");
        // The child starts with no stars, so a price of 500 makes every attempt to redeem this
        // reward fail for lack of them.
        reward = add_reward(family.token, "Дорогая награда", 500, "chores");
    }

    Family family;
    qint64 child = 0;
    QString child_token;
    qint64 task = 0;
    qint64 reward = 0;
};

QString str(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

TEST_P(ErrorsTest, ParentRequestsWithBadFieldsAreRefusedWithTheirReason)
{
    // One character over the limit of 120; in UTF-8 it takes 242 bytes, as this letter needs two.
    const QString long_title(121, QChar(u'я'));
    // One title over the limit of 50, each of them valid, so only their number can be the reason
    // for the refusal.
    const std::string many_titles = [] {
        QJsonArray titles;
        for (int i = 0; i < 51; ++i)
            titles.append(QStringLiteral("дело %1").arg(i));
        return QJsonDocument(titles).toJson(QJsonDocument::Compact).toStdString();
    }();
    const std::string child_id = std::to_string(child);
    // Stops right before the value of "titles": a case adds its array and the closing brace, as in
    // list_head + "[]}".
    const std::string list_head = R"({"child_id":)" + child_id + R"(,"cadence":"daily","points":10,"titles":)";

    // Where a field is at fault, the rest of the body is valid, so the expected detail can only
    // come from that field. The statuses follow the kind of fault: 400 for a body that is no JSON
    // object, 422 for a bad value, 404 for an unknown id and 409 for a task in the wrong state.
    // The id of 23 digits does not fit in 64 bits and must count as unknown, not wrap around to
    // some other child.
    const struct {
        std::string name, path, body;
        int status;
        const char *detail;
    } cases[] = {
        {"not-json", "/api/children", "{name:", 400, "Запрос не похож на JSON-объект"},
        {"json-array", "/api/children", "[1,2]", 400, "Запрос не похож на JSON-объект"},
        {"json-string", "/api/rewards", "\"x\"", 400, "Запрос не похож на JSON-объект"},
        {"child-name-missing", "/api/children", "{}", 422, "Имя ребёнка: от 1 до 60 символов"},
        {"child-name-blank", "/api/children", R"({"name":"   "})", 422, "Имя ребёнка: от 1 до 60 символов"},
        {"child-name-number", "/api/children", R"({"name":5})", 422, "Имя ребёнка: от 1 до 60 символов"},
        {"titles-empty", "/api/task-lists", list_head + "[]}", 422, "Список дел: от 1 до 50 названий"},
        {"titles-51", "/api/task-lists", list_head + many_titles + "}", 422, "Список дел: от 1 до 50 названий"},
        {"title-blank", "/api/task-lists", list_head + R"(["ок","  "]})", 422, "Название: от 1 до 120 символов"},
        {"title-121", "/api/task-lists", list_head + "[\"" + long_title.toStdString() + "\"]}", 422,
         "Название: от 1 до 120 символов"},
        {"title-number", "/api/task-lists", list_head + "[7]}", 422, "Название: от 1 до 120 символов"},
        {"cadence-yearly", "/api/task-lists",
         R"({"child_id":)" + child_id + R"(,"cadence":"yearly","points":10,"titles":["a"]})", 422,
         "Период: один раз, каждый день, неделю или месяц"},
        {"points-zero", "/api/task-lists",
         R"({"child_id":)" + child_id + R"(,"cadence":"daily","points":0,"titles":["a"]})", 422,
         "Звёзды: целое число от 1 до 10000"},
        {"points-10001", "/api/task-lists",
         R"({"child_id":)" + child_id + R"(,"cadence":"daily","points":10001,"titles":["a"]})", 422,
         "Звёзды: целое число от 1 до 10000"},
        {"points-fraction", "/api/task-lists",
         R"({"child_id":)" + child_id + R"(,"cadence":"daily","points":2.5,"titles":["a"]})", 422,
         "Звёзды: целое число от 1 до 10000"},
        {"points-text", "/api/task-lists",
         R"({"child_id":)" + child_id + R"(,"cadence":"daily","points":"10","titles":["a"]})", 422,
         "Звёзды: целое число от 1 до 10000"},
        {"child-id-text", "/api/task-lists", R"({"child_id":"1","cadence":"daily","points":1,"titles":["a"]})", 422,
         "Выберите ребёнка"},
        {"child-id-unknown", "/api/task-lists", R"({"child_id":999999,"cadence":"daily","points":1,"titles":["a"]})",
         404, "Ребёнок не найден"},
        {"cost-zero", "/api/rewards", R"({"title":"a","cost":0,"domain":"chores"})", 422, "Цена: целое число от 1 до 10000"},
        {"cost-true", "/api/rewards", R"({"title":"a","cost":true,"domain":"chores"})", 422, "Цена: целое число от 1 до 10000"},
        {"domain-other", "/api/rewards", R"({"title":"a","cost":5,"domain":"sport"})", 422, "Награда бывает за дела или за учёбу"},
        {"reward-title-empty", "/api/rewards", R"({"title":"","cost":5,"domain":"chores"})", 422, "Название: от 1 до 120 символов"},
        {"award-points-negative", "/api/school-awards",
         R"({"child_id":)" + child_id + R"(,"description":"","points":-5})", 422, "Звёзды: целое число от 1 до 10000"},
        {"award-child-unknown", "/api/school-awards", R"({"child_id":424242,"description":"","points":5})", 404,
         "Ребёнок не найден"},
        {"award-description-long", "/api/school-awards",
         R"({"child_id":)" + child_id + R"(,"description":")" + std::string(501, 'x') + R"(","points":5})", 422,
         "Описание: не длиннее 500 символов"},
        {"invite-unknown-child", "/api/children/987654/invite", "{}", 404, "Ребёнок не найден"},
        {"revoke-huge-id", "/api/children/99999999999999999999999/revoke", "{}", 404, "Ребёнок не найден"},
        {"approve-unknown", "/api/tasks/555555/approve", "{}", 404, "Дело не найдено"},
        {"approve-available", "/api/tasks/" + std::to_string(task) + "/approve", "{}", 409, "Это дело не ждёт проверки"},
        {"deliver-unknown", "/api/redemptions/77/deliver", "{}", 404, "Заказ награды не найден"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Sent as plain text, because some of these bodies are not JSON at all.
        const Reply reply = http->post_raw(c.path, c.body, family.token);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.detail(), str(c.detail));
    }
    // None of the refused requests left anything behind.
    const QJsonObject dash = parent_dashboard(family.token);
    // The one child, one rule and one reward are those of SetUp; a refused request that still
    // stored something would raise a count.
    EXPECT_EQ(dash.value("children").toArray().size(), 1);
    EXPECT_EQ(dash.value("rules").toArray().size(), 1);
    EXPECT_EQ(dash.value("rewards").toArray().size(), 1);
    EXPECT_EQ(child_dashboard(child_token).value("school_balance").toInteger(), 0);
}

TEST_P(ErrorsTest, AccountRequestsWithBadFieldsAreRefused)
{
    // The short password has 9 characters and the others exactly the 10 required. The taken family
    // name differs from the existing one in case and outer spaces only, so names are compared
    // without regard to either. A failed login gives one text for family, name and password, and
    // does not say which was wrong.
    const struct {
        const char *name, *path, *body;
        int status;
        const char *detail;
    } cases[] = {
        {"password-9", "/api/families", R"({"name":"Новые","parent_name":"мама","password":"123456789"})", 422,
         "Пароль должен быть не короче 10 символов"},
        {"password-missing", "/api/families", R"({"name":"Новые","parent_name":"мама"})", 422,
         "Пароль должен быть не короче 10 символов"},
        {"family-blank", "/api/families", R"({"name":"  ","parent_name":"мама","password":"0123456789"})", 422,
         "Название семьи: от 1 до 80 символов"},
        {"parent-missing", "/api/families", R"({"name":"Новые","password":"0123456789"})", 422,
         "Имя родителя: от 1 до 60 символов"},
        {"family-taken-other-case", "/api/families", R"({"name":"  ОШИБКИНЫ ","parent_name":"папа","password":"0123456789"})",
         409, "Семья с таким названием уже есть"},
        {"login-unknown-family", "/api/login", R"({"name":"Никто","parent_name":"мама","password":"0123456789"})", 401,
         "Неверное название семьи, имя или пароль"},
        {"join-key-missing", "/api/parents/join", R"({"name":"папа","password":"0123456789"})", 422, "Укажите ключ"},
        {"join-key-wrong", "/api/parents/join", R"({"key":"AAAAAAAAAA","name":"папа","password":"0123456789"})", 401,
         "Ключ не подходит или устарел"},
        {"pair-key-blank", "/api/pair", R"({"key":"   "})", 422, "Укажите ключ"},
        {"pair-key-wrong", "/api/pair", R"({"key":"ZZZZZZZZZZ"})", 401, "Ключ не подходит или устарел"},
        {"pair-not-json", "/api/pair", "key=1", 400, "Запрос не похож на JSON-объект"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // No token is passed: these requests are made by someone who has none yet.
        const Reply reply = http->post_raw(c.path, c.body);
        EXPECT_EQ(reply.status, c.status);
        EXPECT_EQ(reply.detail(), str(c.detail));
    }
}

TEST_P(ErrorsTest, JsonIsReadStrictly)
{
    const struct {
        const char *name;
        std::string body;
        const char *detail;
    } cases[] = {
        {"hex-escape", R"({"name":"\x41ня"})", "В строке запроса недопустимая escape-последовательность"},
        {"unknown-escape", R"({"name":"\qня"})", "В строке запроса недопустимая escape-последовательность"},
        {"short-unicode-escape", R"({"name":"\u41"})", "В строке запроса недопустимая escape-последовательность"},
        {"lone-high-surrogate", R"({"name":"\ud83dАня"})", "В строке запроса непарный суррогат UTF-16"},
        {"lone-low-surrogate", R"({"name":"\ude00Аня"})", "В строке запроса непарный суррогат UTF-16"},
        {"reversed-surrogates", R"({"name":"\ude00\ud83d"})", "В строке запроса непарный суррогат UTF-16"},
        {"raw-line-feed", "{\"name\":\"А\nня\"}", "В строке запроса недопустимый управляющий символ"},
        {"raw-tab", "{\"name\":\"А\tня\"}", "В строке запроса недопустимый управляющий символ"},
        {"latin1-byte", "{\"name\":\"\xe9\"}", "Запрос не в кодировке UTF-8"},
        {"overlong-utf8", "{\"name\":\"\xc0\xaf\"}", "Запрос не в кодировке UTF-8"},
        {"utf8-surrogate", "{\"name\":\"\xed\xa0\x80\"}", "Запрос не в кодировке UTF-8"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = http->post_raw("/api/children", c.body, family.token);
        // Answers 400 and not 422, since the body fails as JSON before its name is looked at.
        EXPECT_EQ(reply.status, 400);
        EXPECT_EQ(reply.detail(), str(c.detail));
    }
    // What JSON allows still passes: a paired surrogate, the short escapes,
    // and white space between the tokens.
    const Reply fine = http->post_raw("/api/children", "{\n\t\"name\" : \"\\ud83d\\ude00 \\\"Аня\\\"\\t\\/\"}", family.token);
    ASSERT_EQ(fine.status, 201) << fine.detail().toStdString();
    EXPECT_EQ(find_by(parent_dashboard(family.token).value("children").toArray(), "id", fine.body.value("id"))
                  .value("name")
                  .toString(),
              QString::fromUtf8("😀 \"Аня\"\t/"));
}

TEST_P(ErrorsTest, NamesAreComposedAndMustShowSomething)
{
    // Each text has a length above zero but shows nothing, so counting characters would let it
    // pass. The Hangul filler is the hardest of them: Unicode classes it as a letter, not as a
    // space or a format character.
    const struct {
        const char *name;
        const char16_t *text;
    } invisible[] = {
        {"zero-width-space", u"\u200b"},
        {"joiners", u"\u200c\u200d\u2060"},
        {"byte-order-mark", u"\ufeff"},
        {"soft-hyphen", u"\u00ad\u00ad"},
        {"direction-marks", u"\u200e\u200f"},
        {"mixed-with-spaces", u" \u200b\u3000\u00a0\u200b "},
        {"hangul-filler", u"\u3164"},
    };
    for (const auto &c : invisible) {
        SCOPED_TRACE(c.name);
        const QString text = QString::fromUtf16(c.text);
        // The same text is tried as a child's name, a reward title, a task title and a family
        // name, with the other fields valid, so each of these places has to apply the rule.
        const Reply child_reply = http->post("/api/children", {{"name", text}}, family.token);
        EXPECT_EQ(child_reply.status, 422);
        EXPECT_EQ(child_reply.detail(), "Имя ребёнка: от 1 до 60 символов");
        EXPECT_EQ(http->post("/api/rewards", {{"title", text}, {"cost", 5}, {"domain", "school"}}, family.token).status, 422);
        EXPECT_EQ(http->post("/api/task-lists",
                             {{"child_id", child}, {"titles", QJsonArray{text}}, {"cadence", "daily"}, {"points", 1}},
                             family.token)
                      .status,
                  422);
        EXPECT_EQ(http->post("/api/families", {{"name", text}, {"parent_name", "мама"}, {"password", "0123456789"}}).status,
                  422);
    }

    // "й" typed as и with a combining breve is stored composed, and is then
    // the same name as the composed one.
    const Reply made = http->post("/api/children", {{"name", QString::fromUtf16(u"\u0438\u0306")}}, family.token);
    ASSERT_EQ(made.status, 201);
    EXPECT_EQ(find_by(parent_dashboard(family.token).value("children").toArray(), "id", made.body.value("id"))
                  .value("name")
                  .toString(),
              QString::fromUtf16(u"\u0439"));
    // Registered with the two-character spelling and logged in with the single one. If the name
    // were kept as typed, the two would differ and the login would be refused.
    ASSERT_EQ(http->post("/api/families", {{"name", QString::fromUtf16(u"Ма\u0438\u0306ские")},
                                           {"parent_name", "мама"},
                                           {"password", "0123456789"}})
                  .status,
              201);
    EXPECT_EQ(
        http->post("/api/login",
                   {{"name", QString::fromUtf16(u"Ма\u0439ские")}, {"parent_name", "мама"}, {"password", "0123456789"}})
            .status,
        200);
}

TEST_P(ErrorsTest, ChildRefusalsExplainThemselves)
{
    const Reply poor = http->post("/api/rewards/" + std::to_string(reward) + "/redeem", {}, child_token);
    EXPECT_EQ(poor.status, 409);
    EXPECT_EQ(poor.detail(), "Не хватает звёзд");
    // The child could not pay for this reward either, but an unknown id is reported as 404 and not
    // as a lack of stars.
    EXPECT_EQ(http->post("/api/rewards/31337/redeem", {}, child_token).status, 404);
    EXPECT_EQ(http->post("/api/tasks/31337/submit", {}, child_token).detail(), "Дело не найдено");
}

TEST_P(ErrorsTest, OpenOrderAndDeliveredOrderAreConflicts)
{
    award(family.token, child, 100);
    // One path serves for all three orders: it names the reward, while delivery needs the id of
    // the order made from it.
    const std::string order_path = "/api/rewards/" + std::to_string(add_reward(family.token, "Зоопарк", 30, "school")) + "/redeem";
    const Reply first = http->post(order_path, {}, child_token);
    ASSERT_EQ(first.status, 201);
    const Reply again = http->post(order_path, {}, child_token);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.detail(), "Эта награда уже заказана");
    // 100 - 30 = 70; a refused order that still took its price would leave 40.
    EXPECT_EQ(child_dashboard(child_token).value("school_balance").toInteger(), 70) << "reserved once";

    const std::string deliver_path = "/api/redemptions/" + std::to_string(first.body.value("id").toInteger()) + "/deliver";
    EXPECT_EQ(http->post(deliver_path, {}, family.token).status, 200);
    const Reply twice = http->post(deliver_path, {}, family.token);
    EXPECT_EQ(twice.status, 409);
    EXPECT_EQ(twice.detail(), "Эта награда уже выдана");

    // Once handed out, the reward can be ordered again.
    EXPECT_EQ(http->post(order_path, {}, child_token).status, 201);
    // Stars are taken when ordering and not again on delivery: 100 - 30 - 30 = 40.
    EXPECT_EQ(child_dashboard(child_token).value("school_balance").toInteger(), 40);
}

TEST_P(ErrorsTest, BodiesOverTheLimitAreRefusedHoweverTheyTravel)
{
    // The frame around the letters is 11 bytes, so 60 * 1024 letters make a body of 61451 bytes.
    // Such a name is far over its 60 characters, which turns 422 into proof that the body was read
    // in full, while 413 means it was refused for its size.
    auto name_body = [](size_t letters) { return R"({"name":")" + std::string(letters, 'a') + R"("})"; };
    // The same sizes go through three framings, as each tells the service about the length in its
    // own way. Half a megabyte of one letter packs into very little, so the refusal of gzip-over
    // shows that the unpacked size is what counts. Each of the two valid bodies adds a child.
    const struct {
        const char *name;
        Framing framing;
        std::string body;
        int status;
    } cases[] = {
        {"length-over", Framing::length, name_body(70 * 1024), 413},
        // Just under the limit: read, then judged on its fields.
        {"length-fits", Framing::length, name_body(60 * 1024), 422},
        // Without a length the body is counted as it arrives.
        {"chunked-over", Framing::chunked, name_body(70 * 1024), 413},
        {"chunked-fits", Framing::chunked, name_body(60 * 1024), 422},
        {"chunked-valid", Framing::chunked, R"({"name":"Вика"})", 201},
        // A compressed body is counted as it is once unpacked.
        {"gzip-over", Framing::gzip, name_body(512 * 1024), 413},
        {"gzip-fits", Framing::gzip, name_body(60 * 1024), 422},
        {"gzip-valid", Framing::gzip, R"({"name":"Гена"})", 201},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Reply reply = http->post_raw("/api/children", c.body, family.token, c.framing);
        EXPECT_EQ(reply.status, c.status);
        if (c.status == 413) {
            EXPECT_EQ(reply.detail(), "Слишком большой запрос");
        }
    }
    // The child of SetUp and the two from the valid chunked and gzip bodies; no refused body
    // created one.
    EXPECT_EQ(parent_dashboard(family.token).value("children").toArray().size(), 3);
}

TEST_P(ErrorsTest, RequestTooBigForItsConnectionIsNotServed)
{
    // About 3.2 MB of headers, 400 lines of some 8000 bytes, on a path that otherwise answers 200.
    std::string header_flood = "GET /healthz HTTP/1.1\r\nHost: x\r\n";
    for (int i = 0; i < 400; ++i)
        header_flood += "X-Pad: " + std::string(8000, 'a') + "\r\n";
    // The blank line completes the request. Without it the service could simply be waiting for
    // more, and a missing 200 would prove nothing.
    header_flood += "\r\n";
    // A front that read this whole body into memory would answer 404.
    std::string chunked = "POST /nowhere HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
    // Chunk sizes are written in hexadecimal: 10000 stands for the 65536 bytes that follow, and 48
    // such chunks make 3 MB. The chunk of size 0 after the loop ends the body properly.
    for (int i = 0; i < 48; ++i)
        chunked += "10000\r\n" + std::string(0x10000, 'a') + "\r\n";
    chunked += "0\r\n\r\n";

    const struct {
        const char *name;
        const std::string &request;
        const char *answer_if_read_whole;
    } cases[] = {
        {"three megabytes of headers", header_flood, " 200 "},
        {"three megabytes of body for an unknown path", chunked, " 404 "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Only the answer of a request served in full is ruled out. An error status and a
        // connection closed without a word both pass, as either may happen first.
        EXPECT_EQ(http->exchange_raw(c.request).find(c.answer_if_read_whole), std::string::npos);
        // Asked in a separate request, to see that the flood harmed no one else.
        EXPECT_EQ(http->get("/healthz").status, 200) << "the service goes on";
    }
}

TEST_P(ErrorsTest, UnknownPathGetsJsonDetail)
{
    // A valid token is sent, so the refusal can only be about the path.
    const Reply unknown = http->get("/api/nothing-here", family.token);
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.detail(), "Нет такого адреса");
}

TEST_P(ErrorsTest, EveryRefusalNamesItsKindBesideItsDetail)
{
    struct Case {
        const char *name;
        Reply reply;
        int status;
        const char *code;
    };
    const std::string redeem = "/api/rewards/" + std::to_string(reward) + "/redeem";
    // The requests are sent while this array is being filled, from top to bottom, and the loop
    // only compares the replies. All of them are refused, so none changes what the next one meets.
    // An unknown id and an unknown path share one code and differ in their detail only.
    const Case cases[] = {
        {"no-json", http->post_raw("/api/children", "{nope", family.token), 400, "bad_request"},
        {"no-token", http->get("/api/parent/dashboard"), 401, "unauthorized"},
        {"wrong-role", http->get("/api/parent/dashboard", child_token), 403, "forbidden"},
        {"unknown-id", http->post("/api/rewards/31337/redeem", {}, child_token), 404, "not_found"},
        {"unknown-path", http->get("/api/nothing-here", family.token), 404, "not_found"},
        {"too-few-stars", http->post(redeem, {}, child_token), 409, "conflict"},
        {"empty-name", http->post("/api/children", {{"name", ""}}, family.token), 422, "invalid"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.reply.status, c.status);
        EXPECT_FALSE(c.reply.detail().isEmpty());
        EXPECT_EQ(c.reply.body.value("code").toString(), c.code);
    }
}

TEST_P(ErrorsTest, EmptyBodyCountsAsEmptyObject)
{
    // The body has no bytes at all, not even "{}". Read strictly it is no JSON object and would
    // earn a 400.
    EXPECT_EQ(http->post_raw("/api/tasks/" + std::to_string(task) + "/submit", "", child_token).status, 200);
}

TEST_P(ErrorsTest, DatabaseFailureIsAPlain500AndTheServiceGoesOn)
{
    // The damage is done by opening the database file directly, which only the SQLite backend has.
    if (GetParam() != Backend::sqlite)
        GTEST_SKIP() << "breaks the schema through the SQLite file";
    {
        // A named connection of its own leaves Qt's default connection alone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("saboteur"));
        db.setDatabaseName(database->sqlite_path());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        // The award needs this table, so the next one must fail inside the database although the
        // service is still running.
        ASSERT_TRUE(query.exec(QStringLiteral("DROP TABLE school_awards")));
        db.close();
    }
    // Done after the block, because Qt wants every QSqlDatabase and QSqlQuery of a connection gone
    // before it is removed.
    QSqlDatabase::removeDatabase(QStringLiteral("saboteur"));

    // The request is valid in itself, so the only thing left to fail is the database.
    const Reply broken = http->post("/api/school-awards", {{"child_id", child}, {"description", ""}, {"points", 5}},
                                    family.token);
    EXPECT_EQ(broken.status, 500);
    // A general text is expected here; the database's own message must not reach the client.
    EXPECT_EQ(broken.detail(), "Внутренняя ошибка сервера");
    EXPECT_EQ(child_dashboard(child_token).value("school_balance").toInteger(), 0) << "the failed award was rolled back";
    EXPECT_EQ(http->get("/healthz").status, 200);
}

// Every case runs on both databases, except the test that drops a table, which skips itself on
// PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Backends, ErrorsTest, ::testing::Values(Backend::sqlite, Backend::postgres), backend_name);

} // namespace
} // namespace service_test
