// The parent lock of a shared device against the real family service on
// 127.0.0.1: a remembered sign-in opens the dashboard in the next client
// without the password, a PIN stands in front of it and three wrong ones
// drop it, signing out revokes the token on the service, and a stored file
// that makes no sense is dropped without a crash.
#include "family/parent_lock.h"
#include "kit/kit_check.h"
#include "service/family_server.h"
#include "support/client_fixture.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest/QTest>
#include <sys/stat.h>

using namespace client_test;

namespace {

QString lock_file()
{
    return platform::DataDir::path(QLatin1String(App::PARENT_SIGN_IN_PATH));
}

QJsonObject read_lock()
{
    QFile in(lock_file());
    if (!in.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(in.readAll()).object();
}

// The file's permission bits as the system keeps them.
unsigned file_mode(const QString &file)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

QByteArray lock_bytes()
{
    QFile in(lock_file());
    return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
}

class ParentLockTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget_stored_state();
        QFile::remove(lock_file());
        AppI18n::set_language(QStringLiteral("ru"));
        ASSERT_TRUE(dir.isValid());
        service = std::make_unique<service::FamilyServer>(dir.filePath("family.db"));
        const service::StartResult started = service->start();
        ASSERT_TRUE(started) << started.error().detail.toStdString();
    }
    void TearDown() override
    {
        service->stop();
        QDir(lock_file()).removeRecursively();
        QFile::remove(lock_file());
    }

    // A client as a fresh start of the program makes it.
    std::unique_ptr<ProbeApp> start_app()
    {
        auto app = std::make_unique<ProbeApp>();
        app->resize(540, 960);
        app->start();
        return app;
    }
    static void press(ProbeApp &app, const QString &caption)
    {
        KitButton *button = button_with(app.content, caption);
        ASSERT_TRUE(button) << caption.toStdString();
        button->click();
        ASSERT_TRUE(settle(app));
    }
    static QString status(ProbeApp &app) { return label_texts(app.content).value(0); }
    static KitCheck *remember_box(ProbeApp &app)
    {
        const QList<KitCheck *> boxes = live_of<KitCheck>(app.content);
        return boxes.size() == 1 ? boxes[0] : nullptr;
    }

    // Creates the family "Ивановы" on the sign-in screen, with the choice
    // ticked or not and the PIN typed (when remembered).
    void create_family(ProbeApp &app, bool remember, const QString &pin = {})
    {
        press(app, "Я родитель");
        ASSERT_EQ(app.screen_kind(), ScreenKind::Login);
        app.server_input->setText(service->url());
        app.family_field->setText("Ивановы");
        app.parent_name_field->setText("Мама");
        app.password_field->setText("0123456789");
        KitCheck *box = remember_box(app);
        ASSERT_TRUE(box);
        ASSERT_FALSE(box->isChecked());
        EXPECT_FALSE(app.new_pin_field->isVisibleTo(app.content));
        if (remember) {
            box->click();
            EXPECT_TRUE(app.new_pin_field->isVisibleTo(app.content));
            QTest::keyClicks(app.new_pin_field, pin);
        }
        press(app, "Создать семью");
        ASSERT_EQ(app.screen_kind(), ScreenKind::Parent);
        ASSERT_FALSE(app.parent_token.isEmpty());
    }
    // The dashboard call of `token` straight to the service.
    int dashboard_status(const QString &token)
    {
        httplib::Client http("127.0.0.1", service->port());
        const auto reply = http.Get("/api/parent/dashboard",
                                    {{"Authorization", "Bearer " + token.toStdString()}});
        return reply ? reply->status : 0;
    }
    // On the PIN screen of a new start: types `pin` and opens.
    void enter_pin(ProbeApp &app, const QString &pin)
    {
        ASSERT_TRUE(app.pin_field);
        app.pin_field->clear();
        QTest::keyClicks(app.pin_field, pin);
        press(app, "Открыть кабинет");
    }

    QTemporaryDir dir;
    std::unique_ptr<service::FamilyServer> service;
};

