// The child-only client against a scripted loopback service: start-up, the
// session file, pairing, the child dashboard and its cards, the failure
// rows and the 401 rule.
#include "support/client_fixture.h"

#include "family/child_client_session.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QJsonArray>
#include <QTcpServer>
#include <QTcpSocket>
#include <algorithm>

using namespace client_test;

namespace {

// Each entry stands for one rule: task 12 has no status, 14 an unknown cadence, 15 an unknown
// status and no cadence. Reward 21 costs exactly the 20 stars there are, 22 one more and names no
// domain, 23 is one above the 4 school stars, and 24 is already requested.
const char *BUSY_DASHBOARD = R"({
  "balance": 20, "school_balance": 4,
  "tasks": [
    {"id": 11, "title": "Полить цветы", "points": 5, "status": "available", "cadence": "weekly", "creator_name": "Мама"},
    {"id": 12, "title": "Заправить кровать", "points": 3, "cadence": "daily"},
    {"id": 13, "title": "Собрать рюкзак", "points": 2, "status": "submitted", "cadence": "daily", "creator_name": "Папа"},
    {"id": 14, "title": "Вынести мусор", "points": 4, "status": "approved", "cadence": "yearly"},
    {"id": 15, "title": "Почитать", "points": 6, "status": "mystery"}
  ],
  "rewards": [
    {"id": 21, "title": "Кино", "cost": 20, "domain": "chores"},
    {"id": 22, "title": "Пицца", "cost": 21},
    {"id": 23, "title": "Книга", "cost": 5, "domain": "school"},
    {"id": 24, "title": "Парк", "cost": 1, "status": "requested"}
  ]})";

// The session file decides how a client starts: with a token in it the dashboard is loaded,
// without one the connect screen appears. Tests therefore write the file before calling start().
class ChildClientTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget_stored_state();
        // The temporary file beside the session goes too, so that nothing from an earlier run is
        // left next to it.
        QFile::remove(session_file() + ".tmp");
    }
    // Starts the client against the scripted server.
    void start()
    {
        client.server_url = server.url();
        client.resize(540, 960);
        client.start();
    }
    QWidget *content() { return client.content; }

    ScriptedServer server;
    ProbeChild client;
};

