// The client's forms from the keyboard: a parent signs in without touching
// the mouse, Return walking the form's fields and pressing "Войти" in the
// last one.
#include "support/client_fixture.h"

#include <QApplication>
#include <QTest>

using namespace client_test;

namespace {

TEST(ClientKeyboard, ReturnWalksTheSignInFormAndSignsIn)
{
    // A stored session could skip the role choice that this test starts from.
    QFile::remove(session_file());
    // The buttons are found by their Russian captions, so the language must be fixed before the
    // client is built.
    AppI18n::set_language(QStringLiteral("ru"));
    ScriptedServer server;
    server.script("POST /api/login", {200, R"({"token":"p"})"});
    server.script("GET /api/parent/dashboard", {200, R"({"parents": [{"name": "Мама"}]})"});
    ProbeApp app;
    app.server_url = server.url();
    app.resize(540, 960);
    app.show();
    app.start();
    // A widget reports focus only inside the active window, so the hasFocus checks below depend on
    // this activation being processed.
    QApplication::setActiveWindow(&app);
    QCoreApplication::processEvents();
    KitButton *parent = button_with(app.content, QStringLiteral("Я родитель"));
    ASSERT_TRUE(parent);
    parent->setFocus(Qt::TabFocusReason);
    QTest::keyClick(parent, Qt::Key_Return);
    ASSERT_TRUE(app.family_field);
    for (int i = 0; i < 4; ++i) // the layout countdown, and the removals done
        platform::FrameClock::instance().step();
    // Deferred deletions are not carried out by a plain processEvents call, so they are flushed by
    // name; otherwise widgets of the previous screen could linger beside the form.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();

    app.family_field->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(app.family_field->hasFocus());
    QTest::keyClicks(app.family_field, QStringLiteral("Ivanovy"));
    QTest::keyClick(app.family_field, Qt::Key_Return);
    ASSERT_TRUE(app.parent_name_field->hasFocus());
    QTest::keyClicks(app.parent_name_field, QStringLiteral("Mama"));
    QTest::keyClick(app.parent_name_field, Qt::Key_Return);
    ASSERT_TRUE(app.password_field->hasFocus());
    QTest::keyClicks(app.password_field, QStringLiteral("0123456789"));
    // Return in the first two fields only moved the focus: nothing may be sent before it is
    // pressed in the password field.
    EXPECT_TRUE(server.requests().empty());
    QTest::keyClick(app.password_field, Qt::Key_Return);
    ASSERT_TRUE(settle(app));
    ASSERT_FALSE(server.requests().empty());
    // The first request is the login; the dashboard call can only follow it, since it needs the
    // token.
    EXPECT_EQ(server.requests().front().path, "/api/login");
    EXPECT_EQ(app.screen_kind(), ScreenKind::Parent);
}

} // namespace