TEST_F(ParentLockTest, RememberedSignInOpensTheDashboardInTheNextStartWithoutThePassword)
{
    QString token;
    {
        auto first = start_app();
        ASSERT_NO_FATAL_FAILURE(create_family(*first, true));
        token = first->parent_token;
    }
    ASSERT_TRUE(QFile::exists(lock_file()));
    EXPECT_EQ(file_mode(lock_file()), 0600);
    EXPECT_EQ(read_lock().value("token").toString(), token);
    EXPECT_EQ(read_lock().value("server").toString(), service->url());

    auto next = start_app();
    // Nothing is taken up before the parent role is chosen.
    EXPECT_EQ(next->screen_kind(), ScreenKind::Start);
    EXPECT_TRUE(next->parent_token.isEmpty());
    press(*next, "Я родитель");
    ASSERT_EQ(next->screen_kind(), ScreenKind::Parent);
    EXPECT_EQ(next->parent_token, token);
    EXPECT_EQ(next->server_url, service->url());
    EXPECT_TRUE(label_texts(next->content).contains("Мама"));
    EXPECT_FALSE(next->password_field);
}

TEST_F(ParentLockTest, WithoutTheChoiceNothingIsWrittenAndTheNextStartSignsInAgain)
{
    {
        auto first = start_app();
        ASSERT_NO_FATAL_FAILURE(create_family(*first, false));
        // The sign-in lasts for the process: back and in again, no password.
        first->_exit_to_role_select();
        press(*first, "Я родитель");
        EXPECT_EQ(first->screen_kind(), ScreenKind::Parent);
    }
    EXPECT_FALSE(QFile::exists(lock_file()));
    EXPECT_TRUE(QDir(platform::DataDir::root()).entryList({"*sign_in*"}).isEmpty());
    auto next = start_app();
    press(*next, "Я родитель");
    EXPECT_EQ(next->screen_kind(), ScreenKind::Login);
    EXPECT_TRUE(next->family_field);
}

TEST_F(ParentLockTest, PinIsAskedAndTheRightOneOpensTheDashboard)
{
    QString token;
    {
        auto first = start_app();
        ASSERT_NO_FATAL_FAILURE(create_family(*first, true, "246813"));
        token = first->parent_token;
    }
    const QByteArray stored = lock_bytes();
    EXPECT_FALSE(stored.contains("246813"));
    EXPECT_TRUE(read_lock().value("pin_hash").toString().startsWith("$argon2id$"));
    EXPECT_EQ(file_mode(lock_file()), 0600);

    auto next = start_app();
    press(*next, "Я родитель");
    ASSERT_EQ(next->screen_kind(), ScreenKind::Login);
    EXPECT_TRUE(next->pin_field);
    EXPECT_FALSE(next->family_field);
    EXPECT_TRUE(next->parent_token.isEmpty());
    EXPECT_EQ(status(*next), "Введите PIN-код родителя");
    EXPECT_EQ(next->pin_field->echoMode(), QLineEdit::Password);
    ASSERT_NO_FATAL_FAILURE(enter_pin(*next, "246813"));
    ASSERT_EQ(next->screen_kind(), ScreenKind::Parent);
    EXPECT_EQ(next->parent_token, token);
    EXPECT_TRUE(label_texts(next->content).contains("Мама"));
    // The stored sign-in stays for the next start.
    EXPECT_TRUE(QFile::exists(lock_file()));
}

