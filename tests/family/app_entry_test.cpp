// The full client's entry: start-up without requests, role selection, the
// parent's sign-in forms (what each sends, what is trimmed), the 401 rules of
// both roles and the "Выбор входа" button.
#include "support/client_fixture.h"

#include <QScrollArea>
#include <QScrollBar>

using namespace client_test;

namespace {

// The smallest family the sign-in tests need: one parent and one child, with no rules, tasks or
// redemptions.
const char *FAMILY = R"({"parents":[{"name":"Мама"}],"children":[{"id":1,"name":"Ира"}]})";

// Each test drives the real app against a scripted server. Tests that need a stored pairing call
// write_session() before the app starts, because start-up is where the session is read.
class AppEntryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Clears what an earlier test left on disk, so that a test begins unpaired unless it
        // writes a session itself.
        forget_stored_state();
        // The three ways to sign in answer with the same token, so later requests can be checked
        // for one Authorization value whichever way was used.
        server.script("POST /api/login", {200, R"({"token":"parent-tok"})"});
        server.script("POST /api/families", {200, R"({"token":"parent-tok"})"});
        server.script("POST /api/parents/join", {200, R"({"token":"parent-tok"})"});
        server.script("GET /api/parent/dashboard", {200, FAMILY});
        server.script("GET /api/child/dashboard", {200, R"({"balance":7})"});
    }
    // Points the app at the scripted server by hand. Tests that call app.start() directly take the
    // address from the session file instead.
    void start()
    {
        app.server_url = server.url();
        app.resize(540, 960);
        app.start();
    }
    QWidget *content() { return app.content; }
    // click() runs the button's handler before it returns, so a screen change made there can be
    // checked at once. Replies arrive only later, during settle(). A failed ASSERT leaves this
    // helper only, not the test that called it.
    void press(const QString &caption)
    {
        KitButton *button = button_with(content(), caption);
        ASSERT_TRUE(button) << caption.toStdString();
        button->click();
    }
    void fill_login(const QString &family, const QString &name, const QString &password)
    {
        app.family_field->setText(family);
        app.parent_name_field->setText(name);
        app.password_field->setText(password);
    }
    // Needs the role selection screen and a started app. It ends on the parent's screen with the
    // dashboard loaded, so two requests have been sent by then.
    void sign_in()
    {
        press("Я родитель");
        fill_login("Ивановы", "Мама", "0123456789");
        press("Войти");
        ASSERT_TRUE(settle(app));
        ASSERT_EQ(app.screen_kind(), ScreenKind::Parent);
    }

    // Declared before the app, so it is destroyed after it.
    ScriptedServer server;
    ProbeApp app;
};

TEST_F(AppEntryTest, StoredChildTokenMakesNoRequestAtStartUp)
{
    write_session("stored", server.url());
    app.start();
    // Two frames give work put off during start-up the chance to run; without them the zero counts
    // could be read too early.
    platform::FrameClock::instance().step();
    platform::FrameClock::instance().step();
    EXPECT_EQ(app.requests_in_flight(), 0);
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(app.screen_kind(), ScreenKind::Start);
    EXPECT_EQ(label_texts(content()).value(0), "Кто сегодня открывает остров?");
    EXPECT_EQ(button_captions(content()), (QStringList{"Я родитель", "Я ребёнок", "О приложении"}));
}

TEST_F(AppEntryTest, SessionOnTheOldLoopbackAddressMovesToTheDefault)
{
    write_session("stored", "http://127.0.0.1:8000");
    app.start();
    // The old address is replaced, yet the token stored beside it survives, so the device stays
    // paired.
    EXPECT_EQ(app.server_url, ChildClient::default_service_url());
    EXPECT_EQ(app.child_token, "stored");
}