TEST_F(ChildClientTest, StartsOnTheConnectScreenWithoutAnyRequest)
{
    start();
    EXPECT_EQ(client.screen_kind(), ScreenKind::Connect);
    EXPECT_EQ(label_texts(content()).value(0), "Родитель выдаст ключ подключения.");
    ASSERT_TRUE(client.server_input);
    // The address is filled in already, so normally a child only has to type the key.
    EXPECT_EQ(client.server_input->text(), server.url());
    ASSERT_TRUE(client.key_input);
    EXPECT_EQ(client.key_input->text(), "");
    EXPECT_EQ(button_captions(content()), (QStringList{"Подключиться", "Выбор входа"}));
    EXPECT_EQ(client.requests_in_flight(), 0);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST_F(ChildClientTest, StoredPairingLoadsTheDashboardAtOnce)
{
    server.script("GET /api/child/dashboard", {200, BUSY_DASHBOARD});
    write_session("stored-token", server.url());
    // The client is given a different address on purpose: the one saved with the pairing must win,
    // because the token belongs to that service.
    client.server_url = "https://elsewhere.example";
    client.start();
    ASSERT_TRUE(settle(client));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/child/dashboard");
    EXPECT_EQ(requests[0].header("Authorization"), "Bearer stored-token");
    EXPECT_EQ(client.screen_kind(), ScreenKind::Child);
    EXPECT_EQ(label_texts(content()).value(0), "Выбери дело и отправь его родителю");
}

TEST_F(ChildClientTest, PairingTrimsTheKeyAndTheAddressThenSavesAndLoads)
{
    server.script("POST /api/pair", {200, R"({"token":"child-tok"})"});
    server.script("GET /api/child/dashboard", {200, BUSY_DASHBOARD});
    start();
    // Spaces and the final slash both have to go. The request paths begin with a slash, so an
    // address kept as "…/" would give a double one.
    client.server_input->setText("  " + server.url() + "/  ");
    client.key_input->setText("  K3Y-77 \t");
    button_with(content(), "Подключиться")->click();
    ASSERT_TRUE(settle(client));

    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/api/pair");
    EXPECT_EQ(json_of(requests[0].body), (QJsonObject{{"key", "K3Y-77"}}));
    // There is no token yet at this point; the key in the body is all that pairing relies on. The
    // dashboard request that follows already carries the new token.
    EXPECT_FALSE(requests[0].has_header("Authorization"));
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer child-tok");

    EXPECT_EQ(client.server_url, server.url());
    // What is saved is the cleaned address, not the typed one, so the next start uses the same
    // form of it.
    EXPECT_EQ(read_session(), (QJsonObject{{"token", "child-tok"}, {"server", server.url()}}));
    EXPECT_EQ(client.screen_kind(), ScreenKind::Child);
    EXPECT_EQ(label_texts(content()).value(0), "Профиль подключён!");
    // The token must not turn up in any widget of the window.
    EXPECT_FALSE(shows_anywhere(&client, "child-tok"));
}

// The parameter is a pair of address and key, of which at least one is unusable.
class RejectedPairing : public ChildClientTest,
                        public ::testing::WithParamInterface<std::pair<const char *, const char *>> {};

TEST_P(RejectedPairing, SendsNothingAndKeepsWhatWasTyped)
{
    start();
    const auto [address, key] = GetParam();
    client.server_input->setText(address);
    client.key_input->setText(key);
    button_with(content(), "Подключиться")->click();
    // The form is checked before anything is sent, within the click, so the result can be read
    // without settling.
    EXPECT_EQ(client.requests_in_flight(), 0);
    EXPECT_EQ(label_texts(content()).value(0), "Укажите адрес сервера и ключ");
    // Both kept as typed: the refusal takes nothing away.
    EXPECT_EQ(client.server_input->text(), QString(address));
    EXPECT_EQ(client.key_input->text(), QString(key));
    EXPECT_EQ(live_of<KitLabel>(content()).value(0)->color(), UIKit::ERROR_INK);
    EXPECT_EQ(server.request_count(), 0u);
}

// In order: a scheme other than HTTP, no scheme at all, a key of spaces only, a scheme that merely
// begins with "http", and an address with a port but no host. Each must lead to the same message.
INSTANTIATE_TEST_SUITE_P(Forms, RejectedPairing,
                         ::testing::Values(std::pair{"ftp://127.0.0.1:1", "key"},
                                           std::pair{"  127.0.0.1:8000 ", "key"},
                                           std::pair{"http://127.0.0.1:1", "   "},
                                           // Taken by the old "http" prefix test, refused
                                           // by the one address check every screen uses.
                                           std::pair{"httpx://127.0.0.1:1", "key"},
                                           std::pair{"http://:8000", "key"}));

// A row gives the reply to a reload and the message it must lead to; the name becomes part of the
// test's name.
struct FailureRow {
    const char *name;
    int status;
    const char *body;
    const char *status_text;
};

class ChildFailure : public ChildClientTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(ChildFailure, KeepsThePreviousDashboardAndShowsTheMessage)
{
    server.script("GET /api/child/dashboard", {200, BUSY_DASHBOARD});
    write_session("tok", server.url());
    client.start();
    ASSERT_TRUE(settle(client));
    // The copy is taken after a good load and compared after the failed one, to show that a
    // failure replaces nothing in the data.
    const QJsonObject before = client.dashboard;

    // Every row is sent as text/plain, even those with a JSON body, so the detail must be found by
    // reading the body and not by its content type.
    server.script("GET /api/child/dashboard", {GetParam().status, GetParam().body, "text/plain"});
    client._load_dashboard();
    ASSERT_TRUE(settle(client));
    EXPECT_EQ(client.dashboard, before);
    EXPECT_EQ(client.child_token, "tok");
    EXPECT_EQ(client.screen_kind(), ScreenKind::Child);
    EXPECT_EQ(label_texts(content()).value(0), QString::fromUtf8(GetParam().status_text));
    EXPECT_TRUE(label_texts(content()).contains("Полить цветы"));
}

// The rows follow one rule: a body that is not JSON, or is empty, counts as no answer; a JSON
// object without a detail gives the general network message; a detail is shown as it stands,
// whatever the status code.
INSTANTIATE_TEST_SUITE_P(
    Rows, ChildFailure,
    ::testing::Values(FailureRow{"non_json_5xx", 503, "<h1>down</h1>", "Сервер не ответил"},
                      FailureRow{"empty_5xx", 500, "", "Сервер не ответил"},
                      FailureRow{"object_without_detail", 500, R"({"error":1})", "Ошибка сети"},
                      FailureRow{"detail", 409, R"({"detail":"Ключ устарел"})", "Ключ устарел"},
                      FailureRow{"not_found", 404, R"({"detail":"Нет такого"})", "Нет такого"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ChildClientTest, RefusedConnectionShowsNoReply)
{
    // Listening for a moment lets the system pick a free port; after the close nothing answers
    // there, so the connection is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost));
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    write_session("tok", closed);
    client.start();
    ASSERT_TRUE(settle(client));
    EXPECT_EQ(label_texts(content()).value(0), "Сервер не ответил");
    // Being unable to reach the service says nothing about the pairing, so the token stays. Only a
    // 401 drops it.
    EXPECT_EQ(client.child_token, "tok");
}

// An address where nothing listens.
QString closed_address()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost))
        return {};
    const QString closed = QStringLiteral("http://127.0.0.1:%1").arg(probe.serverPort());
    probe.close();
    return closed;
}

