// The controller's logic without widgets: service calls over a real loopback
// server, reply judgement, the session file, screen selection and reading
// the dashboards.
#include "family/app_parent_model.h"
#include "family/child_client_link.h"
#include "family/child_client_model.h"
#include "family/child_client_route.h"
#include "family/child_client_session.h"
#include "platform/clock.h"
#include "platform/frame_clock.h"
#include "support/scripted_server.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

using namespace client;
using client_test::run_until;
using client_test::ScriptedReply;
using client_test::ScriptedServer;

namespace {

// What the link handed to its callback. Status 0 is a real outcome here, meaning the call ended
// without an HTTP answer, so the start value is -1 to keep the two apart.
struct Outcome {
    int status = -1;
    QByteArray body;
};

// Makes the asynchronous send look like a plain function call: it starts the request, then
// run_until waits for the callback to fill the result. An empty optional means that send refused
// to start or that the wait ended without a callback, and the second case has also recorded a test
// failure. Tests therefore assert on the optional before they read through it.
std::optional<Outcome> call(ServiceLink &link, Method method, const QString &base,
                            const QString &path, const QString &token,
                            const QJsonObject &payload = {})
{
    std::optional<Outcome> outcome;
    // Declared after outcome so that it is destroyed first. If the wait gives up, the link drops
    // the callback once its context is gone, and the lambda cannot write into a dead local.
    QObject context;
    const bool started = link.send(method, base, path, token, payload, &context,
                                   [&](int status, const QByteArray &body) {
                                       outcome = Outcome{status, body};
                                   });
    if (!started)
        return std::nullopt;
    EXPECT_TRUE(run_until([&] { return outcome.has_value(); }));
    return outcome;
}

// Text that is not a JSON object, such as a list or broken JSON, comes back as an empty object
// without any error, so a typing mistake in an expected value shows up as a comparison with {}.
QJsonObject parse(const std::string &text)
{
    return QJsonDocument::fromJson(QByteArray::fromStdString(text)).object();
}

} // namespace

TEST(ServiceUrl, RemovesOneTrailingSlash)
{
    EXPECT_EQ(service_url("http://h:1", "/api/pair"), "http://h:1/api/pair");
    EXPECT_EQ(service_url("http://h:1/", "/api/pair"), "http://h:1/api/pair");
    EXPECT_EQ(service_url("http://h:1//", "/api/pair"), "http://h:1//api/pair");
    EXPECT_EQ(service_url("http://h/base/", "/api/x"), "http://h/base/api/x");
}

TEST(TypedAddress, TrimsWhiteSpaceAndOneTrailingSlash)
{
    EXPECT_EQ(typed_address("  http://h:1/ "), "http://h:1");
    EXPECT_EQ(typed_address("http://h:1//"), "http://h:1/");
    EXPECT_EQ(typed_address("https://h/base"), "https://h/base");
}

// The name becomes part of the test's name, so it must be unique within the suite and hold just
// letters, digits and underscores. The same goes for the other row types below.
struct AddressRow {
    const char *name;
    const char *address;
    bool taken;
};

class ServiceAddress : public ::testing::TestWithParam<AddressRow> {};