TEST_F(AppEntryTest, ChildRoleShowsTheHeldDashboardAndReloadsIt)
{
    write_session("stored", server.url());
    app.start();
    press("Я ребёнок");
    // Built at once from the data held, while the load runs: nothing yet,
    // so no balances (zeros would read as the child's own).
    EXPECT_EQ(app.screen_kind(), ScreenKind::Child);
    EXPECT_EQ(label_texts(app.top_bar), QStringList{});
    EXPECT_EQ(label_texts(content()).value(0), "Твой остров ждёт тебя!");
    // Read before settle(): the press itself has started the load, and its reply has not been
    // handled yet.
    EXPECT_EQ(app.requests_in_flight(), 1);
    ASSERT_TRUE(settle(app));
    // The scripted reply holds only a balance of 7. The school balance is absent from it and is
    // shown as 0, now that real data has arrived.
    EXPECT_EQ(label_texts(app.top_bar), (QStringList{"7", "Дела", "0", "Школа"}));
    EXPECT_EQ(label_texts(content()).value(0), "Выбери дело и отправь его родителю");
    // Only the last two captions are fixed here, by cutting the list at its size minus two; what
    // stands before them is left open.
    EXPECT_EQ(button_captions(content()).mid(button_captions(content()).size() - 2),
              (QStringList{"Обновить", "Выбор входа"}));
}

TEST_F(AppEntryTest, ChildRoleWithoutPairingShowsConnect)
{
    start();
    press("Я ребёнок");
    EXPECT_EQ(app.screen_kind(), ScreenKind::Connect);
    // Without a token there is nothing to load, so the connect form must appear without asking the
    // service.
    EXPECT_EQ(server.request_count(), 0u);
    press("Выбор входа");
    EXPECT_EQ(app.screen_kind(), ScreenKind::Start);
    EXPECT_EQ(app.role, "");
}

TEST_F(AppEntryTest, SignInSendsTrimmedNamesAndTheUntouchedPassword)
{
    start();
    press("Я родитель");
    EXPECT_EQ(app.screen_kind(), ScreenKind::Login);
    EXPECT_EQ(label_texts(content()).value(0), "Вход для родителя");
    EXPECT_EQ(app.server_input->text(), server.url());
    // The address is typed with spaces around it and a slash at the end. Both must go before the
    // path is added: with the slash kept, the request would arrive at //api/login.
    app.server_input->setText(" " + server.url() + "/ ");
    fill_login("  Ивановы ", "\tМама  ", "  pass word  ");
    press("Войти");
    ASSERT_TRUE(settle(app));

    const auto requests = server.requests();
    // Exactly two: the sign-in and the dashboard load that its token allows.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/login");
    // Whole objects are compared, so an extra key fails too. The names lose their outer spaces and
    // the tab, while the password must arrive with its two spaces at either end, since they may be
    // part of it.
    EXPECT_EQ(json_of(requests[0].body),
              (QJsonObject{{"name", "Ивановы"}, {"parent_name", "Мама"}, {"password", "  pass word  "}}));
    // The sign-in carries no token; the request after it carries the one just received.
    EXPECT_FALSE(requests[0].has_header("Authorization"));
    EXPECT_EQ(requests[1].path, "/api/parent/dashboard");
    EXPECT_EQ(requests[1].header("Authorization"), "Bearer parent-tok");
    EXPECT_EQ(app.screen_kind(), ScreenKind::Parent);
    EXPECT_EQ(label_texts(content()).value(0), "Семья подключена");
    EXPECT_FALSE(shows_anywhere(&app, "parent-tok"));
    // The parent's token is never written anywhere.
    EXPECT_FALSE(QFile::exists(session_file()));
}

TEST_F(AppEntryTest, CreateFamilySendsTheSameKeysToItsOwnPath)
{
    start();
    press("Я родитель");
    fill_login("Ивановы", "Мама", "0123456789");
    press("Создать семью");
    ASSERT_TRUE(settle(app));
    const auto requests = server.requests();
    // The dashboard load may follow, so only a minimum is asked for and the first request is the
    // one examined.
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/families");
    EXPECT_EQ(json_of(requests[0].body),
              (QJsonObject{{"name", "Ивановы"}, {"parent_name", "Мама"}, {"password", "0123456789"}}));
}