// A start without the service used to show 0 and 0 stars and empty lists.
// The last dashboard received is kept beside the session and shown, marked
// with its time and with the service's actions off, until a load succeeds.
TEST_F(ChildClientTest, StartWithoutTheServiceShowsTheKeptDashboardMarkedWithItsTime)
{
    const qint64 received = 1'767'120'120;
    // The first client loads at a known time, so both the stored received_at and the marker can be
    // checked exactly.
    platform::Clock::set_manual(received);
    server.script("GET /api/child/dashboard", {200, BUSY_DASHBOARD});
    write_session("secret-token", server.url());
    client.start();
    ASSERT_TRUE(settle(client));

    QFile kept(kept_dashboard_file());
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    const QByteArray stored = kept.readAll();
    // The kept dashboard must not carry the token, and in the check below it may not be readable
    // or writable by other users.
    EXPECT_FALSE(stored.contains("secret-token"));
    EXPECT_EQ(kept.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup |
                                    QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(QJsonDocument::fromJson(stored).object().value("received_at").toInteger(), received);

    // An hour passes before the offline start, so a marker showing the present time in place of
    // the stored one would be noticed.
    platform::Clock::set_unix_seconds(received + 3600);
    const QString address = closed_address();
    write_session("secret-token", address);
    // A second client that reads the same files stands for the app started again. The session now
    // points to an address where nothing listens, so all it can show is the kept data.
    ProbeChild offline;
    offline.resize(540, 960);
    offline.start();
    // This is checked before settling: the balances come from the file at once and do not wait for
    // the request to fail.
    EXPECT_EQ(label_texts(offline.top_bar), (QStringList{"20", "Дела", "4", "Школа"}));
    ASSERT_TRUE(settle(offline));
    const QString at = QDateTime::fromSecsSinceEpoch(received).toString("HH:mm");
    const QStringList texts = label_texts(offline.content);
    EXPECT_EQ(texts.value(0), "Сервер не ответил");
    EXPECT_EQ(texts.value(1), "Нет связи — данные от " + at);
    EXPECT_EQ(label_texts(offline.top_bar), (QStringList{"20", "Дела", "4", "Школа"}));
    EXPECT_TRUE(texts.contains("Полить цветы"));
    EXPECT_FALSE(texts.contains("Дел пока нет — родитель скоро их назначит."));
    ASSERT_TRUE(card_with(offline.content, "Полить цветы"));
    EXPECT_FALSE(card_with(offline.content, "Полить цветы")->isEnabled());
    EXPECT_FALSE(card_with(offline.content, "Кино")->isEnabled());
    EXPECT_TRUE(button_with(offline.content, "Обновить")->isEnabled());
    for (const auto &[language, marker] : {std::pair{"en", "No connection: data from "},
                                          std::pair{"de", "Keine Verbindung – Daten von "}}) {
        AppI18n::set_language(language);
        // The marker is put together again at each redraw from the stored time, so it follows the
        // language without a new load.
        offline._refresh();
        EXPECT_EQ(label_texts(offline.content).value(1), QString(marker) + at) << language;
    }
    AppI18n::set_language("ru");
    offline._refresh();

    // The service is back: the marker goes and the cards take presses.
    offline.server_url = server.url();
    button_with(offline.content, "Обновить")->click();
    ASSERT_TRUE(settle(offline));
    EXPECT_FALSE(label_texts(offline.content).join("\n").contains("Нет связи"));
    EXPECT_TRUE(card_with(offline.content, "Полить цветы")->isEnabled());
    EXPECT_TRUE(card_with(offline.content, "Кино")->isEnabled());

    // A press that cannot reach the service marks the data too.
    offline.server_url = address;
    card_with(offline.content, "Полить цветы")->click();
    ASSERT_TRUE(settle(offline));
    // The time is now an hour later than the first marker's, because the successful load in
    // between replaced both the data and its time.
    EXPECT_EQ(label_texts(offline.content).value(1),
              "Нет связи — данные от " + QDateTime::fromSecsSinceEpoch(received + 3600).toString("HH:mm"));
    EXPECT_FALSE(card_with(offline.content, "Полить цветы")->isEnabled());
    offline.server_url = server.url();
    button_with(offline.content, "Обновить")->click();
    ASSERT_TRUE(settle(offline));
    EXPECT_TRUE(card_with(offline.content, "Полить цветы")->isEnabled());

    // ...and when a load fails again, the data shown is marked once more.
    server.script("GET /api/child/dashboard", {503, "down", "text/plain"});
    button_with(offline.content, "Обновить")->click();
    ASSERT_TRUE(settle(offline));
    EXPECT_EQ(label_texts(offline.content).value(1),
              "Нет связи — данные от " + QDateTime::fromSecsSinceEpoch(received + 3600).toString("HH:mm"));
    EXPECT_FALSE(card_with(offline.content, "Полить цветы")->isEnabled());
    // The process shares one clock, so it goes back to real time for the tests after this one.
    platform::Clock::set_real();
}

TEST_F(ChildClientTest, StartWithoutTheServiceAndNothingKeptShowsNoFalseZeros)
{
    write_session("tok", closed_address());
    client.start();
    ASSERT_TRUE(settle(client));
    EXPECT_EQ(client.screen_kind(), ScreenKind::Child);
    // With no data ever received the balances are left out, since a 0 would be a claim about the
    // child's stars. A reply of "{}" is a different case and does show zeroes, as a later test
    // checks.
    EXPECT_TRUE(label_texts(client.top_bar).isEmpty());
    const QStringList texts = label_texts(content());
    EXPECT_EQ(texts.value(0), "Сервер не ответил");
    EXPECT_FALSE(texts.contains("Дел пока нет — родитель скоро их назначит."));
    EXPECT_FALSE(texts.contains("Награды ещё не появились."));
    EXPECT_TRUE(texts.contains("Звёзды, дела и награды появятся, как только будет связь с сервером."));
    EXPECT_EQ(button_captions(content()), (QStringList{"Обновить"}));
}

// A service that takes the call and never answers: the tap ends with the
// message once the limit (shortened here) has passed.
TEST_F(ChildClientTest, AServiceThatNeverAnswersEndsAsNoAnswer)
{
    QTcpServer silent;
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    // The server accepts each connection and reads what arrives but never writes, so the client
    // sees neither a refusal nor a closed connection. Only its own time limit can end the request.
    QObject::connect(&silent, &QTcpServer::newConnection, &silent, [&silent] {
        while (QTcpSocket *socket = silent.nextPendingConnection())
            QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket] { socket->readAll(); });
    });
    // The limit has to be set before start(), because the first request goes out from there.
    client.set_service_time_limit(std::chrono::milliseconds(200));
    write_session("tok", QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort()));
    client.start();
    ASSERT_TRUE(settle(client));
    EXPECT_EQ(label_texts(content()).value(0), "Сервер не ответил");
    EXPECT_EQ(client.child_token, "tok");
}