// Each wrong PIN is counted in the file: a restart between the tries does
// not give new ones. The third drops the stored sign-in.
TEST_F(ParentLockTest, ThreeWrongPinsAcrossRestartsDropTheStoredSignIn)
{
    {
        auto first = start_app();
        ASSERT_NO_FATAL_FAILURE(create_family(*first, true, "2468"));
    }
    const char *expected[] = {"Неверный PIN-код, осталось две попытки", "Неверный PIN-код, осталась одна попытка"};
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto app = start_app();
        press(*app, "Я родитель");
        ASSERT_NO_FATAL_FAILURE(enter_pin(*app, "1357"));
        EXPECT_EQ(app->screen_kind(), ScreenKind::Login);
        EXPECT_TRUE(app->pin_field);
        EXPECT_EQ(status(*app), expected[attempt]);
        EXPECT_TRUE(app->pin_field->text().isEmpty());
        EXPECT_TRUE(app->parent_token.isEmpty());
        EXPECT_EQ(read_lock().value("wrong_pins").toInt(), attempt + 1);
    }
    auto last = start_app();
    press(*last, "Я родитель");
    ASSERT_NO_FATAL_FAILURE(enter_pin(*last, "8642"));
    EXPECT_FALSE(QFile::exists(lock_file()));
    EXPECT_EQ(status(*last), "Три неверных PIN-кода: войдите с паролем");
    EXPECT_FALSE(field_with(last->content, "PIN-код"));
    ASSERT_TRUE(last->password_field);
    EXPECT_TRUE(last->parent_token.isEmpty());

    // The password still signs in, at the address the stored one used.
    EXPECT_EQ(last->server_input->text(), service->url());
    last->family_field->setText("Ивановы");
    last->parent_name_field->setText("Мама");
    last->password_field->setText("0123456789");
    press(*last, "Войти");
    EXPECT_EQ(last->screen_kind(), ScreenKind::Parent);
}

TEST_F(ParentLockTest, RightPinResetsTheCountOfWrongOnes)
{
    {
        auto first = start_app();
        ASSERT_NO_FATAL_FAILURE(create_family(*first, true, "2468"));
    }
    auto app = start_app();
    press(*app, "Я родитель");
    ASSERT_NO_FATAL_FAILURE(enter_pin(*app, "1111"));
    ASSERT_NO_FATAL_FAILURE(enter_pin(*app, "2222"));
    ASSERT_EQ(read_lock().value("wrong_pins").toInt(), 2);
    ASSERT_NO_FATAL_FAILURE(enter_pin(*app, "2468"));
    EXPECT_EQ(app->screen_kind(), ScreenKind::Parent);
    EXPECT_EQ(read_lock().value("wrong_pins").toInt(), 0);
}

// The PIN field takes digits only, up to eight; a PIN too short is refused
// with a clear message and neither counted nor sent.
TEST_F(ParentLockTest, PinFieldsTakeFourToEightDigitsOnly)
{
    auto app = start_app();
    press(*app, "Я родитель");
    app->server_input->setText(service->url());
    app->family_field->setText("Ивановы");
    app->parent_name_field->setText("Мама");
    app->password_field->setText("0123456789");
    remember_box(*app)->click();
    QTest::keyClicks(app->new_pin_field, "12a3b");
    EXPECT_EQ(app->new_pin_field->text(), "123");
    press(*app, "Создать семью");
    EXPECT_EQ(app->screen_kind(), ScreenKind::Login);
    EXPECT_EQ(status(*app), "PIN-код — от 4 до 8 цифр");
    EXPECT_FALSE(QFile::exists(lock_file()));
    // The family was not created: the name is free.
    httplib::Client http("127.0.0.1", service->port());
    const auto login = http.Post("/api/login", R"({"name":"Ивановы","parent_name":"Мама","password":"0123456789"})",
                                 "application/json");
    ASSERT_TRUE(login);
    EXPECT_NE(login->status, 200);
    // The choice stays ticked through the refusal, the field open.
    EXPECT_TRUE(remember_box(*app)->isChecked());
    EXPECT_TRUE(app->new_pin_field->isVisibleTo(app->content));

    QTest::keyClicks(app->new_pin_field, "1234567890");
    EXPECT_EQ(app->new_pin_field->text(), "12345678");
    app->password_field->setText("0123456789");
    press(*app, "Создать семью");
    ASSERT_EQ(app->screen_kind(), ScreenKind::Parent);

    auto next = start_app();
    press(*next, "Я родитель");
    ASSERT_NO_FATAL_FAILURE(enter_pin(*next, "123"));
    EXPECT_EQ(status(*next), "PIN-код — от 4 до 8 цифр");
    EXPECT_EQ(read_lock().value("wrong_pins").toInt(), 0);
    ASSERT_NO_FATAL_FAILURE(enter_pin(*next, "12345678"));
    EXPECT_EQ(next->screen_kind(), ScreenKind::Parent);
}