TEST_F(AppEntryTest, JoinSendsTheKeyUntrimmedAndNoFamilyName)
{
    start();
    press("Я родитель");
    // The family name is filled in on purpose: it must not turn up in the body, because the key
    // already tells which family is meant.
    fill_login("Ивановы", " Папа ", " pw ");
    app.parent_key_field->setText(" KEY-1 ");
    press("Присоединиться к семье");
    ASSERT_TRUE(settle(app));
    const auto requests = server.requests();
    ASSERT_GE(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/parents/join");
    // The parent's name travels as "name" here, where sign-in uses "parent_name". It is trimmed,
    // while the key and the password keep their spaces.
    EXPECT_EQ(json_of(requests[0].body), (QJsonObject{{"key", " KEY-1 "}, {"name", "Папа"}, {"password", " pw "}}));
    EXPECT_EQ(label_texts(content()).value(0), "Вы подключены к семье");
}

// The parameter is the address as typed into the field.
class RejectedAddress : public AppEntryTest, public ::testing::WithParamInterface<const char *> {};

TEST_P(RejectedAddress, IsKeptInTheFieldAndNothingIsSent)
{
    start();
    press("Я родитель");
    app.server_input->setText(GetParam());
    fill_login("Ивановы", "Мама", "0123456789");
    press(QString::fromUtf8("Войти"));
    // Checked straight after the press, without settling: the address is refused before a request
    // is made.
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(app.screen_kind(), ScreenKind::Login);
    EXPECT_EQ(label_texts(content()).value(0), "Укажите адрес сервера");
    // Kept as typed, like every other field but the password.
    EXPECT_EQ(app.server_input->text(), QString(GetParam()));
    EXPECT_EQ(app.family_field->text(), "Ивановы");
    // The password field is emptied even though nothing was sent.
    EXPECT_EQ(app.password_field->text(), "");
}

// Two schemes not written in lower case, an address with no scheme, and another scheme with spaces
// around it. The last one also shows that the field keeps the spaces although the check fails.
INSTANTIATE_TEST_SUITE_P(Addresses, RejectedAddress,
                         ::testing::Values("HTTP://127.0.0.1:1", "Https://x.example", "127.0.0.1:8000",
                                           " ftp://x "));

// Joining checks the address as signing in does, before anything is sent.
TEST_F(AppEntryTest, JoinWithABadAddressAsksForTheAddress)
{
    start();
    press("Я родитель");
    // The other fields stay empty, so the message also proves that the address is looked at before
    // the names, the key and the password.
    app.server_input->setText("nowhere");
    press("Присоединиться к семье");
    EXPECT_EQ(server.request_count(), 0u);
    EXPECT_EQ(label_texts(content()).value(0), "Укажите адрес сервера");
    EXPECT_EQ(app.server_input->text(), "nowhere");
}

// A success reply without the token the action needs is no success: nothing
// is stored, no dashboard is asked for, and the screen says so.
struct TokenlessRow {
    // Also becomes the end of the test's name, so it may hold only letters, digits and
    // underscores.
    const char *name;
    const char *route;  // the scripted call
    ScriptedReply reply;
    const char *role;   // caption on the role selection screen
    const char *action; // caption of the button that sends
};

// One body for both roles: the row says which role to choose, which button to press and how the
// service answers.
class TokenlessReply : public AppEntryTest, public ::testing::WithParamInterface<TokenlessRow> {};

TEST_P(TokenlessReply, IsReportedAndStoresNothing)
{
    const TokenlessRow &row = GetParam();
    // Comes after SetUp(), so the row's reply takes the place of the good one already scripted for
    // the same route.
    server.script(row.route, row.reply);
    start();
    press(QString::fromUtf8(row.role));
    // The child's connect form has a key field and the parent's form does not, so the pointer
    // tells which one is open.
    if (app.key_input)
        app.key_input->setText("KEY");
    else
        fill_login("Ивановы", "Мама", "0123456789");
    press(QString::fromUtf8(row.action));
    ASSERT_TRUE(settle(app));
    // One request only. A dashboard load would make it two, and would mean that the reply had been
    // taken for a success.
    EXPECT_EQ(server.request_count(), 1u);
    EXPECT_EQ(label_texts(content()).value(0), "Сервер не ответил");
    EXPECT_EQ(app.child_token, "");
    EXPECT_EQ(app.parent_token, "");
    EXPECT_FALSE(QFile::exists(session_file()));
    // The user stays on the form they sent from and can try again, so the expected screen follows
    // the role.
    EXPECT_EQ(app.screen_kind(), app.role == "child" ? ScreenKind::Connect : ScreenKind::Login);
}

// The token is missing, null or an empty string, or the body is not JSON at all. The 201 row shows
// that another success status is held to the same rule.
INSTANTIATE_TEST_SUITE_P(
    Rows, TokenlessReply,
    ::testing::Values(
        TokenlessRow{"pair_without_token", "POST /api/pair", {200, "{}"}, "Я ребёнок", "Подключиться"},
        TokenlessRow{"pair_null_token", "POST /api/pair", {200, R"({"token":null})"}, "Я ребёнок",
                     "Подключиться"},
        TokenlessRow{"login_not_json", "POST /api/login", {200, "ok", "text/plain"}, "Я родитель", "Войти"},
        TokenlessRow{"create_empty_token", "POST /api/families", {201, R"({"token":""})"}, "Я родитель",
                     "Создать семью"},
        TokenlessRow{"join_without_token", "POST /api/parents/join", {200, "{}"}, "Я родитель",
                     "Присоединиться к семье"}),
    [](const auto &info) { return std::string(info.param.name); });

// A refusal keeps what was typed (passwords excepted) and stands in the
// error colour at the top of the form, in view.
struct RefusalRow {
    // Used as the test's name, and also compared in the test body: the row called no_address types
    // a bad address.
    const char *name;
    // An empty string means that no request is expected, so nothing is scripted.
    const char *route;
    ScriptedReply reply;
    const char *button;
    // The exact text of the status line.
    const char *shown;
};

class RefusedSignIn : public AppEntryTest, public ::testing::WithParamInterface<RefusalRow> {};

TEST_P(RefusedSignIn, KeepsEverythingTypedButThePassword)
{
    const RefusalRow &row = GetParam();
    // Looks at the first character, which is the terminating zero for an empty route.
    if (row.route[0])
        server.script(row.route, row.reply);
    start();
    press("Я родитель");
    // The scroll position is checked below, and that takes a window that has been shown and laid
    // out.
    app.show();
    app.server_input->setText(QString::fromUtf8(row.name) == QString("no_address") ? "ftp://x" : server.url());
    fill_login("Ивановы", "Мама", "wrong-password");
    app.parent_key_field->setText("PK-1");
    press(row.button);
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(app.screen_kind(), ScreenKind::Login);
    KitLabel *status_line = live_of<KitLabel>(content()).value(0);
    // value(0) gives a null pointer when there is no label, so this has to stop the test before
    // the pointer is used.
    ASSERT_TRUE(status_line);
    EXPECT_EQ(status_line->text(), QString::fromUtf8(row.shown));
    EXPECT_EQ(status_line->color(), UIKit::ERROR_INK);
    // At the very top, so the message is in view even if the form was scrolled down to reach the
    // button.
    EXPECT_EQ(app.card_scroll->verticalScrollBar()->value(), 0);
    EXPECT_EQ(app.family_field->text(), "Ивановы");
    EXPECT_EQ(app.parent_name_field->text(), "Мама");
    EXPECT_EQ(app.parent_key_field->text(), "PK-1");
    EXPECT_EQ(app.password_field->text(), "");

    // The next message is no refusal: back to the usual ink.
    app._logout_parent();
    EXPECT_NE(live_of<KitLabel>(content()).value(0)->color(), UIKit::ERROR_INK);
}

// In the first three rows the service refuses, and the text in its "detail" is shown unchanged.
// The last row is the client's own message, so its reply goes unused.
INSTANTIATE_TEST_SUITE_P(
    Rows, RefusedSignIn,
    ::testing::Values(
        RefusalRow{"wrong_password", "POST /api/login", {403, R"({"detail":"Неверный пароль"})"}, "Войти",
                   "Неверный пароль"},
        RefusalRow{"short_password", "POST /api/families",
                   {422, R"({"detail":"Пароль: не короче 10 символов"})"}, "Создать семью",
                   "Пароль: не короче 10 символов"},
        RefusalRow{"join_without_name", "POST /api/parents/join", {422, R"({"detail":"Укажите имя"})"},
                   "Присоединиться к семье", "Укажите имя"},
        RefusalRow{"no_address", "", {200, "{}"}, "Войти", "Укажите адрес сервера"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(AppEntryTest, ParentUnauthorizedClearsOnlyTheParentTokenAndLeavesTheFile)
{
    write_session("child-tok", server.url());
    start();
    // Read after start-up, so anything start-up writes is already in it and a later difference can
    // only come from the sign-in or the 401.
    const QJsonObject before = read_session();
    sign_in();
    // Replaces the good reply only after signing in, so the session is valid first and is refused
    // on the reload.
    server.script("GET /api/parent/dashboard", {401, R"({"detail":"Войдите снова"})"});
    app._load_parent();
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(app.parent_token, "");
    // The two roles hold separate tokens: a refused parent must not cost the child's device its
    // pairing.
    EXPECT_EQ(app.child_token, "child-tok");
    EXPECT_EQ(read_session(), before);
    EXPECT_EQ(app.screen_kind(), ScreenKind::Login);
    EXPECT_EQ(label_texts(content()).value(0), "Войдите снова");
}

TEST_F(AppEntryTest, ChildUnauthorizedInTheAppClearsAndSavesAndKeepsTheRole)
{
    write_session("child-tok", server.url());
    server.script("GET /api/child/dashboard", {401, R"({"detail":"Отключено"})"});
    app.start();
    press("Я ребёнок");
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(app.child_token, "");
    // Unlike the parent's 401, this one is written to the file. The token becomes an empty string
    // and the address stays, so pairing again does not need it typed.
    EXPECT_EQ(read_session(), (QJsonObject{{"token", ""}, {"server", server.url()}}));
    // With the role kept, the child lands on the connect form and not on the role selection.
    EXPECT_EQ(app.role, "child");
    EXPECT_EQ(app.screen_kind(), ScreenKind::Connect);
}

TEST_F(AppEntryTest, BackOnSignInDropsTheChildPairing)
{
    write_session("child-tok", server.url());
    app.start();
    press("Я родитель");
    press("Выбор входа");
    // Going back from the parent's form on a paired device raises the same question as on the
    // child's screen, so the pairing is dropped only by this second press.
    press("Отключить");
    EXPECT_EQ(app.child_token, "");
    EXPECT_EQ(read_session(), (QJsonObject{{"token", ""}, {"server", server.url()}}));
    EXPECT_EQ(app.screen_kind(), ScreenKind::Start);
    EXPECT_EQ(label_texts(content()).value(0), "Кто сегодня открывает остров?");
}

// On a paired device "Выбор входа" drops the pairing: the card asks first,
// in every language, and "Отмена" leaves everything as it was.
TEST_F(AppEntryTest, BackOnAPairedDeviceAsksBeforeDroppingThePairing)
{
    write_session("child-tok", server.url());
    app.start();
    press("Я ребёнок");
    ASSERT_TRUE(settle(app));
    const QJsonObject before = read_session();
    // Counted after the dashboard has loaded. The last line of the test compares with it, which
    // shows that asking, cancelling and disconnecting send nothing.
    const size_t sent = server.request_count();

    press("Выбор входа");
    EXPECT_TRUE(app.asking());
    EXPECT_EQ(label_texts(content()).value(0), "Отключить это устройство?");
    EXPECT_TRUE(label_texts(content()).value(1).contains("новый ключ"));
    EXPECT_EQ(button_captions(content()), (QStringList{"Отключить", "Отмена"}));
    // Raising the question changes neither the token in memory nor the file; only the answer may.
    EXPECT_EQ(app.child_token, "child-tok");
    EXPECT_EQ(read_session(), before);

    press("Отмена");
    EXPECT_FALSE(app.asking());
    EXPECT_EQ(app.screen_kind(), ScreenKind::Child);
    EXPECT_EQ(app.child_token, "child-tok");
    EXPECT_EQ(read_session(), before);
    // The balances are back without another request, from the data still held.
    EXPECT_EQ(label_texts(app.top_bar), (QStringList{"7", "Дела", "0", "Школа"}));

    // Opens the question for the first language. Each round cancels it and opens it again at its
    // end, so the card is up when the next round starts and also after the loop.
    press("Выбор входа");
    for (const char *language : {"en", "de"}) {
        AppI18n::set_language(language);
        // Text already on the card does not follow the language by itself, so the card is built
        // again before it is read.
        app._refresh();
        const QString question = AppI18n::t("Отключить это устройство?");
        // The Russian text is the key of the translation. Getting it back unchanged would leave a
        // Russian question on an English or German card.
        EXPECT_NE(question, "Отключить это устройство?") << language;
        EXPECT_EQ(label_texts(content()).value(0), question) << language;
        const QString detail = AppI18n::t("Остров ребёнка на этом устройстве отключится от семьи. "
                                          "Чтобы подключить его снова, понадобится новый ключ от родителя.");
        // Looks for a Russian word inside the longer text, which catches a sentence left partly
        // untranslated.
        EXPECT_FALSE(detail.contains("ключ")) << language;
        EXPECT_EQ(label_texts(content()).value(1), detail) << language;
        EXPECT_EQ(button_captions(content()), (QStringList{AppI18n::t("Отключить"), AppI18n::t("Отмена")}))
            << language;
        EXPECT_NE(AppI18n::t("Отмена"), "Отмена") << language;
        press(AppI18n::t("Отмена"));
        press(AppI18n::t("Выбор входа"));
    }
    // The presses below look for Russian captions, and the language is shared by the whole
    // process, so the tests that follow depend on it being set back.
    AppI18n::set_language("ru");
    app._refresh();
    press("Отключить");
    EXPECT_EQ(app.child_token, "");
    EXPECT_EQ(read_session(), (QJsonObject{{"token", ""}, {"server", server.url()}}));
    EXPECT_EQ(app.screen_kind(), ScreenKind::Start);
    EXPECT_EQ(server.request_count(), sent);
}

TEST_F(AppEntryTest, LogoutRevokesTheSessionAndShowsSignInWithTheLastAddress)
{
    start();
    sign_in();
    // The button that reloads stands on this tab, and the one that signs out on tab 0, hence the
    // switch back below.
    app._switch_tab(2);
    const size_t sent = server.request_count();
    press("Обновить данные");
    ASSERT_TRUE(settle(app));
    app._switch_tab(0);
    press("Выйти из семьи");
    EXPECT_EQ(app.screen_kind(), ScreenKind::Login) << "signing out does not wait for the service";
    EXPECT_EQ(label_texts(content()).value(0), "Вы вышли из кабинета");
    EXPECT_EQ(app.server_input->text(), server.url());
    // Signing out drops the family's data together with the token, so neither is left behind on
    // the sign-in screen.
    EXPECT_TRUE(app.parent_data.isEmpty());
    EXPECT_TRUE(app.parent_token.isEmpty());

    // The logout is not scripted, so the service refuses it: that changes nothing.
    ASSERT_TRUE(settle(app));
    // Two more than before: the reload of the dashboard and the logout.
    ASSERT_EQ(server.request_count(), sent + 2);
    EXPECT_EQ(server.requests().back().method + " " + server.requests().back().path, "POST /api/logout");
    // The app's own token was already empty when this arrived, so the request must have been given
    // the old one before it was cleared.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer parent-tok");
    EXPECT_EQ(app.screen_kind(), ScreenKind::Login);
    EXPECT_EQ(label_texts(content()).value(0), "Вы вышли из кабинета");
}

TEST_F(AppEntryTest, ParentRoleWithATokenReloadsTheDashboard)
{
    start();
    sign_in();
    press("Выйти из семьи");
    ASSERT_TRUE(settle(app));
    // Puts a token in place without signing in, so the next press meets a parent who already has
    // one.
    app.parent_token = "again";
    app._exit_to_role_select();
    const size_t sent = server.request_count();
    press("Я родитель");
    // The role button starts the load itself; with a token held, no form stands in between.
    EXPECT_EQ(app.requests_in_flight(), 1);
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(server.request_count(), sent + 1);
    // The token is read when the request is made, so the new one is sent and not the one from the
    // earlier sign-in.
    EXPECT_EQ(server.requests().back().header("Authorization"), "Bearer again");
}

TEST_F(AppEntryTest, LanguageSwitchKeepsEverythingTypedOnTheSignInScreen)
{
    start();
    press("Я родитель");
    app.server_input->setText("http://10.0.0.5:1");
    fill_login("Ивановы", "Мама", "secret pass");
    app.parent_key_field->setText("KEY");
    // Switching builds the form again in the new language, so each field's text has to be carried
    // over. The password is carried too, unlike after a refusal, where it is emptied.
    app._cycle_language();
    EXPECT_EQ(app.server_input->text(), "http://10.0.0.5:1");
    EXPECT_EQ(app.family_field->text(), "Ивановы");
    EXPECT_EQ(app.parent_name_field->text(), "Мама");
    EXPECT_EQ(app.password_field->text(), "secret pass");
    EXPECT_EQ(app.parent_key_field->text(), "KEY");
    // The language outlives this test's app, so it is set back for the tests that look for Russian
    // captions.
    AppI18n::set_language("ru");
}

} // namespace