TEST_P(ServiceAddress, NeedsAnHttpSchemeAndAHost)
{
    EXPECT_EQ(is_service_address(QString::fromUtf8(GetParam().address)), GetParam().taken);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ServiceAddress,
    ::testing::Values(AddressRow{"http_with_port", "http://192.168.1.5:8080", true},
                      AddressRow{"https_with_path", "https://family.example/base", true},
                      AddressRow{"scheme_alone", "http://", false},
                      AddressRow{"https_scheme_alone", "https://", false},
                      AddressRow{"http_prefix_only", "httpfamily.example", false},
                      AddressRow{"upper_case_scheme", "HTTP://family.example", false},
                      AddressRow{"other_scheme", "ftp://family.example", false},
                      AddressRow{"no_scheme", "family.example:8000", false},
                      AddressRow{"empty", "", false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ServiceLink, PostSendsJsonBodyContentTypeAndBearer)
{
    ScriptedServer server;
    ServiceLink link;
    // The base ends in a slash on purpose, so the path check below also proves that send joins the
    // two parts without doubling it. Nothing was scripted for this path, and the server then
    // answers 200.
    const auto outcome = call(link, Method::Post, server.url() + "/", "/api/tasks/7/submit",
                              "tok-123", QJsonObject{{"key", "a b"}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/tasks/7/submit");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer tok-123");
    // Compared as parsed JSON, so spacing and key order in the sent text do not matter.
    EXPECT_EQ(parse(requests[0].body), (QJsonObject{{"key", "a b"}}));
}

TEST(ServiceLink, EmptyPayloadIsAnEmptyObjectAndNoTokenMeansNoBearer)
{
    ScriptedServer server;
    ServiceLink link;
    ASSERT_TRUE(call(link, Method::Post, server.url(), "/api/pair", ""));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].body, "{}");
    // The header must be missing altogether; a "Bearer " with nothing after it would be a
    // different request.
    EXPECT_FALSE(requests[0].has_header("Authorization"));
}

TEST(ServiceLink, GetCarriesNoBody)
{
    ScriptedServer server;
    server.script("GET /api/child/dashboard", {200, R"({"balance":3})"});
    ServiceLink link;
    // A payload is passed although the method is Get, to show that send drops it instead of
    // putting it in the body. The content type header still goes out.
    const auto outcome = call(link, Method::Get, server.url(), "/api/child/dashboard", "t",
                              QJsonObject{{"ignored", 1}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->body, R"({"balance":3})");
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_TRUE(requests[0].body.empty());
    EXPECT_EQ(requests[0].header("Content-Type"), "application/json");
}

TEST(ServiceLink, RedirectIsNotFollowed)
{
    ScriptedServer server;
    ScriptedReply redirect{302, ""};
    server.script("GET /api/child/dashboard", redirect);
    ServiceLink link;
    const auto outcome = call(link, Method::Get, server.url(), "/api/child/dashboard", "t");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 302);
    EXPECT_EQ(server.request_count(), 1u);
}

class UnstartableAddress : public ::testing::TestWithParam<const char *> {};

// A refusal is reported through the return value alone: send gives false, counts no call in flight
// and does not run the callback. Code that waits for the callback after a false return would wait
// forever.
TEST_P(UnstartableAddress, IsRefusedBeforeAnyTransfer)
{
    ServiceLink link;
    bool called = false;
    QObject context;
    EXPECT_FALSE(link.send(Method::Post, GetParam(), "/api/pair", "", {}, &context,
                           [&](int, const QByteArray &) { called = true; }));
    EXPECT_EQ(link.in_flight(), 0);
    EXPECT_FALSE(called);
}

// Each address fails for its own reason: empty, no scheme, a scheme other than HTTP, a scheme
// without a host, a bare host and port, and a space inside the host name.
INSTANTIATE_TEST_SUITE_P(Addresses, UnstartableAddress,
                         ::testing::Values("", "not an address", "ftp://127.0.0.1:1",
                                           "http:", "127.0.0.1:8000", "http://exa mple.org"));

TEST(ServiceLink, RefusedConnectionBringsNoStatus)
{
    // Listening without a port number lets the system pick a free one. Closing the server again
    // leaves a port where nobody listens, so the connection is refused at once.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    // Must be read before close(), because a QTcpServer that is not listening reports port 0.
    const quint16 port = probe.serverPort();
    probe.close();
    ServiceLink link;
    const auto outcome =
        call(link, Method::Get, QStringLiteral("http://127.0.0.1:%1").arg(port), "/api/x", "");
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
}

TEST(ServiceLink, ConnectionDroppedWithoutReplyBringsNoStatus)
{
    QTcpServer dropper;
    ASSERT_TRUE(dropper.listen(QHostAddress::LocalHost));
    // Unlike the refused connection above, this one is accepted and the request is sent before the
    // failure. Both must end in status 0, since the caller cannot act on the difference.
    QObject::connect(&dropper, &QTcpServer::newConnection, &dropper, [&] {
        // One newConnection signal may stand for several waiting sockets, so the queue is emptied
        // until it returns null.
        while (QTcpSocket *socket = dropper.nextPendingConnection()) {
            // Read the request, then hang up without a word.
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // The incoming bytes are taken out before hanging up; closing a socket with unread
                // data can reset the connection instead of ending it in order.
                socket->readAll();
                socket->disconnectFromHost();
            });
        }
    });
    ServiceLink link;
    const auto outcome =
        call(link, Method::Post, QStringLiteral("http://127.0.0.1:%1").arg(dropper.serverPort()),
             "/api/pair", "", QJsonObject{{"key", "k"}});
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->status, 0);
}