// A stored address the HTTP client cannot call never reaches the network.
TEST_F(ChildClientTest, AStoredAddressTheHttpClientRejectsCannotStart)
{
    // The scheme is the one the connect form refuses, but a stored address does not pass through
    // that form. The request then fails as it is being started, with a message of its own,
    // different from the one for a service that does not answer.
    write_session("tok", "httpx://127.0.0.1:1");
    client.start();
    ASSERT_TRUE(settle(client));
    EXPECT_EQ(client.requests_in_flight(), 0);
    EXPECT_EQ(label_texts(content()).value(0), "Не удалось подключиться к серверу");
}

TEST_F(ChildClientTest, UnauthorizedClearsAndSavesTheTokenThenConnect)
{
    server.script("GET /api/child/dashboard", {401, R"({"detail":"Устройство отключено"})"});
    write_session("revoked", server.url());
    // A kept dashboard is put in place by hand, so the last check can show that it is removed
    // together with the token.
    client::write_kept_dashboard(kept_dashboard_file(), {json_of(R"({"balance": 3})"), 1'700'000'000});
    client.start();
    ASSERT_TRUE(settle(client));
    EXPECT_EQ(client.child_token, "");
    // The token is emptied in the file as well, or the next start would try the refused one again.
    // The address stays, since the next pairing will most likely use it.
    EXPECT_EQ(read_session(), (QJsonObject{{"token", ""}, {"server", server.url()}}));
    EXPECT_EQ(client.screen_kind(), ScreenKind::Connect);
    EXPECT_EQ(label_texts(content()).value(0), "Устройство отключено");
    // The kept dashboard belonged to the pairing.
    EXPECT_FALSE(QFile::exists(kept_dashboard_file()));
}

TEST_F(ChildClientTest, DashboardShowsBalancesGroupsAndCards)
{
    server.script("GET /api/child/dashboard", {200, BUSY_DASHBOARD});
    write_session("tok", server.url());
    client.start();
    ASSERT_TRUE(settle(client));

    EXPECT_EQ(label_texts(client.top_bar), (QStringList{"20", "Дела", "4", "Школа"}));
    const QStringList texts = label_texts(content());
    // Groups in period order; the unknown and the missing cadence go to "once".
    const qsizetype daily = texts.indexOf("На каждый день");
    const qsizetype weekly = texts.indexOf("На неделю");
    const qsizetype once = texts.indexOf("Разовые дела");
    // indexOf gives -1 for a missing text, which would pass the "less than" checks below, so the
    // first group must be found before the order means anything.
    ASSERT_GE(daily, 0);
    EXPECT_LT(daily, weekly);
    EXPECT_LT(weekly, once);
    // A group without tasks is left out together with its title.
    EXPECT_FALSE(texts.contains("На месяц"));
    EXPECT_GT(texts.indexOf("Вынести мусор"), once);
    EXPECT_GT(texts.indexOf("Почитать"), once);
    // Within a group the tasks keep the order in which the service sent them, whatever their
    // status.
    EXPECT_LT(texts.indexOf("Заправить кровать"), texts.indexOf("Собрать рюкзак"));

    EXPECT_TRUE(texts.contains("ждёт родителя"));
    EXPECT_TRUE(texts.contains("выполнено"));
    // The name of whoever set the task comes first when it is known; without it the line is only
    // the invitation to send, as for task 12.
    EXPECT_TRUE(texts.contains("Мама · отправить на проверку"));
    EXPECT_TRUE(texts.contains("отправить на проверку"));
    EXPECT_TRUE(texts.contains("+5"));
    // Only open tasks can be pressed; an unknown status counts as open.
    EXPECT_TRUE(card_with(content(), "Полить цветы"));
    EXPECT_TRUE(card_with(content(), "Почитать"));
    EXPECT_FALSE(card_with(content(), "Собрать рюкзак"));
    EXPECT_FALSE(card_with(content(), "Вынести мусор"));

    KitButton *equal = card_with(content(), "Кино");
    ASSERT_TRUE(equal);
    // The price equals the balance, 20 against 20, and that is enough.
    EXPECT_TRUE(equal->isEnabled());
    EXPECT_TRUE(label_texts(equal).contains("за дела"));
    // The price is written with the true minus sign, U+2212, so a search for a plain hyphen would
    // not find it.
    EXPECT_TRUE(label_texts(equal).contains("\u221220"));
    // This reward names no domain and is paid from the chores stars: 21 less 20 leaves 1 missing.
    KitButton *short_one = card_with(content(), "Пицца");
    ASSERT_TRUE(short_one);
    EXPECT_FALSE(short_one->isEnabled());
    EXPECT_TRUE(label_texts(short_one).contains("не хватает 1"));
    EXPECT_EQ(short_one->looks().normal, UIKit::button_style(UIKit::NEUTRAL, UIKit::INK_ON_NEUTRAL));
    EXPECT_EQ(equal->looks().normal, UIKit::button_style(UIKit::CORAL, UIKit::INK_ON_CORAL));
    // School reward: 4 school stars against 5, whatever the 20 chores stars.
    KitButton *book = card_with(content(), "Книга");
    ASSERT_TRUE(book);
    EXPECT_FALSE(book->isEnabled());
    EXPECT_TRUE(label_texts(book).contains("не хватает 1"));
    // A reward already asked for is shown as text with its state and is no longer a card to press,
    // so it cannot be ordered twice.
    EXPECT_FALSE(card_with(content(), "Парк"));
    EXPECT_TRUE(texts.contains("ждёт выдачи"));
    EXPECT_EQ(button_captions(content()).last(), "Обновить");

    // Titles typed by a parent may be long: on every kind of card they wrap.
    for (const char *title : {"Полить цветы", "Собрать рюкзак", "Вынести мусор", "Кино", "Парк"}) {
        const QList<KitLabel *> labels = live_of<KitLabel>(content());
        const auto found = std::find_if(labels.begin(), labels.end(),
                                        [&](KitLabel *label) { return label->text() == QString::fromUtf8(title); });
        ASSERT_NE(found, labels.end()) << title;
        EXPECT_TRUE((*found)->wraps()) << title;
    }
}

TEST_F(ChildClientTest, EmptyDashboardShowsZeroesAndPlaceholders)
{
    // An empty object is a successful answer, so the zeroes and the "nothing yet" texts are true
    // here.
    server.script("GET /api/child/dashboard", {200, "{}"});
    write_session("tok", server.url());
    client.start();
    ASSERT_TRUE(settle(client));
    EXPECT_EQ(label_texts(client.top_bar), (QStringList{"0", "Дела", "0", "Школа"}));
    const QStringList texts = label_texts(content());
    EXPECT_TRUE(texts.contains("Дел пока нет — родитель скоро их назначит."));
    EXPECT_TRUE(texts.contains("Магазин наград"));
    EXPECT_TRUE(texts.contains("Награды ещё не появились."));
}

TEST_F(ChildClientTest, SubmittingSendsAnEmptyObjectAndKeepsItsMessage)
{
    server.script("GET /api/child/dashboard", {200, BUSY_DASHBOARD});
    write_session("tok", server.url());
    client.start();
    ASSERT_TRUE(settle(client));
    // Three requests are expected in all: the first load, the submit and the reload. The submit's
    // message has to survive that reload, which brings none of its own.
    card_with(content(), "Полить цветы")->click();
    ASSERT_TRUE(settle(client));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].path, "/api/tasks/11/submit");
    EXPECT_EQ(requests[1].body, "{}");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer tok");
    EXPECT_EQ(requests[1].header("Content-Type"), "application/json");
    EXPECT_EQ(requests[2].path, "/api/child/dashboard");
    EXPECT_EQ(label_texts(content()).value(0), "Дело отправлено на проверку");
}