TEST_F(ParentLockTest, SignOutRevokesTheTokenOnTheServiceAndRemovesTheFile)
{
    auto app = start_app();
    ASSERT_NO_FATAL_FAILURE(create_family(*app, true, "2468"));
    const QString token = app->parent_token;
    ASSERT_EQ(dashboard_status(token), 200);
    press(*app, "Выйти из семьи");
    ASSERT_TRUE(settle(*app));
    EXPECT_EQ(app->screen_kind(), ScreenKind::Login);
    EXPECT_FALSE(QFile::exists(lock_file()));
    EXPECT_EQ(dashboard_status(token), 401);

    // The sign-in screen after it offers the choice unticked again.
    ASSERT_TRUE(remember_box(*app));
    EXPECT_FALSE(remember_box(*app)->isChecked());

    auto next = start_app();
    press(*next, "Я родитель");
    EXPECT_EQ(next->screen_kind(), ScreenKind::Login);
    EXPECT_TRUE(next->family_field);
}

// The token was revoked elsewhere (signed out on another device): its 401
// drops the stored sign-in and shows the sign-in screen.
TEST_F(ParentLockTest, RefusedStoredTokenRemovesTheFileAndShowsSignIn)
{
    QString token;
    {
        auto first = start_app();
        ASSERT_NO_FATAL_FAILURE(create_family(*first, true));
        token = first->parent_token;
    }
    httplib::Client http("127.0.0.1", service->port());
    const auto logout = http.Post("/api/logout", {{"Authorization", "Bearer " + token.toStdString()}}, "{}",
                                  "application/json");
    ASSERT_TRUE(logout);
    ASSERT_EQ(logout->status / 100, 2);

    auto next = start_app();
    press(*next, "Я родитель");
    EXPECT_EQ(next->screen_kind(), ScreenKind::Login);
    EXPECT_TRUE(next->family_field);
    EXPECT_TRUE(next->parent_token.isEmpty());
    EXPECT_FALSE(QFile::exists(lock_file()));
}

TEST_F(ParentLockTest, PasswordInsteadOfPinDropsTheStoredSignIn)
{
    {
        auto first = start_app();
        ASSERT_NO_FATAL_FAILURE(create_family(*first, true, "2468"));
    }
    auto app = start_app();
    press(*app, "Я родитель");
    press(*app, "Войти с паролем");
    EXPECT_FALSE(QFile::exists(lock_file()));
    EXPECT_TRUE(app->family_field);
    EXPECT_EQ(status(*app), "Вход для родителя");
}

// A language switch rebuilds the sign-in screen: the choice stays ticked,
// its PIN field open and typed.
TEST_F(ParentLockTest, LanguageSwitchKeepsTheChoiceAndTheTypedPin)
{
    auto app = start_app();
    press(*app, "Я родитель");
    remember_box(*app)->click();
    app->new_pin_field->setText("2468");
    app->_cycle_language();
    ASSERT_TRUE(remember_box(*app));
    EXPECT_TRUE(remember_box(*app)->isChecked());
    EXPECT_NE(remember_box(*app)->text(), QString("Запомнить вход на этом устройстве"));
    EXPECT_TRUE(app->new_pin_field->isVisibleTo(app->content));
    EXPECT_EQ(app->new_pin_field->text(), "2468");
    AppI18n::set_language(QStringLiteral("ru"));

    // Unticked, the PIN typed goes with the field.
    remember_box(*app)->click();
    EXPECT_FALSE(app->new_pin_field->isVisibleTo(app->content));
    EXPECT_TRUE(app->new_pin_field->text().isEmpty());
}

// From the keyboard: Return in the PIN field opens the dashboard.
TEST_F(ParentLockTest, ReturnInThePinFieldOpensTheDashboard)
{
    {
        auto first = start_app();
        ASSERT_NO_FATAL_FAILURE(create_family(*first, true, "2468"));
    }
    auto app = start_app();
    app->show();
    QApplication::setActiveWindow(app.get());
    press(*app, "Я родитель");
    for (int i = 0; i < 4; ++i) // the layout countdown, and the removals done
        platform::FrameClock::instance().step();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    ASSERT_TRUE(app->pin_field);
    app->pin_field->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(app->pin_field, "2468");
    QTest::keyClick(app->pin_field, Qt::Key_Return);
    ASSERT_TRUE(settle(*app));
    EXPECT_EQ(app->screen_kind(), ScreenKind::Parent);
}