// A loopback service that takes the request and never answers.
class SilentService {
public:
    // The server accepts, reads and keeps each socket open. The sockets are children of _server,
    // so they live until this object is destroyed, and the client sees neither an answer nor a
    // disconnect in the meantime.
    SilentService()
    {
        EXPECT_TRUE(_server.listen(QHostAddress::LocalHost));
        QObject::connect(&_server, &QTcpServer::newConnection, &_server, [this] {
            while (QTcpSocket *socket = _server.nextPendingConnection())
                QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    socket->readAll();
                    // This counts readyRead signals, not whole requests: a request arriving in two
                    // pieces adds 2. Test it for being above zero, not for an exact number.
                    ++requests_read;
                });
        });
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
    int requests_read = 0;

private:
    QTcpServer _server;
};

// The clock is shared by the whole process. Every test in this fixture runs with it stopped, and
// TearDown puts real time back even after a failed ASSERT, so later tests are not left with a
// clock that stands still.
class ServiceTimeLimit : public ::testing::Test {
protected:
    void SetUp() override { platform::Clock::set_manual(); }
    void TearDown() override { platform::Clock::set_real(); }
};

// The default limit, stepped on the frame clock: nothing ends before 20 s,
// the call ends without a status right after.
TEST_F(ServiceTimeLimit, ASilentServiceEndsTheCallAfterTwentySeconds)
{
    SilentService service;
    ServiceLink link;
    // The steps below, 19.9 and then 0.2, are chosen around this default. If the default changes,
    // they have to change with it.
    EXPECT_EQ(link.time_limit(), std::chrono::seconds(20));
    std::optional<Outcome> outcome;
    QObject context;
    ASSERT_TRUE(link.send(Method::Post, service.url(), "/api/pair", "", {{"key", "k"}}, &context,
                          [&](int status, const QByteArray &body) { outcome = Outcome{status, body}; }));
    // Time is stepped after the request has reached the service, so the limit is tested on a call
    // that is waiting for its answer and not on one still connecting.
    ASSERT_TRUE(run_until([&] { return service.requests_read > 0; }));
    platform::FrameClock::instance().step(19.9);
    // An ending that was already queued gets its chance to be delivered here. Without this the
    // next check could pass just because the event loop had not run.
    QCoreApplication::processEvents();
    EXPECT_FALSE(outcome.has_value());
    EXPECT_EQ(link.in_flight(), 1);
    // Brings the total to 20.1 s, just past the limit. The ending may still need the event loop,
    // hence the wait on the next line.
    platform::FrameClock::instance().step(0.2);
    ASSERT_TRUE(run_until([&] { return outcome.has_value(); }));
    EXPECT_EQ(outcome->status, 0);
    EXPECT_EQ(link.in_flight(), 0);
    // Judged like any call that brought no answer.
    const auto judged = judge_reply(outcome->status, outcome->body);
    ASSERT_FALSE(judged.ok());
    EXPECT_EQ(judged.error().status_text, QStringLiteral("Сервер не ответил"));
}

TEST(ServiceLink, ContextGoneMeansNoCallback)
{
    ScriptedServer server;
    ServiceLink link;
    bool called = false;
    auto context = std::make_unique<QObject>();
    ASSERT_TRUE(link.send(Method::Get, server.url(), "/api/x", "", {}, context.get(),
                          [&](int, const QByteArray &) { called = true; }));
    // The context goes away before the event loop has run again, so the reply cannot have been
    // delivered yet.
    context.reset();
    // The transfer itself must still finish and leave the in-flight count; otherwise the link
    // would look busy forever after a screen closes.
    ASSERT_TRUE(run_until([&] { return link.in_flight() == 0; }));
    EXPECT_FALSE(called);
}

// A success row must leave unauthorized false and status_text empty, as the test checks both. The
// object is compared with the value on success and with the error's reply on failure.
struct VerdictRow {
    const char *name;
    int status;
    const char *body;
    bool success;
    bool unauthorized;
    const char *status_text;
    const char *object; // expected reply object
};

class JudgeReply : public ::testing::TestWithParam<VerdictRow> {};

// The result holds either a value or an error, so the success branch returns before error() is
// touched.
TEST_P(JudgeReply, FollowsTheFailureRules)
{
    const VerdictRow &row = GetParam();
    const auto verdict = judge_reply(row.status, row.body);
    EXPECT_EQ(verdict.ok(), row.success);
    if (verdict.ok()) {
        EXPECT_FALSE(row.unauthorized);
        EXPECT_EQ(QString(), QString::fromUtf8(row.status_text));
        EXPECT_EQ(verdict.value(), parse(row.object));
        return;
    }
    EXPECT_EQ(verdict.error().unauthorized, row.unauthorized);
    EXPECT_EQ(verdict.error().status_text, QString::fromUtf8(row.status_text));
    EXPECT_EQ(verdict.error().reply, parse(row.object));
}