TEST_F(ChildClientTest, OrderingARewardSendsItsIdAndKeepsItsMessage)
{
    server.script("GET /api/child/dashboard", {200, BUSY_DASHBOARD});
    write_session("tok", server.url());
    client.start();
    ASSERT_TRUE(settle(client));
    // The first click only puts up the question, so the count of three below is the load, the
    // order and the reload.
    card_with(content(), "Кино")->click();
    ASSERT_TRUE(settle(client));
    button_with(content(), "Заказать")->click();
    ASSERT_TRUE(settle(client));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[1].path, "/api/rewards/21/redeem");
    EXPECT_EQ(requests[1].body, "{}");
    EXPECT_EQ(label_texts(content()).value(0), "Награда заказана!");
}

// An order spends stars at once: the card first names the price and what is
// left of the reward's own balance, and "Отмена" sends nothing.
TEST_F(ChildClientTest, OrderingAsksWithThePriceAndTheBalanceAfter)
{
    server.script("GET /api/child/dashboard", {200, BUSY_DASHBOARD});
    write_session("tok", server.url());
    client.start();
    ASSERT_TRUE(settle(client));
    // The count serves twice: unchanged, it shows that cancelling sent nothing, and later it is
    // the index of the first request after the load.
    const size_t loaded = server.request_count();

    // A reward out of reach asks nothing: its card takes no press.
    card_with(content(), "Книга")->click();
    EXPECT_FALSE(client.asking());

    card_with(content(), "Кино")->click();
    // The sum left is worked out from the balance of the reward's own domain: 20 chores stars less
    // the price of 20 is 0.
    EXPECT_EQ(label_texts(content()).mid(0, 2),
              (QStringList{"Заказать награду «Кино»?", "Цена за дела: 20 · останется: 0"}));
    EXPECT_EQ(label_texts(client.top_bar), (QStringList{"20", "Дела", "4", "Школа"}));
    EXPECT_EQ(button_captions(content()), (QStringList{"Заказать", "Отмена"}));
    button_with(content(), "Отмена")->click();
    EXPECT_EQ(server.request_count(), loaded);
    EXPECT_TRUE(card_with(content(), "Кино"));

    AppI18n::set_language("de");
    card_with(content(), "Кино")->click();
    EXPECT_EQ(label_texts(content()).mid(0, 2),
              (QStringList{"Belohnung „Кино“ bestellen?", "Preis in Aufgabensternen: 20 · danach übrig: 0"}));
    AppI18n::set_language("en");
    // The question is still open here, and the redraw has to bring the same question back in the
    // new language instead of returning to the dashboard.
    client._refresh();
    EXPECT_EQ(label_texts(content()).mid(0, 2),
              (QStringList{"Order the reward “Кино”?", "Price in chore stars: 20 · left afterwards: 0"}));
    AppI18n::set_language("ru");
    client._refresh();
    button_with(content(), "Заказать")->click();
    ASSERT_TRUE(settle(client));
    EXPECT_EQ(server.requests()[loaded].path, "/api/rewards/21/redeem");
}

