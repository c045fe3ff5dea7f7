// The parent dashboard against a scripted loopback service: the frame and
// its tab bar, and every action of the four tabs with the exact body it
// sends, the rejected forms that send nothing, failures and 401.
#include "platform/clock.h"
#include "support/client_fixture.h"

#include <QDateTime>
#include <QJsonArray>
#include <QLabel>
#include <QtTest/QTest>
#include <QScrollArea>
#include <QScrollBar>

using namespace client_test;

namespace {

// The entries are chosen for their odd cases: the cadence "yearly" is none the tab knows, task 33
// has no child_name, task 32 is already approved and redemption 42 already delivered. Many tests
// below count on these ids and on the order of the children, where index 1 is id 2, so a changed
// entry moves their expectations.
const char *BUSY_PARENT = R"({
  "parents": [{"name": "Мама"}, {"name": "Папа"}],
  "children": [{"id": 1, "name": "Ира"}, {"id": 2, "name": "Тёма"}],
  "rules": [
    {"title": "Полить цветы", "points": 5, "cadence": "weekly", "creator_name": "Мама"},
    {"title": "Генеральная уборка", "points": 30, "cadence": "yearly", "creator_name": "Папа"}
  ],
  "tasks": [
    {"id": 31, "title": "Собрать рюкзак", "points": 2, "status": "submitted", "child_name": "Ира"},
    {"id": 32, "title": "Вынести мусор", "points": 4, "status": "approved", "child_name": "Тёма"},
    {"id": 33, "title": "Почитать", "points": 6, "status": "submitted"}
  ],
  "redemptions": [
    {"id": 41, "title": "Кино", "status": "requested"},
    {"id": 42, "title": "Пицца", "status": "delivered"}
  ]})";

// Children, rules, tasks and redemptions are left out altogether, not sent as empty lists, so the
// tests that use this also cover a reply with those keys missing.
const char *EMPTY_FAMILY = R"({"parents": [{"name": "Мама"}]})";

// Each test signs in through the real login form and then acts on the widgets, comparing what the
// server recorded with what the card shows. A test that changes the clock or the language puts it
// back itself, since there is no TearDown.
class ParentTest : public ::testing::Test {
protected:
    // The replies set here are the defaults, and a test may script the same path again to replace
    // one. The token "p" given at login is the one expected later as "Bearer p".
    void SetUp() override
    {
        forget_stored_state();
        server.script("POST /api/login", {200, R"({"token":"p"})"});
        server.script("GET /api/parent/dashboard", {200, BUSY_PARENT});
        server.script("POST /api/children/2/invite", {200, R"({"key":"482913"})"});
        server.script("POST /api/parent-invites", {200, R"({"key":"PK-77"})"});
    }
    // The dashboard has to be scripted before the login, because signing in loads it at once. That
    // login and that load are the two requests which actions() leaves out.
    void sign_in(const char *dashboard = BUSY_PARENT)
    {
        server.script("GET /api/parent/dashboard", {200, dashboard});
        app.server_url = server.url();
        app.resize(540, 960);
        app.start();
        ASSERT_NO_FATAL_FAILURE(sign_in_parent(app));
    }
    // The search covers the card's content only, so the tab buttons in the header are out of its
    // reach. The button is looked up on each call, because an action rebuilds the tab and an older
    // pointer may no longer be valid. It returns void because the ASSERT macros need that.
    void press(const QString &caption)
    {
        KitButton *button = button_with(app.content, caption);
        ASSERT_TRUE(button) << caption.toStdString();
        button->click();
        ASSERT_TRUE(settle(app));
    }
    // The message is the first label of the card, above everything the tab shows. With no label at
    // all, value(0) gives an empty string instead of reading past the list.
    QString status() { return label_texts(app.content).value(0); }
    // Requests sent after the sign-in's two.
    std::vector<RecordedRequest> actions()
    {
        auto all = server.requests();
        // The bound keeps the iterator in range when a login stopped early: with one recorded
        // request it skips one and the result is empty. After a full sign-in and one action with
        // its reload there are four requests, so actions()[0] is the third of them and
        // actions()[1] the fourth.
        return {all.begin() + std::min<size_t>(2, all.size()), all.end()};
    }
    // The marks are read from the buttons, not from parent_tab, so a test can tell whether the bar
    // agrees with the state behind it.
    QList<bool> tab_marks()
    {
        QList<bool> marks;
        for (KitButton *tab : live_of<KitButton>(app.card_header))
            marks.append(tab->isChecked());
        return marks;
    }

    // Members are destroyed in reverse order, so the app goes first, while the server it may still
    // be talking to exists. Keep the server declared above it.
    ScriptedServer server;
    ProbeApp app;
};