// Status and body are judged apart. A status from 200 to 299 is success, and 401 alone sets
// unauthorized. A body that is not a JSON object is replaced by one whose "detail" says that the
// server did not answer, even on success: 201 with an empty body succeeds with that object. A
// failure shows "detail" when the object has one, and "Ошибка сети" when it does not, which is why
// 300 with "{}" reads differently from 302 with no body.
INSTANTIATE_TEST_SUITE_P(
    Rows, JudgeReply,
    ::testing::Values(
        VerdictRow{"ok_object", 200, R"({"token":"x"})", true, false, "", R"({"token":"x"})"},
        VerdictRow{"created_empty_body", 201, "", true, false, "", R"({"detail":"Сервер не ответил"})"},
        VerdictRow{"ok_array", 204, "[1,2]", true, false, "", R"({"detail":"Сервер не ответил"})"},
        VerdictRow{"no_status_no_body", 0, "", false, false, "Сервер не ответил",
                   R"({"detail":"Сервер не ответил"})"},
        VerdictRow{"server_error_html", 502, "<html>bad gateway</html>", false, false,
                   "Сервер не ответил", R"({"detail":"Сервер не ответил"})"},
        VerdictRow{"object_without_detail", 500, R"({"error":"x"})", false, false, "Ошибка сети",
                   R"({"error":"x"})"},
        VerdictRow{"detail_shown", 400, R"({"detail":"Неверный ключ"})", false, false,
                   "Неверный ключ", R"({"detail":"Неверный ключ"})"},
        // A refusal's machine-readable "code" rides along; the text shown
        // stays the "detail".
        VerdictRow{"detail_beside_code", 409, R"({"detail":"Эта награда уже заказана","code":"reward_ordered"})",
                   false, false, "Эта награда уже заказана",
                   R"({"detail":"Эта награда уже заказана","code":"reward_ordered"})"},
        VerdictRow{"unauthorized", 401, R"({"detail":"Нужно войти"})", false, true, "Нужно войти",
                   R"({"detail":"Нужно войти"})"},
        VerdictRow{"unauthorized_empty", 401, "", false, true, "Сервер не ответил",
                   R"({"detail":"Сервер не ответил"})"},
        VerdictRow{"redirect", 302, "", false, false, "Сервер не ответил",
                   R"({"detail":"Сервер не ответил"})"},
        VerdictRow{"status_299_is_success", 299, "{}", true, false, "", "{}"},
        VerdictRow{"status_300_is_failure", 300, "{}", false, false, "Ошибка сети", "{}"}),
    [](const auto &info) { return std::string(info.param.name); });

struct ReplyTextRow {
    const char *name;
    const char *reply;
    std::optional<QString> text;
};

class ReplyText : public ::testing::TestWithParam<ReplyTextRow> {};

