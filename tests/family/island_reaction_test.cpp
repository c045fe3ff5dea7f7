// The clients with the island: the camera framing that each screen selects,
// the hop when a child sends a task and the banknote when a parent approves
// one, both at the tap and whatever the service then answers.
#include "island/diorama.h"
#include "island/diorama_node.h"
#include "support/client_fixture.h"

#include <QSequentialAnimationGroup>

using namespace client_test;

namespace {

const char *CHILD = R"({"tasks":[{"id":5,"title":"Полить цветы","points":3}]})";
const char *PARENT = R"({"parents":[{"name":"Мама"}],"children":[{"id":1,"name":"Ира"}],
  "tasks":[{"id":7,"title":"Полить цветы","points":3,"status":"submitted","child_name":"Ира"}]})";

// Reads the hop from the outside: a hop adds a sequential animation group directly under the
// diorama, so the tests compare the count before and after an action rather than rely on its
// absolute value. Groups nested deeper are not counted.
int hops(IslandDiorama *island)
{
    return int(island->findChildren<QSequentialAnimationGroup *>(QString(), Qt::FindDirectChildrenOnly).size());
}

class IslandReactions : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget_stored_state();
        server.script("GET /api/child/dashboard", {200, CHILD});
        // The failing answer carries its own text, which the child's screen is expected to show.
        server.script("POST /api/tasks/5/submit", {500, R"({"detail":"Сломалось"})"});
        server.script("POST /api/login", {200, R"({"token":"p"})"});
        server.script("GET /api/parent/dashboard", {200, PARENT});
        // An empty body gives the client no text to show, so it has to supply its own message.
        server.script("POST /api/tasks/7/approve", {503, ""});
        server.script("POST /api/tasks/7/request-changes", {200, R"({"id":7,"status":"available"})"});
    }
    ScriptedServer server;
};

TEST_F(IslandReactions, ChildHopsAtTheTapEvenWhenTheRequestFails)
{
    // Stored before the client starts, so the child lands on the dashboard without pairing.
    write_session("t", server.url());
    ProbeChild child(ScreenHost::World::Island);
    child.start();
    ASSERT_TRUE(child.diorama);
    ASSERT_TRUE(settle(child));
    EXPECT_EQ(child.diorama->focus(), "child");
    const int before = hops(child.diorama);
    card_with(child.content, "Полить цветы")->click();
    // Checked before the loop runs to the answer, so the hop can only come from the tap; the
    // scripted 500 is met afterwards.
    EXPECT_EQ(hops(child.diorama), before + 1);
    ASSERT_TRUE(settle(child));
    EXPECT_EQ(label_texts(child.content).value(0), "Сломалось");
}

TEST_F(IslandReactions, ParentApprovalFliesTheBanknoteAndReturnDoesNot)
{
    ProbeApp app(ScreenHost::World::Island);
    app.server_url = server.url();
    app.start();
    ASSERT_TRUE(app.diorama);
    EXPECT_EQ(app.diorama->focus(), "start");
    button_with(app.content, "Я родитель")->click();
    // The sign-in form keeps the framing of the start screen; it changes only once the dashboard
    // is open.
    EXPECT_EQ(app.diorama->focus(), "start");
    app.password_field->setText("0123456789");
    button_with(app.content, "Войти")->click();
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(app.diorama->focus(), "parent");
    app._switch_tab(1);

    const int before = hops(app.diorama);
    button_with(app.content, "Вернуть")->click(); // asks for a reason
    // Looked up again rather than kept from the first click, which changes what the screen shows.
    // This second click sends the request, here with no reason typed.
    button_with(app.content, "Вернуть")->click();
    ASSERT_TRUE(settle(app));
    // Compared after the successful answer, so neither the tap nor the reply may have started a
    // hop.
    EXPECT_EQ(hops(app.diorama), before);
    EXPECT_FALSE(app.diorama->bill()->visible());

    button_with(app.content, "Подтвердить")->click();
    EXPECT_TRUE(app.diorama->bill()->visible());
    // The earlier baseline still holds, because returning the task left the count unchanged.
    EXPECT_EQ(hops(app.diorama), before + 1);
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(label_texts(app.content).value(0), "Сервер не ответил");
}

} // namespace