TEST_F(ParentTest, FrameHoldsTheTabBarInTheHeaderAndSwitchesWithoutRequests)
{
    sign_in();
    EXPECT_EQ(status(), "Семья подключена");
    EXPECT_EQ(button_captions(app.card_header), (QStringList{"Дети", "Дела", "Награды", "Школа"}));
    EXPECT_EQ(tab_marks(), (QList<bool>{true, false, false, false}));
    // The top bar carries the balances on a child's screen; a parent has none there.
    EXPECT_TRUE(label_texts(app.top_bar).isEmpty());
    // The order starts away from tab 0, which is open after the sign-in, and never names the open
    // tab, so each click is a real change. It ends on 0, which also covers the way back.
    for (int tab : {2, 1, 3, 0}) {
        live_of<KitButton>(app.card_header)[tab]->click();
        EXPECT_EQ(app.parent_tab, tab);
        QList<bool> expected{false, false, false, false};
        expected[tab] = true;
        EXPECT_EQ(tab_marks(), expected);
    }
    // All four tabs are drawn from the one dashboard already loaded, so moving between them costs
    // no request.
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(app.requests_in_flight(), 0);
}

TEST_F(ParentTest, FamilyTabListsParentsAndChildren)
{
    sign_in();
    const QStringList texts = label_texts(app.content);
    EXPECT_TRUE(texts.contains("Мама, Папа"));
    EXPECT_LT(texts.indexOf("Дети и ключи"), texts.indexOf("Ира"));
    EXPECT_LT(texts.indexOf("Ира"), texts.indexOf("Тёма"));
    // The three buttons "История звёзд", "Ключ" and "Отключить" repeat for each child, so a
    // caption alone does not name a child. Tests pick one by its index in buttons_with, 0 for the
    // first child and 1 for the second.
    EXPECT_EQ(button_captions(app.content),
              (QStringList{"Обновить данные", "Ключ для второго родителя", "История звёзд", "Ключ", "Отключить",
                           "История звёзд", "Ключ", "Отключить", "Добавить ребёнка", "Уведомления: включены",
                           "Выйти из семьи"}));
    // Without an update service there is no early-access block.
    EXPECT_FALSE(texts.join(" ").contains("Ранний доступ"));
}

TEST_F(ParentTest, ChildKeyStaysInTheStatusThroughTabsAndReloads)
{
    sign_in();
    buttons_with(app.content, "Ключ")[1]->click(); // of the second child
    ASSERT_TRUE(settle(app));
    // Making a key sends only the invite and no reload after it, unlike the actions that change
    // the dashboard.
    ASSERT_EQ(actions().size(), 1u);
    EXPECT_EQ(actions()[0].path, "/api/children/2/invite");
    EXPECT_EQ(actions()[0].body, "{}");
    EXPECT_EQ(actions()[0].header("Authorization"), "Bearer p");
    EXPECT_EQ(app.status_text, "Ключ на 10 минут: 482913");
    EXPECT_EQ(status(), "Ключ на 10 минут: 482913");
    // Neither a tab change nor a plain reload has a message of its own, so both must leave the
    // earlier one standing. A reload that reset the status would take the key away before the
    // parent had read it out.
    app._switch_tab(1);
    press("Обновить данные");
    EXPECT_EQ(actions().size(), 2u);
    EXPECT_EQ(actions()[1].path, "/api/parent/dashboard");
    EXPECT_EQ(status(), "Ключ на 10 минут: 482913");
}

