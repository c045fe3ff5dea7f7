// The client's log over a whole sign-in and pairing, with every zelmora
// category at debug level: calls and failures are logged, and no token,
// password or key the user typed or the service sent ever appears in a line.
#include "kit/kit_check.h"
#include "support/client_fixture.h"

#include <QLoggingCategory>
#include <QMutex>
#include <QStringList>

using namespace client_test;

namespace {

const QString PASSWORD = QStringLiteral("pw-SECRET-parent");
const QString PARENT_TOKEN = QStringLiteral("tok-SECRET-parent");
const QString CHILD_KEY = QStringLiteral("key-SECRET-child");
const QString CHILD_TOKEN = QStringLiteral("tok-SECRET-child");
const QString INVITE_KEY = QStringLiteral("key-SECRET-invite");
const QString ADDRESS_PASSWORD = QStringLiteral("SECRET-in-address");

QMutex g_mutex;
QStringList g_lines;
QtMessageHandler g_previous = nullptr;

void capture(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    {
        QMutexLocker lock(&g_mutex);
        g_lines << QString::fromUtf8(context.category ? context.category : "") + QLatin1Char(' ') + message;
    }
    if (g_previous)
        g_previous(type, context, message);
}

class LogSecrets : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget_stored_state();
        g_lines.clear();
        QLoggingCategory::setFilterRules(QStringLiteral("zelmora.*.debug=true"));
        g_previous = qInstallMessageHandler(capture);
    }
    void TearDown() override
    {
        qInstallMessageHandler(g_previous);
        QLoggingCategory::setFilterRules(QString());
    }
    QStringList lines()
    {
        QMutexLocker lock(&g_mutex);
        return g_lines;
    }

    ScriptedServer server;
};

TEST_F(LogSecrets, SignInAndPairingLogCallsButNoSecret)
{
    const std::string parent_token = PARENT_TOKEN.toStdString();
    server.script("POST /api/login", {200, R"({"token":")" + parent_token + R"("})"});
    server.script("GET /api/parent/dashboard",
                  {200, R"({"parents":[{"name":"Мама"}],"children":[{"id":1,"name":"Ира"}]})"});
    server.script("POST /api/children/1/invite", {200, R"({"key":")" + INVITE_KEY.toStdString() + R"("})"});
    server.script("POST /api/pair", {200, R"({"token":")" + CHILD_TOKEN.toStdString() + R"("})"});
    server.script("GET /api/child/dashboard", {401, R"({"detail":"Устройство отключено"})"});

    ProbeApp app;
    app.server_url = server.url();
    app.resize(540, 960);
    app.start();

    // The parent: sign-in with a password, the token in every later call's
    // header, then a refused one-time key for the child.
    button_with(app.content, "Я родитель")->click();
    app.family_field->setText("Ивановы");
    app.parent_name_field->setText("Мама");
    app.password_field->setText(PASSWORD);
    button_with(app.content, "Войти")->click();
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(app.parent_token, PARENT_TOKEN);
    app._request(QStringLiteral("/api/children/1/invite"), client::Method::Post, {}, nullptr);
    ASSERT_TRUE(settle(app));
    app._logout_parent();
    ASSERT_TRUE(settle(app));

    // The child: pairing with a key over an address that carries a password,
    // then a dashboard call the service refuses.
    app._choose(QStringLiteral("child"));
    ASSERT_TRUE(app.server_input && app.key_input);
    QString address = server.url();
    address.replace(QStringLiteral("http://"), QStringLiteral("http://kid:") + ADDRESS_PASSWORD + QLatin1Char('@'));
    app.server_input->setText(address);
    app.key_input->setText(CHILD_KEY);
    button_with(app.content, "Подключиться")->click();
    ASSERT_TRUE(settle(app));
    ASSERT_TRUE(settle(app));

    const QStringList logged = lines();
    // The log is not empty: the calls and the refusal were written.
    EXPECT_FALSE(logged.filter(QStringLiteral("zelmora.family POST /api/login")).isEmpty())
        << logged.join('\n').toStdString();
    EXPECT_FALSE(logged.filter(QStringLiteral("GET /api/child/dashboard answered 401")).isEmpty())
        << logged.join('\n').toStdString();
    for (const QString &secret : {PASSWORD, PARENT_TOKEN, CHILD_KEY, CHILD_TOKEN, INVITE_KEY, ADDRESS_PASSWORD})
        for (const QString &line : logged)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

// A remembered sign-in behind a PIN: stored, asked in the next start (a
// wrong one, then the right one), signed out. Neither the token nor either
// PIN reaches the log.
TEST_F(LogSecrets, RememberedSignInAndPinAreNeverLogged)
{
    const QString pin = QStringLiteral("86420");
    const QString wrong_pin = QStringLiteral("97531");
    server.script("POST /api/login", {200, R"({"token":")" + PARENT_TOKEN.toStdString() + R"("})"});
    server.script("GET /api/parent/dashboard", {200, R"({"parents":[{"name":"Мама"}]})"});
    {
        ProbeApp app;
        app.server_url = server.url();
        app.start();
        button_with(app.content, "Я родитель")->click();
        app.family_field->setText("Ивановы");
        app.parent_name_field->setText("Мама");
        app.password_field->setText(PASSWORD);
        live_of<KitCheck>(app.content).value(0)->click();
        app.new_pin_field->setText(pin);
        button_with(app.content, "Войти")->click();
        ASSERT_TRUE(settle(app));
        ASSERT_EQ(app.screen_kind(), ScreenKind::Parent);
    }
    ProbeApp app;
    app.start();
    button_with(app.content, "Я родитель")->click();
    ASSERT_TRUE(app.pin_field);
    app.pin_field->setText(wrong_pin);
    button_with(app.content, "Открыть кабинет")->click();
    app.pin_field->setText(pin);
    button_with(app.content, "Открыть кабинет")->click();
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(app.parent_token, PARENT_TOKEN);
    app._logout_parent();
    ASSERT_TRUE(settle(app));

    const QStringList logged = lines();
    EXPECT_FALSE(logged.filter(QStringLiteral("GET /api/parent/dashboard")).isEmpty())
        << logged.join('\n').toStdString();
    for (const QString &secret : {PASSWORD, PARENT_TOKEN, pin, wrong_pin})
        for (const QString &line : logged)
            EXPECT_FALSE(line.contains(secret)) << line.toStdString();
}

} // namespace