struct BadFile {
    const char *name;
    QByteArray text;
};

class BadLockFile : public ParentLockTest, public ::testing::WithParamInterface<BadFile> {};

// Whatever lies in the file, choosing the parent role shows the sign-in
// screen (no dashboard, no PIN), and the file is gone.
TEST_P(BadLockFile, ReadsAsNoStoredSignInAndIsRemoved)
{
    QByteArray text = GetParam().text;
    text.replace("SERVER", service->url().toUtf8());
    {
        QFile out(lock_file());
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(text);
    }
    auto app = start_app();
    press(*app, "Я родитель");
    EXPECT_EQ(app->screen_kind(), ScreenKind::Login);
    EXPECT_TRUE(app->family_field);
    EXPECT_FALSE(app->pin_field);
    EXPECT_TRUE(app->parent_token.isEmpty());
    EXPECT_FALSE(QFile::exists(lock_file()));
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadLockFile,
    ::testing::Values(BadFile{"empty", ""}, BadFile{"not_json", "token=abc"},
                      BadFile{"binary", QByteArray("\x00\xff\xfe{\x01", 5)}, BadFile{"array", R"(["t"])"},
                      BadFile{"no_token", R"({"server":"SERVER"})"},
                      BadFile{"empty_token", R"({"token":"","server":"SERVER"})"},
                      BadFile{"token_not_text", R"({"token":42,"server":"SERVER"})"},
                      BadFile{"no_server", R"({"token":"t"})"},
                      BadFile{"server_not_address", R"({"token":"t","server":"ftp://x"})"},
                      BadFile{"pin_in_clear", R"({"token":"t","server":"SERVER","pin_hash":"2468"})"},
                      BadFile{"count_spent", R"({"token":"t","server":"SERVER","pin_hash":"$argon2id$v=19$x","wrong_pins":3})"},
                      BadFile{"count_negative", R"({"token":"t","server":"SERVER","pin_hash":"$argon2id$v=19$x","wrong_pins":-1})"},
                      BadFile{"count_fraction", R"({"token":"t","server":"SERVER","pin_hash":"$argon2id$v=19$x","wrong_pins":1.5})"},
                      BadFile{"count_text", R"({"token":"t","server":"SERVER","pin_hash":"$argon2id$v=19$x","wrong_pins":"0"})"}),
    [](const auto &info) { return std::string(info.param.name); });

// A folder where the file should be cannot be read (nor removed): it reads
// as no stored sign-in, and remembering a new one fails visibly.
TEST_F(ParentLockTest, UnreadableStoreIsNoSignInAndANewOneIsNotClaimedAsKept)
{
    ASSERT_TRUE(QDir().mkpath(lock_file()));
    auto app = start_app();
    ASSERT_NO_FATAL_FAILURE(create_family(*app, true));
    EXPECT_EQ(status(*app), "Не удалось запомнить вход на этом устройстве");
    EXPECT_TRUE(QFileInfo(lock_file()).isDir());
}

// A hash that libsodium cannot read (made up, or cut) is no match, never a
// crash, and counts as a wrong PIN.
TEST(ParentLockFile, DamagedHashIsAWrongPin)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const client::ParentLock lock(dir.filePath("lock.json"));
    std::optional<QString> hash = client::hash_pin("2468");
    ASSERT_TRUE(hash);
    EXPECT_TRUE(client::pin_matches(*hash, "2468"));
    EXPECT_FALSE(client::pin_matches(*hash, "24680"));
    EXPECT_NE(client::hash_pin("2468"), hash); // salted
    ASSERT_TRUE(lock.save({"t", "http://127.0.0.1:1", hash->left(hash->size() / 2), 0}));
    const client::ParentLock::PinResult result = lock.try_pin("2468");
    EXPECT_EQ(result.answer, client::ParentLock::PinAnswer::Wrong);
    EXPECT_EQ(result.tries_left, 2);
}

} // namespace