// A child's key used to live only in the status line, gone with the next
// message. It stands on the child's row, selectable, with its time left, as
// long as it can be used.
TEST_F(ParentTest, ChildKeyStandsOnItsRowWithACountdownUntilUsedOrExpired)
{
    // With the clock under the test's control the countdown moves only through later(), so the
    // exact texts below do not depend on how long the test runs.
    platform::Clock::set_manual();
    // The reply's expires_at is 1 while the row is expected to start at 10:00, so the countdown
    // must come from expires_in, 600 seconds counted on the device. A device whose clock disagrees
    // with the service's then still shows the right time left.
    server.script("POST /api/children/2/invite", {200, R"({"key":"ABCDEFGHJK","expires_at":1,"expires_in":600})"});
    sign_in();
    // The tab's other texts are not found as QLabel, as the empty result before the first key
    // shows, so this list holds the key lines and nothing else.
    const auto key_lines = [&] {
        QStringList out;
        for (QLabel *line : live_of<QLabel>(app.content))
            out.append(line->text());
        return out;
    };
    // The clock moves on one frame, the countdown is read on the next.
    const auto later = [](double seconds) {
        platform::FrameClock::instance().step(seconds);
        platform::FrameClock::instance().step(0);
    };
    EXPECT_TRUE(key_lines().isEmpty());

    buttons_with(app.content, "Ключ")[1]->click(); // of the second child
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(key_lines(), (QStringList{"ABCDEFGHJK · ещё 10:00"}));
    QLabel *line = live_of<QLabel>(app.content).value(0);
    ASSERT_TRUE(line);
    EXPECT_TRUE(line->textInteractionFlags() & Qt::TextSelectableByMouse);
    // The place in the widget list stands for the place on the card: after the second child's
    // "Отключить" and before the field for a new child, which means on the second child's row.
    const QList<QWidget *> widgets = live_widgets(app.content);
    EXPECT_GT(widgets.indexOf(line), widgets.indexOf(buttons_with(app.content, "Отключить")[1]));
    EXPECT_LT(widgets.indexOf(line), widgets.indexOf(app.child_field));

    // 600 less 19 is 581 seconds, shown as 9:41.
    later(19);
    EXPECT_EQ(key_lines(), (QStringList{"ABCDEFGHJK · ещё 9:41"}));
    // The second parent's key puts a new message in the status, and the tab changes rebuild the
    // card twice. The child's key has to outlive both, so it cannot be taken from the status text.
    // The clock stands still meanwhile, hence the same 9:41.
    press("Ключ для второго родителя");
    app._switch_tab(2);
    app._switch_tab(0);
    EXPECT_EQ(key_lines(), (QStringList{"ABCDEFGHJK · ещё 9:41"}));
    // Setting the language does not redraw by itself here; _refresh() builds the row again from
    // the remembered key and the time left, so only the words around them change.
    AppI18n::set_language("en");
    app._refresh();
    EXPECT_EQ(key_lines(), (QStringList{"ABCDEFGHJK · 9:41 left"}));
    AppI18n::set_language("de");
    app._refresh();
    EXPECT_EQ(key_lines(), (QStringList{"ABCDEFGHJK · noch 9:41"}));
    AppI18n::set_language("ru");
    app._refresh();

    // 581 less 580 leaves one second, the last moment the key is shown. One more second brings it
    // to zero, and the line must go at zero, not one second later.
    later(580);
    EXPECT_EQ(key_lines(), (QStringList{"ABCDEFGHJK · ещё 0:01"}));
    later(1);
    EXPECT_TRUE(key_lines().isEmpty());

    // Used: the next load shows the child with one more device.
    buttons_with(app.content, "Ключ")[1]->click();
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(key_lines().size(), 1);
    // The second child has no "devices" in this dashboard, before or after the reload, so nothing
    // says the key was used and it stays. The next reply gives 1 device, one more than before, and
    // the line goes although its 600 seconds have not run out.
    press("Обновить данные");
    EXPECT_EQ(key_lines().size(), 1);
    server.script("GET /api/parent/dashboard",
                  {200, R"({"children": [{"id": 1, "name": "Ира"}, {"id": 2, "name": "Тёма", "devices": 1}]})"});
    press("Обновить данные");
    EXPECT_TRUE(key_lines().isEmpty());
    // The clock is shared by the whole process, so a manual one left behind would stand still for
    // the tests that follow.
    platform::Clock::set_real();
}