TEST_F(ChildClientTest, BackButtonDropsThePairingAndStaysOnConnect)
{
    server.script("GET /api/child/dashboard", {200, "{}"});
    write_session("tok", server.url());
    client.start();
    ASSERT_TRUE(settle(client));
    // The child-only dashboard has no "Выбор входа"; the connect screen has.
    EXPECT_FALSE(button_with(content(), "Выбор входа"));
    // Clearing the token in memory alone leads to the connect screen while the file still holds
    // "tok". It is the button that must write the empty token, which the check of the file then
    // shows.
    client.child_token.clear();
    client._refresh();
    button_with(content(), "Выбор входа")->click();
    EXPECT_EQ(read_session(), (QJsonObject{{"token", ""}, {"server", server.url()}}));
    // A child-only client has no choice of sign-in to return to, so the button ends on the same
    // connect screen.
    EXPECT_EQ(client.screen_kind(), ScreenKind::Connect);
    EXPECT_EQ(label_texts(content()).value(0), "Родитель выдаст ключ подключения.");
}

TEST_F(ChildClientTest, StartUpGoesOnTwoFramesLaterWithoutAnUpdateService)
{
    start();
    // Start-up is held back until two frames have been drawn, so the screen is visible before the
    // rest goes on. One step must not be enough, and the second must end the wait.
    EXPECT_TRUE(client.waiting_for_first_frames());
    platform::FrameClock::instance().step();
    EXPECT_TRUE(client.waiting_for_first_frames());
    platform::FrameClock::instance().step();
    EXPECT_FALSE(client.waiting_for_first_frames());
    // With no update service there is nothing to offer, so neither the notes nor an update may
    // appear over the connect screen.
    EXPECT_FALSE(client.notes_screen);
    EXPECT_FALSE(client.apk_offer);
    EXPECT_EQ(client.screen_kind(), ScreenKind::Connect);
}

} // namespace