// A number is turned into its digits, so 482913 gives "482913". An empty text counts as missing,
// which spares callers a second check. The "missing" row is the object judge_reply supplies for an
// empty success, so such a reply yields no token.
TEST_P(ReplyText, TakesOnlyANonEmptyTextOrNumber)
{
    EXPECT_EQ(reply_text(parse(GetParam().reply), "token"), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, ReplyText,
    ::testing::Values(ReplyTextRow{"text", R"({"token":"abc"})", QString("abc")},
                      ReplyTextRow{"number", R"({"token":482913})", QString("482913")},
                      ReplyTextRow{"missing", R"({"detail":"Сервер не ответил"})", std::nullopt},
                      ReplyTextRow{"empty", R"({"token":""})", std::nullopt},
                      ReplyTextRow{"null", R"({"token":null})", std::nullopt},
                      ReplyTextRow{"list", R"({"token":["a"]})", std::nullopt},
                      ReplyTextRow{"object", R"({"token":{"a":1}})", std::nullopt}),
    [](const auto &info) { return std::string(info.param.name); });

// GoogleTest builds a new fixture for each test, so every test begins with its own empty folder
// and no session file.
class SessionFile : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString file() const { return dir.filePath("child_session.json"); }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the
    // test. The file is flushed and closed when out goes out of scope, before the caller reads it
    // back.
    void write_raw(const QByteArray &text)
    {
        QFile out(file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    const ChildSession fallback{"", "https://family.example"};
    const QString default_url = "https://default.example";
};

TEST_F(SessionFile, MissingOrNotAnObjectKeepsTheStartValues)
{
    ChildSession read = read_session(file(), fallback, default_url);
    EXPECT_EQ(read.token, "");
    EXPECT_EQ(read.server, fallback.server);
    // None of these parses to a JSON object: broken text, a list and an empty file. The start
    // values then survive whole, token included.
    for (const QByteArray &text : {QByteArray("not json"), QByteArray("[1]"), QByteArray("")}) {
        write_raw(text);
        read = read_session(file(), {"keep", "https://kept"}, default_url);
        EXPECT_EQ(read.token, "keep") << text.constData();
        EXPECT_EQ(read.server, "https://kept") << text.constData();
    }
}

// An object without the keys is treated differently from an unreadable file. The token becomes
// empty, so "old" is lost, while the server keeps its start value.
TEST_F(SessionFile, MissingKeysTakeTheirDefaults)
{
    write_raw(R"({"other":1})");
    ChildSession read = read_session(file(), {"old", "https://start"}, default_url);
    EXPECT_EQ(read.token, "");
    EXPECT_EQ(read.server, "https://start");
}

TEST_F(SessionFile, OnlyTheExactOldLoopbackAddressMoves)
{
    write_raw(R"({"token":"t","server":"http://127.0.0.1:8000"})");
    EXPECT_EQ(read_session(file(), fallback, default_url).server, default_url);
    write_raw(R"({"token":"t","server":"http://127.0.0.1:8000/"})");
    EXPECT_EQ(read_session(file(), fallback, default_url).server, "http://127.0.0.1:8000/");
    write_raw(R"({"token":"t","server":"http://127.0.0.1:8001"})");
    EXPECT_EQ(read_session(file(), fallback, default_url).server, "http://127.0.0.1:8001");
}

TEST_F(SessionFile, WrittenWholeAndReadableByTheOwnerOnly)
{
    write_raw(R"({"token":"old","server":"x","extra":true})");
    // The old file is made readable by others first. Without this the mode check below could not
    // show that writing narrows the permissions of a file that already exists.
    QFile::setPermissions(file(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    ASSERT_TRUE(write_session(file(), {"secret-token", "http://10.0.0.2:9000"}));
    QFile in(file());
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    // The extra key is gone as well: the file is replaced, not merged with what it held.
    EXPECT_EQ(parse(in.readAll().toStdString()),
              (QJsonObject{{"token", "secret-token"}, {"server", "http://10.0.0.2:9000"}}));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(file()).constData(), &info), 0);
    // The mask drops the file type bits, leaving the nine permission bits; 0600 is read and write
    // for the owner.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // No temporary file may stay behind, as it would hold a second copy of the token.
    EXPECT_FALSE(QFile::exists(file() + ".tmp"));
    const ChildSession read = read_session(file(), fallback, default_url);
    EXPECT_EQ(read.token, "secret-token");
    EXPECT_EQ(read.server, "http://10.0.0.2:9000");
}

// The parent folder does not exist. The write must report failure and must not create the folder
// on its own.
TEST_F(SessionFile, UnwritableFolderWritesNothing)
{
    EXPECT_FALSE(write_session(dir.filePath("missing/child_session.json"), {"t", "s"}));
    EXPECT_FALSE(QFile::exists(dir.filePath("missing")));
}

struct RouteRow {
    const char *name;
    // The rows fill this by position: about page open, role, child paired, parent signed in, PIN
    // asked. Reordering the fields of AppState would change the meaning of the rows, and swapped
    // flags would still compile.
    AppState state;
    Screen screen;
    ScreenKind kind;
    const char *focus;
};

class AppRoute : public ::testing::TestWithParam<RouteRow> {};

// The first match wins. The about page comes before any role, a child looks at pairing alone, and
// a parent looks at the sign-in before the PIN, so being signed in with a PIN asked still leads to
// the dashboard. Without a known role the PIN flag and the other flags have no effect.
TEST_P(AppRoute, PicksScreenKindAndFocus)
{
    const Route route = app_route(GetParam().state);
    EXPECT_EQ(route.screen, GetParam().screen);
    EXPECT_EQ(route.kind, GetParam().kind);
    EXPECT_EQ(route.focus, GetParam().focus);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, AppRoute,
    ::testing::Values(
        RouteRow{"about_first", {true, "parent", true, true}, Screen::About, ScreenKind::About, ""},
        RouteRow{"child_unpaired", {false, "child", false, true}, Screen::Connect, ScreenKind::Connect, "start"},
        RouteRow{"child_paired", {false, "child", true, false}, Screen::ChildDashboard, ScreenKind::Child, "child"},
        RouteRow{"parent_signed_in", {false, "parent", false, true}, Screen::ParentDashboard, ScreenKind::Parent,
                 "parent"},
        RouteRow{"parent_signed_out", {false, "parent", true, false}, Screen::Login, ScreenKind::Login, "start"},
        RouteRow{"parent_pin_asked", {false, "parent", true, false, true}, Screen::ParentPin, ScreenKind::Login,
                 "start"},
        RouteRow{"signed_in_over_pin", {false, "parent", false, true, true}, Screen::ParentDashboard,
                 ScreenKind::Parent, "parent"},
        RouteRow{"pin_only_for_parent", {false, "", true, false, true}, Screen::RoleSelect, ScreenKind::Start,
                 "start"},
        RouteRow{"no_role", {false, "", true, true}, Screen::RoleSelect, ScreenKind::Start, "start"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(ChildRoute, ConnectUntilPaired)
{
    EXPECT_EQ(child_route(false).screen, Screen::Connect);
    EXPECT_EQ(child_route(false).kind, ScreenKind::Connect);
    EXPECT_EQ(child_route(true).screen, Screen::ChildDashboard);
    EXPECT_EQ(child_route(true).focus, "child");
}

// Groups come in a fixed order of periods, not in the order of the tasks, and a period without
// tasks gets no group: there is no monthly task here, so three groups remain. Tasks keep their
// incoming order inside a group.
TEST(ChildModel, TasksGroupByPeriodWithUnknownCadenceAsOnce)
{
    const QJsonArray tasks = QJsonDocument::fromJson(R"([
        {"id":1,"title":"a","cadence":"weekly"},
        {"id":2,"title":"b"},
        {"id":3,"title":"c","cadence":"daily"},
        {"id":4,"title":"d","cadence":"yearly"},
        {"id":5,"title":"e","cadence":"daily"},
        {"id":6,"title":"f","cadence":"once"}])").array();
    const QList<TaskGroup> groups = group_tasks(tasks);
    ASSERT_EQ(groups.size(), 3);
    EXPECT_EQ(groups[0].cadence, "daily");
    EXPECT_EQ(groups[1].cadence, "weekly");
    EXPECT_EQ(groups[2].cadence, "once");
    QList<qint64> once_ids;
    for (const ChildTask &task : groups[2].tasks)
        once_ids.append(task.id);
    // Task 2 has no cadence, task 4 has the unknown "yearly" and task 6 says "once"; all three
    // land in the last group.
    EXPECT_EQ(once_ids, (QList<qint64>{2, 4, 6}));
    EXPECT_EQ(groups[0].tasks[0].id, 3);
    EXPECT_EQ(groups[0].tasks[1].id, 5);
    EXPECT_EQ(period_title("yearly"), "Разовые дела");
    EXPECT_EQ(period_title("monthly"), "На месяц");
}

// A status that is missing or unknown looks open, so a task with an unfamiliar status is still
// shown as one that can be done.
TEST(ChildModel, MissingTaskKeysTakeDefaults)
{
    const ChildTask task = read_task({});
    EXPECT_EQ(task.id, 0);
    EXPECT_EQ(task.status, "available");
    EXPECT_EQ(task.cadence, "once");
    EXPECT_EQ(task_look(task.status), TaskLook::Open);
    EXPECT_EQ(task_look("mystery"), TaskLook::Open);
    EXPECT_EQ(task_look("submitted"), TaskLook::Waiting);
    for (const char *done : {"approved", "done", "completed"})
        EXPECT_EQ(task_look(done), TaskLook::Done) << done;
}

// chores and school are the two balances held; missing is how many points the reward still lacks.
struct RewardRow {
    const char *name;
    const char *reward;
    qint64 chores;
    qint64 school;
    bool affordable;
    qint64 missing;
    bool school_reward;
};

class RewardAffordability : public ::testing::TestWithParam<RewardRow> {};

// The reward's domain picks one balance and the other cannot help out. A school reward costing 5
// with 100 chores points and 4 school points is short by 1. An equal balance is enough, and any
// domain other than "school" is paid from chores.
TEST_P(RewardAffordability, JudgedAgainstItsOwnBalance)
{
    const RewardRow &row = GetParam();
    const auto judgement =
        judge_reward(read_reward(parse(row.reward)), row.chores, row.school);
    EXPECT_EQ(judgement.affordable, row.affordable);
    EXPECT_EQ(judgement.missing, row.missing);
    EXPECT_EQ(judgement.school, row.school_reward);
}

INSTANTIATE_TEST_SUITE_P(
    Rows, RewardAffordability,
    ::testing::Values(
        RewardRow{"equal_cost", R"({"cost":20})", 20, 0, true, 0, false},
        RewardRow{"one_short", R"({"cost":20})", 19, 100, false, 1, false},
        RewardRow{"school_uses_school_balance", R"({"cost":5,"domain":"school"})", 100, 4, false, 1, true},
        RewardRow{"school_affordable", R"({"cost":5,"domain":"school"})", 0, 5, true, 0, true},
        RewardRow{"unknown_domain_is_chores", R"({"cost":5,"domain":"art"})", 5, 0, true, 0, false}),
    [](const auto &info) { return std::string(info.param.name); });

// Lines are trimmed and blank ones dropped, but "| 15" stays in the title at this stage. Turning
// it into points is left to task_list_groups, tested below.
TEST(ParentModel, TaskListSplitsTrimsAndKeepsPipes)
{
    EXPECT_EQ(split_task_titles("  Полить цветы  \n\n\tУбрать стол | 15\n   \n"),
              (QStringList{"Полить цветы", "Убрать стол | 15"}));
    EXPECT_TRUE(split_task_titles(" \n\n ").isEmpty());
    EXPECT_EQ(cadence_title("once"), "разово");
    EXPECT_EQ(cadence_title("weekly"), "каждую неделю");
    // The choice is a position in the list of periods counted from zero, so reordering that list
    // changes what a stored or clicked index means.
    EXPECT_EQ(cadence_for_choice(2), "monthly");
}

// A task-list text and the requests it makes, written "points: title, title;
// points: title".
struct TaskListRow {
    const char *name;
    const char *text;
    int default_points;
    const char *groups;
};

// Flattens the groups into one string, so a row can state its expected result in a single literal
// and a failure prints readable text. Group order and title order both count in the comparison.
QString groups_text(const QList<TaskListGroup> &groups)
{
    QStringList parts;
    for (const TaskListGroup &group : groups)
        parts.append(QString::number(group.points) + ": " + group.titles.join(", "));
    return parts.join("; ");
}

class TaskListLines : public ::testing::TestWithParam<TaskListRow> {};

TEST_P(TaskListLines, GiveTheirPointsOrKeepTheField)
{
    const TaskListRow &row = GetParam();
    EXPECT_EQ(groups_text(task_list_groups(QString::fromUtf8(row.text), row.default_points)),
              QString::fromUtf8(row.groups));
}

// Points are read after the last bar and must be a whole number in range: 10000 is taken, 0 and
// 10001 are not. "Сок | молоко | 3" gives 3 points and the title "Сок | молоко". When the number
// or the title is not usable, the whole line, bar included, becomes the title and takes the
// default points. Lines with equal points share a group however they got them: a plain line under
// default 10 joins one that says "| 10".
INSTANTIATE_TEST_SUITE_P(
    Rows, TaskListLines,
    ::testing::Values(
        TaskListRow{"hint_line", "Убрать стол | 15", 10, "15: Убрать стол"},
        TaskListRow{"no_spaces", "Убрать стол|15", 10, "15: Убрать стол"},
        TaskListRow{"wide_spaces", "  Убрать стол   |\t 15  ", 10, "15: Убрать стол"},
        TaskListRow{"plain_line", "Полить цветы", 10, "10: Полить цветы"},
        TaskListRow{"grouped_by_points",
                    "Полить цветы\nУбрать стол | 15\n\nВынести мусор | 10\nПропылесосить | 15\n", 10,
                    "10: Полить цветы, Вынести мусор; 15: Убрать стол, Пропылесосить"},
        TaskListRow{"last_bar_counts", "Сок | молоко | 3", 10, "3: Сок | молоко"},
        TaskListRow{"range_top", "Ремонт | 10000", 5, "10000: Ремонт"},
        TaskListRow{"above_range", "Ремонт | 10001", 5, "5: Ремонт | 10001"},
        TaskListRow{"zero", "Ремонт | 0", 5, "5: Ремонт | 0"},
        TaskListRow{"huge_number", "Ремонт | 99999999999999999999", 5, "5: Ремонт | 99999999999999999999"},
        TaskListRow{"negative", "Ремонт | -3", 5, "5: Ремонт | -3"},
        TaskListRow{"fraction", "Ремонт | 2.5", 5, "5: Ремонт | 2.5"},
        TaskListRow{"word_after_bar", "Чай | с мятой", 5, "5: Чай | с мятой"},
        TaskListRow{"no_title", "| 15", 5, "5: | 15"},
        TaskListRow{"nothing_after_bar", "Стол |", 5, "5: Стол |"},
        TaskListRow{"blank_text", " \n\t\n", 5, ""}),
    [](const auto &info) { return std::string(info.param.name); });

// The lifetime must be a positive whole JSON number within bounds. Anything else, such as the text
// "300", 1.5 or a huge value, falls back to KEY_SECONDS, so the countdown always has a sensible
// start.
TEST(ParentModel, KeyLifetimeAndCountdown)
{
    EXPECT_EQ(key_lifetime_seconds(parse(R"({"expires_in":300})")), 300);
    for (const char *reply : {"{}", R"({"expires_in":"300"})", R"({"expires_in":0})", R"({"expires_in":1.5})",
                              R"({"expires_in":-60})", R"({"expires_in":99999999})", R"({"expires_in":null})"})
        EXPECT_EQ(key_lifetime_seconds(parse(reply)), KEY_SECONDS) << reply;
    // The key ends at 600'000 ms. What is left is rounded up to whole seconds: at 1 ms there are
    // 599'999 ms left, shown as 600, and at 599'001 the last 999 ms still show as 1. Zero thus
    // appears when the key has really ended, and later times stay at 0.
    const ChildKey key{"K", 600'000, 0};
    EXPECT_EQ(seconds_left(key, 0), 600);
    EXPECT_EQ(seconds_left(key, 1), 600);
    EXPECT_EQ(seconds_left(key, 599'001), 1);
    EXPECT_EQ(seconds_left(key, 600'000), 0);
    EXPECT_EQ(seconds_left(key, 700'000), 0);
}

TEST(KeptDashboard, RoundTripsOwnerOnlyWithoutATokenAndRefusesBadFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath("child_dashboard.json");
    EXPECT_FALSE(read_kept_dashboard(file));
    // The dashboard is given a token on purpose; it must be gone when the file is read back,
    // because the kept copy is for showing and must not carry a credential.
    ASSERT_TRUE(write_kept_dashboard(file, {parse(R"({"balance":5,"token":"t0k"})"), 1'700'000'000}));
    const auto kept = read_kept_dashboard(file);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->dashboard, parse(R"({"balance":5})"));
    EXPECT_EQ(kept->received_at, 1'700'000'000);
    // Qt reports the owner's rights and the current user's rights as separate flags. Both pairs
    // are masked out, and any bit left over would be access for the group, for others, or a right
    // to execute.
    EXPECT_EQ(QFile(file).permissions() & ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
              QFile::Permissions());
    // Both parts must be present and of the right type: the dashboard an object, the time a
    // positive whole number. An empty dashboard object is used in the time cases, so the time
    // alone causes the refusal.
    for (const char *text : {"", "[]", "not json", R"({"dashboard":{}})", R"({"dashboard":[],"received_at":5})",
                             R"({"dashboard":{},"received_at":"5"})", R"({"dashboard":{},"received_at":0})",
                             R"({"dashboard":{},"received_at":1.5})"}) {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        out.write(text);
        // Closed by hand because out is still in scope when the file is read on the next line; the
        // text could otherwise still sit in its buffer.
        out.close();
        EXPECT_FALSE(read_kept_dashboard(file)) << text;
    }
}

TEST(KeptDashboard, ReceivedTimeNamesTheDayWhenItIsNotToday)
{
    // Built in the local time zone, so the expected "18:42" does not depend on where the test
    // runs.
    const QDateTime at(QDate(2026, 12, 29), QTime(18, 42));
    const qint64 received = at.toSecsSinceEpoch();
    EXPECT_EQ(received_text(received, received + 60), "18:42");
    // One calendar day later the date is put in front, as day and month without the year.
    EXPECT_EQ(received_text(received, at.addDays(1).toSecsSinceEpoch()), "29.12 18:42");
    // No status at all and a 503 mean that the service could not be reached. 404 and 401 are
    // answers from a working service, so they must not be taken for an outage.
    EXPECT_TRUE(service_unreachable(0));
    EXPECT_TRUE(service_unreachable(503));
    EXPECT_FALSE(service_unreachable(404));
    EXPECT_FALSE(service_unreachable(401));
}