// A rebuild that brings a new message or another tab starts at the top of the
// card, where the message stands; the same view again keeps the place.
TEST_F(ParentTest, NewMessageOrTabStartsAtTheTopAndAReloadKeepsThePlace)
{
    // The window is shown because scroll ranges and keyboard focus depend on a real layout, which
    // a hidden window does not get.
    app.show();
    sign_in();
    QScrollBar *bar = app.card_scroll->verticalScrollBar();
    // Several frames are run because a rebuild may settle over more than one of them. Widgets
    // given to deleteLater() are removed by an explicit sendPostedEvents, since processEvents()
    // called outside an event loop leaves them; until then the old card could still count in the
    // layout.
    const auto lay_out = [] {
        for (int frame = 0; frame < 4; ++frame) {
            platform::FrameClock::instance().step();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    };
    // The layout runs first so that maximum() belongs to the current content and not to the card
    // before it.
    const auto scroll_down = [&] {
        lay_out();
        bar->setValue(bar->maximum());
        return bar->value();
    };
    // If the card fitted the window, the bar would stay at 0 and the later checks for 0 would
    // prove nothing.
    ASSERT_GT(scroll_down(), 0);

    const int place = bar->value();
    press("Обновить данные");
    lay_out();
    EXPECT_EQ(bar->value(), place) << "same message, same tab";

    scroll_down();
    // Also with the keyboard in a field further down the old screen.
    app.activateWindow();
    app.child_field->setFocus();
    press("Ключ для второго родителя");
    lay_out();
    EXPECT_EQ(bar->value(), 0) << "new message";

    scroll_down();
    app._switch_tab(1);
    lay_out();
    EXPECT_EQ(bar->value(), 0) << "another tab";
}

// The status is kept in Russian, the source language, and translated only when drawn. That is why
// status_text is unchanged after the switch while the label shows the translation, with the key
// itself passed through untouched.
TEST_F(ParentTest, KeyMessagesFollowALanguageSwitch)
{
    sign_in();
    press("Ключ для второго родителя");
    EXPECT_EQ(app.status_text, "Ключ для родителя на 10 минут: PK-77");
    app._cycle_language();
    EXPECT_EQ(app.status_text, "Ключ для родителя на 10 минут: PK-77");
    EXPECT_EQ(status(), AppI18n::t("Ключ для родителя на 10 минут: PK-77"));
    EXPECT_TRUE(status().endsWith("PK-77"));
    AppI18n::set_language("ru");
}

TEST_F(ParentTest, RevokeAndAddChildReloadWithTheirMessages)
{
    sign_in();
    // The first click only opens the question, and the press after it confirms. While the question
    // stands its "Отключить" is the only one on the card, so press() can find it by caption.
    buttons_with(app.content, "Отключить")[0]->click(); // of the first child
    press("Отключить");
    EXPECT_EQ(actions()[0].path, "/api/children/1/revoke");
    EXPECT_EQ(actions()[0].body, "{}");
    EXPECT_EQ(actions()[1].path, "/api/parent/dashboard");
    EXPECT_EQ(status(), "Устройство отключено");

    // The name goes out exactly as typed, spaces included, and even an empty one is sent: this
    // form checks nothing itself.
    for (const QString &name : {QString("  Лёва "), QString()}) {
        app.child_field->setText(name);
        press("Добавить ребёнка");
        // Each successful add is a POST followed by a reload, so the POST is always the last but
        // one. After the revoke's two requests the first name makes four, and index 2 is its POST;
        // the second makes six, and index 4 is its POST.
        EXPECT_EQ(json_of(actions()[actions().size() - 2].body), (QJsonObject{{"name", name}}));
        EXPECT_EQ(status(), "Профиль ребёнка создан");
    }
}

TEST_F(ParentTest, EmptyFamilyShowsTheFieldRightAfterTheHeader)
{
    sign_in(EMPTY_FAMILY);
    const QStringList texts = label_texts(app.content);
    // No placeholder text stands in for the missing children, so the section's title is the last
    // label and the field follows it directly.
    EXPECT_EQ(texts.indexOf("Дети и ключи"), texts.size() - 1);
    QList<QWidget *> widgets = live_widgets(app.content);
    const qsizetype header = widgets.indexOf(live_of<KitLabel>(app.content).last());
    EXPECT_EQ(widgets.indexOf(app.child_field), header + 1);
}

TEST_F(ParentTest, TaskListSendsOneRequestPerPointsWithTheChosenChildAndCadence)
{
    sign_in();
    app._switch_tab(1);
    // Index 1 picks the second child, id 2, and in the line below the second cadence, "weekly".
    // The bodies must carry these values, not the indexes.
    app.child_choice->setCurrentIndex(1);
    app.cadence_choice->setCurrentIndex(1);
    // Lines are trimmed and blank ones dropped. "Убрать стол | 15" carries its own points, the
    // other two take the 7 from the field, so the groups are 7 with two titles and 15 with one.
    // The 7 goes first because its first line does, although "Вынести мусор" comes after the 15.
    app.task_list_field->setPlainText("  Полить цветы  \n\n   \nУбрать стол | 15\nВынести мусор\n");
    app.points_field->setValue(7);
    press("Назначить список");
    // One request per number of points, in the order they first appear.
    ASSERT_EQ(actions().size(), 3u);
    EXPECT_EQ(actions()[0].path, "/api/task-lists");
    EXPECT_EQ(json_of(actions()[0].body),
              (QJsonObject{{"child_id", 2}, {"titles", QJsonArray{"Полить цветы", "Вынести мусор"}},
                           {"cadence", "weekly"}, {"points", 7}}));
    EXPECT_EQ(actions()[1].path, "/api/task-lists");
    EXPECT_EQ(json_of(actions()[1].body),
              (QJsonObject{{"child_id", 2}, {"titles", QJsonArray{"Убрать стол"}}, {"cadence", "weekly"},
                           {"points", 15}}));
    // One reload follows both lists, not one after each, and the message waits until then.
    EXPECT_EQ(actions()[2].path, "/api/parent/dashboard");
    EXPECT_EQ(status(), "Список дел назначен");
    EXPECT_EQ(app.parent_tab, 1);
}

TEST_F(ParentTest, RejectedFormsSendNothing)
{
    sign_in(EMPTY_FAMILY);
    app._switch_tab(1);
    // The list is filled in, so the missing child is the only reason left for the refusal.
    app.task_list_field->setPlainText("Полить цветы");
    press("Назначить список");
    EXPECT_EQ(status(), "Сначала добавьте ребёнка");
    app._switch_tab(3);
    press("Начислить школьные звёзды");
    EXPECT_EQ(status(), "Сначала добавьте ребёнка");
    EXPECT_TRUE(actions().empty());

    // Now there are children, so the next refusal can come only from the list. The reload bypasses
    // the button and is the single request counted at the end.
    server.script("GET /api/parent/dashboard", {200, BUSY_PARENT});
    app._load_parent();
    ASSERT_TRUE(settle(app));
    app._switch_tab(1);
    // Spaces and a tab count as nothing once the lines are trimmed, so three lines still make an
    // empty list.
    app.task_list_field->setPlainText(" \n\t\n");
    press("Назначить список");
    EXPECT_EQ(status(), "Добавьте хотя бы одно дело");
    EXPECT_EQ(actions().size(), 1u); // the reload only
}

TEST_F(ParentTest, TasksTabShowsRulesAndOnlySubmittedTasks)
{
    sign_in();
    app._switch_tab(1);
    const QStringList texts = label_texts(app.content);
    EXPECT_TRUE(texts.contains("Назначенные дела"));
    EXPECT_TRUE(texts.contains("каждую неделю · назначил(а): Мама"));
    // The rule's cadence is "yearly", which the tab does not know, and such a cadence is worded as
    // a one-time task.
    EXPECT_TRUE(texts.contains("разово · назначил(а): Папа"));
    EXPECT_TRUE(texts.contains("+30"));
    EXPECT_TRUE(texts.contains("Собрать рюкзак"));
    EXPECT_TRUE(texts.contains("+2 · Ира"));
    // Task 33 names no child; the separator stays and the name after it is empty, and the task is
    // still listed so that it can be decided.
    EXPECT_TRUE(texts.contains("+6 · "));
    EXPECT_FALSE(texts.contains("Вынести мусор"));
    EXPECT_FALSE(texts.contains("Пока ничего не ждёт проверки."));
    // QStringList::count compares whole strings, so this counts one label for each submitted task,
    // 31 and 33, and would not take in the longer placeholder sentence.
    EXPECT_EQ(texts.count("ждёт проверки"), 2);
    EXPECT_EQ(app.child_choice->count(), 2);
    EXPECT_EQ(app.child_choice->itemText(1), "Тёма");
    EXPECT_EQ(app.cadence_choice->count(), 4);
    // The points field starts at 10 when nothing has been typed.
    EXPECT_EQ(app.points_field->value(), 10);
}

// Without rules their section vanishes together with its title, while the section for checking
// keeps its title and says that nothing is waiting.
TEST_F(ParentTest, TasksTabWithoutRulesOrSubmissions)
{
    sign_in(EMPTY_FAMILY);
    app._switch_tab(1);
    const QStringList texts = label_texts(app.content);
    EXPECT_FALSE(texts.contains("Назначенные дела"));
    EXPECT_TRUE(texts.contains("На проверке"));
    EXPECT_TRUE(texts.contains("Пока ничего не ждёт проверки."));
    EXPECT_EQ(live_of<ColorRect>(app.content).size(), 1);
}

TEST_F(ParentTest, ApproveAndReturnUseTheirPaths)
{
    sign_in();
    app._switch_tab(1);
    // Two buttons come before the tasks, so 2 and 3 belong to task 31, and 4 and 5 to task 33. The
    // scripted dashboard never changes, so task 31 is still listed after its approval and the
    // indexes hold for the next click.
    live_of<KitButton>(app.content)[2]->click(); // "Подтвердить" of task 31
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(actions()[0].path, "/api/tasks/31/approve");
    EXPECT_EQ(actions()[0].body, "{}");
    EXPECT_EQ(status(), "Дело подтверждено");
    EXPECT_EQ(button_captions(app.content).mid(2), (QStringList{"Подтвердить", "Вернуть", "Подтвердить", "Вернуть"}));
    live_of<KitButton>(app.content)[5]->click(); // "Вернуть" of task 33: asks for a reason first
    ASSERT_TRUE(settle(app));
    // The two are the approval and its reload; opening the reason form has sent nothing.
    EXPECT_EQ(actions().size(), 2u);
    ASSERT_TRUE(app.reason_field);
    // The form takes the place of task 33's own two buttons, which moves its "Вернуть" to index 4,
    // while those of task 31 stay at 2 and 3.
    EXPECT_EQ(button_captions(app.content).mid(2), (QStringList{"Подтвердить", "Вернуть", "Вернуть", "Отмена"}));
    live_of<KitButton>(app.content)[4]->click(); // the form's "Вернуть", the reason left empty
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(actions()[2].path, "/api/tasks/33/request-changes");
    // An empty reason is left out of the body altogether, not sent as an empty string.
    EXPECT_EQ(actions()[2].body, "{}");
    EXPECT_EQ(status(), "Дело возвращено");
}

TEST_F(ParentTest, RewardIsSentAsTypedWithCostAndDomain)
{
    sign_in();
    app._switch_tab(2);
    EXPECT_EQ(app.cost_field->value(), 35);
    // The spaces around the title are there to show that the form does not trim it.
    app.reward_field->setText(" Поход в кино ");
    app.cost_field->setValue(120);
    app.reward_domain_choice->setCurrentIndex(1);
    press("Добавить награду");
    EXPECT_EQ(json_of(actions()[0].body), (QJsonObject{{"title", " Поход в кино "}, {"cost", 120}, {"domain", "school"}}));
    EXPECT_EQ(status(), "Награда добавлена");
    // The first add succeeded, so the form is back at its defaults, and pressing again sends
    // those: no title, 35 and "chores". An empty title is not refused here.
    press("Добавить награду");
    EXPECT_EQ(json_of(actions()[2].body), (QJsonObject{{"title", ""}, {"cost", 35}, {"domain", "chores"}}));

    const QStringList texts = label_texts(app.content);
    EXPECT_TRUE(texts.contains("Кино"));
    EXPECT_FALSE(texts.contains("Пицца"));
    press("Выдать");
    // Two adds, each with a reload, take indexes 0 to 3, so the delivery is at 4. Only redemption
    // 41 offers the button, since 42 is already delivered and not listed.
    EXPECT_EQ(actions()[4].path, "/api/redemptions/41/deliver");
    EXPECT_EQ(status(), "Награда выдана");
}

TEST_F(ParentTest, SchoolAwardSendsTheDescriptionAsTyped)
{
    sign_in();
    app._switch_tab(3);
    app.school_child_choice->setCurrentIndex(1);
    app.school_description_field->setText(" проект ");
    // 7 is far below the amount that asks for confirmation, so one press is enough to send it.
    app.school_points_field->setValue(7);
    press("Начислить школьные звёзды");
    EXPECT_EQ(json_of(actions()[0].body), (QJsonObject{{"child_id", 2}, {"description", " проект "}, {"points", 7}}));
    EXPECT_EQ(status(), "Школьные звёзды начислены");
}

// Disconnecting a child cannot be undone: the card asks, naming the child,
// and "Отмена" brings the tab back without a request.
TEST_F(ParentTest, DisconnectingAChildAsksFirst)
{
    sign_in();
    buttons_with(app.content, "Отключить")[1]->click(); // of the second child
    // The question is put up within the click itself, with no request, so there is nothing to wait
    // for.
    EXPECT_TRUE(app.asking());
    EXPECT_EQ(label_texts(app.content).value(0), "Отключить устройство ребёнка: Тёма?");
    // The question replaces the tab's content, and with it the buttons of the other children, so
    // the confirmation cannot hit a wrong row.
    EXPECT_EQ(button_captions(app.content), (QStringList{"Отключить", "Отмена"}));
    press("Отмена");
    EXPECT_TRUE(actions().empty());
    EXPECT_TRUE(label_texts(app.content).contains("Тёма"));
    EXPECT_EQ(button_captions(app.card_header).size(), 4);

    buttons_with(app.content, "Отключить")[1]->click();
    press("Отключить");
    ASSERT_EQ(actions().size(), 2u);
    EXPECT_EQ(actions()[0].path, "/api/children/2/revoke");
    EXPECT_EQ(status(), "Устройство отключено");
}

// Up to 100 school stars go at once; more are asked about, and the form
// comes back as typed whichever way the answer goes.
TEST_F(ParentTest, BigSchoolAwardAsksFirst)
{
    sign_in();
    app._switch_tab(3);
    app.school_child_choice->setCurrentIndex(1);
    app.school_description_field->setText("Олимпиада");
    // Exactly 100 still goes without a question; the limit is passed only above it.
    app.school_points_field->setValue(100);
    press("Начислить школьные звёзды");
    EXPECT_FALSE(app.asking());
    ASSERT_EQ(actions().size(), 2u);
    EXPECT_EQ(json_of(actions()[0].body)["points"].toInt(), 100);

    app.school_child_choice->setCurrentIndex(1);
    app.school_description_field->setText("Олимпиада");
    app.school_points_field->setValue(500);
    press("Начислить школьные звёзды");
    EXPECT_TRUE(app.asking());
    EXPECT_EQ(label_texts(app.content).mid(0, 2),
              (QStringList{"Начислить школьные звёзды: 500?",
                           "Это больше 100 звёзд за один раз — проверьте число. Получатель: Тёма."}));
    press("Отмена");
    EXPECT_EQ(actions().size(), 2u);
    EXPECT_EQ(app.school_child_choice->currentIndex(), 1);
    EXPECT_EQ(app.school_description_field->text(), "Олимпиада");
    EXPECT_EQ(app.school_points_field->value(), 500);

    // Nothing is typed again: the fields restored after "Отмена" are what this press reads, and
    // the request below must carry them. It brings the count from two to four, the award and its
    // reload.
    press("Начислить школьные звёзды");
    press("Начислить");
    ASSERT_EQ(actions().size(), 4u);
    EXPECT_EQ(json_of(actions()[2].body),
              (QJsonObject{{"child_id", 2}, {"description", "Олимпиада"}, {"points", 500}}));
    EXPECT_EQ(status(), "Школьные звёзды начислены");
}

// A number typed past a field's range used to lose its last digit (or fall
// back to the old value) without a word; the field now says its limit.
TEST_F(ParentTest, NumberTypedPastTheRangeSaysItsLimit)
{
    app.show();
    sign_in();
    // The limit is a label in error ink next to the field, under the same parent. Hidden labels
    // are skipped, because one that is present but not shown tells the user nothing.
    const auto limit_lines = [&](QWidget *field) {
        QStringList shown;
        for (KitLabel *label : live_of<KitLabel>(field->parentWidget())) {
            if (!label->isHidden() && label->color() == UIKit::ERROR_INK)
                shown.append(label->text());
        }
        return shown;
    };
    for (int tab : {1, 2, 3}) {
        app._switch_tab(tab);
        KitNumberField *field = tab == 1 ? app.points_field : tab == 2 ? app.cost_field : app.school_points_field;
        ASSERT_TRUE(field);
        // The window is made active and the field focused before typing, so that the keys arrive
        // as they would from a user.
        app.activateWindow();
        field->setFocus();
        EXPECT_TRUE(limit_lines(field).isEmpty());
        // Selecting everything makes the typed digits replace the old number instead of joining
        // it.
        field->selectAll();
        QTest::keyClicks(field, "20000");
        EXPECT_EQ(limit_lines(field), (QStringList{"Не больше 10000"})) << tab;
        field->selectAll();
        QTest::keyClicks(field, "42");
        EXPECT_TRUE(limit_lines(field).isEmpty()) << tab;
        EXPECT_EQ(field->value(), 42);
        field->selectAll();
        // Zero lies below the lowest value of 1. The text has to stay in the field long enough for
        // the message to appear, so the field may not silently put the old number back.
        QTest::keyClicks(field, "0");
        EXPECT_EQ(limit_lines(field), (QStringList{"Не меньше 1"})) << tab;
    }
    AppI18n::set_language("de");
    // Tab 3 is already open after the loop; switching to it again builds it anew, now in German,
    // and so the field is read from the app again afterwards.
    app._switch_tab(3);
    app.activateWindow();
    app.school_points_field->setFocus();
    app.school_points_field->selectAll();
    QTest::keyClicks(app.school_points_field, "123456");
    EXPECT_EQ(limit_lines(app.school_points_field), (QStringList{"Höchstens 10000"}));
    AppI18n::set_language("ru");
}

TEST_F(ParentTest, FailedActionRebuildsTheTabWithEverythingTyped)
{
    sign_in();
    app._switch_tab(1);
    // The service's own detail text is what the parent sees, in error ink, and the form is rebuilt
    // around it.
    server.script("POST /api/task-lists", {422, R"({"detail":"Список дел: от 1 до 50 названий"})"});
    app.task_list_field->setPlainText("Полить цветы");
    app.points_field->setValue(99);
    app.child_choice->setCurrentIndex(1);
    press("Назначить список");
    EXPECT_EQ(status(), "Список дел: от 1 до 50 названий");
    EXPECT_EQ(live_of<KitLabel>(app.content).value(0)->color(), UIKit::ERROR_INK);
    EXPECT_EQ(app.task_list_field->toPlainText(), "Полить цветы");
    EXPECT_EQ(app.points_field->value(), 99);
    EXPECT_EQ(app.child_choice->currentIndex(), 1);
    // A failed action is not followed by a reload, so the refused POST is the only request.
    EXPECT_EQ(actions().size(), 1u);

    app._switch_tab(2);
    server.script("POST /api/rewards", {422, R"({"detail":"Название: не длиннее 80 символов"})"});
    // 90 letters are more than the 80 named in the scripted refusal. The field must take and give
    // back all of them, because a cut title would lose what was typed.
    const QString long_name(90, QChar(u'я'));
    app.reward_field->setText(long_name);
    app.cost_field->setValue(70);
    app.reward_domain_choice->setCurrentIndex(1);
    press("Добавить награду");
    EXPECT_EQ(status(), "Название: не длиннее 80 символов");
    EXPECT_EQ(app.reward_field->text(), long_name);
    EXPECT_EQ(app.cost_field->value(), 70);
    EXPECT_EQ(app.reward_domain_choice->currentIndex(), 1);

    // The form's own check keeps the text too.
    app._switch_tab(1);
    app.task_list_field->setPlainText(" \n ");
    app.points_field->setValue(12);
    press("Назначить список");
    EXPECT_EQ(status(), "Добавьте хотя бы одно дело");
    EXPECT_EQ(app.points_field->value(), 12);
}

// For the process's lifetime the parent dashboard keeps what it last
// received: a reload that cannot reach the service leaves it in place,
// marked with its time, with the service's actions off until a load works.
TEST_F(ParentTest, FailedReloadKeepsTheDashboardMarkedAndItsActionsOff)
{
    const qint64 received = 1'767'120'120;
    platform::Clock::set_manual(received);
    sign_in();
    // Ten minutes pass between the load and the failed reload, so a marker that showed the present
    // time instead of the time of the data would differ.
    platform::Clock::set_unix_seconds(received + 600);
    server.script("GET /api/parent/dashboard", {503, "down", "text/plain"});
    press("Обновить данные");
    // The body "down" is not JSON, so there is no detail to show and the general message for a
    // silent service is used.
    EXPECT_EQ(status(), "Сервер не ответил");
    // The expected time is worked out in the local time zone, as the marker is, so the test does
    // not depend on where it runs.
    EXPECT_EQ(label_texts(app.content).value(1),
              "Нет связи — данные от " + QDateTime::fromSecsSinceEpoch(received).toString("HH:mm"));
    EXPECT_TRUE(label_texts(app.content).contains("Тёма"));
    // The notification switch is the device's own: it needs no service.
    const QStringList always{"Обновить данные", "Уведомления: включены", "Выйти из семьи"};
    // All tabs are checked because each has service actions of its own. A button must be enabled
    // exactly when it is in the list above; a new one that works without the service has to be
    // added there.
    for (int tab : {0, 1, 2, 3}) {
        app._switch_tab(tab);
        for (KitButton *button : live_of<KitButton>(app.content))
            EXPECT_EQ(button->isEnabled(), always.contains(button->text())) << tab << button->text().toStdString();
    }
    app._switch_tab(1);
    EXPECT_TRUE(label_texts(app.content).contains("Собрать рюкзак"));

    // One good load is enough to take the marker away and turn every action on again; there is
    // nothing else to reset.
    server.script("GET /api/parent/dashboard", {200, BUSY_PARENT});
    press("Обновить данные");
    EXPECT_FALSE(label_texts(app.content).join("\n").contains("Нет связи"));
    for (KitButton *button : live_of<KitButton>(app.content))
        EXPECT_TRUE(button->isEnabled()) << button->text().toStdString();
    platform::Clock::set_real();
}

TEST_F(ParentTest, SignInWithoutADashboardShowsNoEmptyFamily)
{
    app.server_url = server.url();
    app.start();
    // The failing reply is set before the login and not through sign_in(), which would script a
    // good dashboard. The login itself succeeds; only the load after it fails.
    server.script("GET /api/parent/dashboard", {503, "down", "text/plain"});
    ASSERT_NO_FATAL_FAILURE(sign_in_parent(app));
    const QStringList texts = label_texts(app.content);
    EXPECT_FALSE(texts.contains("Дети и ключи"));
    EXPECT_TRUE(texts.contains("Данные семьи появятся, как только будет связь с сервером."));
    // Without data there is no child or key to act on, so only trying again and leaving are
    // offered. The other tabs follow the same rule: a list that was never received may not be
    // called empty.
    EXPECT_EQ(button_captions(app.content), (QStringList{"Обновить данные", "Выйти из семьи"}));
    app._switch_tab(2);
    EXPECT_FALSE(label_texts(app.content).contains("Запросов на награды нет."));
}

TEST_F(ParentTest, UnauthorizedActionReturnsToSignIn)
{
    sign_in();
    server.script("POST /api/parent-invites", {401, R"({"detail":"Нужно войти заново"})"});
    press("Ключ для второго родителя");
    // A 401 means the token is no longer good for anything, so it is dropped and the sign-in
    // screen carries the service's reason. Other failures, such as the 422 and 503 above, keep the
    // parent signed in.
    EXPECT_EQ(app.parent_token, "");
    EXPECT_EQ(app.screen_kind(), ScreenKind::Login);
    EXPECT_EQ(status(), "Нужно войти заново");
}

TEST_F(ParentTest, LanguageSwitchKeepsTheTasksForm)
{
    sign_in();
    app._switch_tab(1);
    app.child_choice->setCurrentIndex(1);
    app.cadence_choice->setCurrentIndex(2);
    app.task_list_field->setPlainText("Полить цветы\nУбрать стол | 15");
    app.points_field->setValue(25);
    // The switch rebuilds the tab in another language. The choices must be restored by index,
    // since their captions may change, and the texts exactly as typed.
    app._cycle_language();
    EXPECT_EQ(app.child_choice->currentIndex(), 1);
    EXPECT_EQ(app.cadence_choice->currentIndex(), 2);
    EXPECT_EQ(app.task_list_field->toPlainText(), "Полить цветы\nУбрать стол | 15");
    EXPECT_EQ(app.points_field->value(), 25);
    AppI18n::set_language("ru");
}

TEST_F(ParentTest, TabIsKeptAcrossSignOutAndANewSignIn)
{
    sign_in();
    app._switch_tab(2);
    app._logout_parent();
    EXPECT_EQ(app.screen_kind(), ScreenKind::Login);
    EXPECT_EQ(status(), "Вы вышли из кабинета");
    // The sign-in is done by hand here, on the form that the sign-out brought up, because the app
    // is already started and must not be started again.
    app.family_field->setText("Ивановы");
    app.parent_name_field->setText("Мама");
    app.password_field->setText("0123456789");
    press("Войти");
    EXPECT_EQ(app.screen_kind(), ScreenKind::Parent);
    // The open tab belongs to the app and not to the session, so it outlives the token; the bar
    // and the content must both follow it.
    EXPECT_EQ(app.parent_tab, 2);
    EXPECT_EQ(tab_marks(), (QList<bool>{false, false, true, false}));
    EXPECT_TRUE(label_texts(app.content).contains("Новая награда"));
}

} // namespace
