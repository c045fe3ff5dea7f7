// The parent dashboard against a scripted loopback service: the frame and
// its tab bar, and every action of the four tabs with the exact body it
// sends, the rejected forms that send nothing, failures and 401.
#include "support/client_fixture.h"

#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>

using namespace client_test;

namespace {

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

const char *EMPTY_FAMILY = R"({"parents": [{"name": "Мама"}]})";

class ParentTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QFile::remove(session_file());
        server.script("POST /api/login", {200, R"({"token":"p"})"});
        server.script("GET /api/parent/dashboard", {200, BUSY_PARENT});
        server.script("POST /api/children/2/invite", {200, R"({"key":"482913"})"});
        server.script("POST /api/parent-invites", {200, R"({"key":"PK-77"})"});
    }
    void sign_in(const char *dashboard = BUSY_PARENT)
    {
        server.script("GET /api/parent/dashboard", {200, dashboard});
        app.server_url = server.url();
        app.resize(540, 960);
        app.start();
        ASSERT_NO_FATAL_FAILURE(sign_in_parent(app));
    }
    void press(const QString &caption)
    {
        KitButton *button = button_with(app.content, caption);
        ASSERT_TRUE(button) << caption.toStdString();
        button->click();
        ASSERT_TRUE(settle(app));
    }
    QString status() { return label_texts(app.content).value(0); }
    // Requests sent after the sign-in's two.
    std::vector<RecordedRequest> actions()
    {
        auto all = server.requests();
        return {all.begin() + std::min<size_t>(2, all.size()), all.end()};
    }
    QList<bool> tab_marks()
    {
        QList<bool> marks;
        for (KitButton *tab : live_of<KitButton>(app.card_header))
            marks.append(tab->isChecked());
        return marks;
    }

    ScriptedServer server;
    ProbeApp app;
};

TEST_F(ParentTest, FrameHoldsTheTabBarInTheHeaderAndSwitchesWithoutRequests)
{
    sign_in();
    EXPECT_EQ(status(), "Семья подключена");
    EXPECT_EQ(button_captions(app.card_header), (QStringList{"Дети", "Дела", "Награды", "Школа"}));
    EXPECT_EQ(tab_marks(), (QList<bool>{true, false, false, false}));
    EXPECT_TRUE(label_texts(app.top_bar).isEmpty());
    for (int tab : {2, 1, 3, 0}) {
        live_of<KitButton>(app.card_header)[tab]->click();
        EXPECT_EQ(app.parent_tab, tab);
        QList<bool> expected{false, false, false, false};
        expected[tab] = true;
        EXPECT_EQ(tab_marks(), expected);
    }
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
    EXPECT_EQ(button_captions(app.content),
              (QStringList{"Обновить данные", "Ключ для второго родителя", "Ключ", "Отключить", "Ключ", "Отключить",
                           "Добавить ребёнка", "Выйти из семьи"}));
    // Without an update service there is no early-access block.
    EXPECT_FALSE(texts.join(" ").contains("Ранний доступ"));
}

TEST_F(ParentTest, ChildKeyStaysInTheStatusThroughTabsAndReloads)
{
    sign_in();
    live_of<KitButton>(app.content)[4]->click(); // "Ключ" of the second child
    ASSERT_TRUE(settle(app));
    ASSERT_EQ(actions().size(), 1u);
    EXPECT_EQ(actions()[0].path, "/api/children/2/invite");
    EXPECT_EQ(actions()[0].body, "{}");
    EXPECT_EQ(actions()[0].header("Authorization"), "Bearer p");
    EXPECT_EQ(app.status_text, "Ключ на 10 минут: 482913");
    EXPECT_EQ(status(), "Ключ на 10 минут: 482913");
    app._switch_tab(1);
    press("Обновить данные");
    EXPECT_EQ(actions().size(), 2u);
    EXPECT_EQ(actions()[1].path, "/api/parent/dashboard");
    EXPECT_EQ(status(), "Ключ на 10 минут: 482913");
}

// A rebuild that brings a new message or another tab starts at the top of the
// card, where the message stands; the same view again keeps the place.
TEST_F(ParentTest, NewMessageOrTabStartsAtTheTopAndAReloadKeepsThePlace)
{
    app.show();
    sign_in();
    QScrollBar *bar = app.card_scroll->verticalScrollBar();
    const auto lay_out = [] {
        for (int frame = 0; frame < 4; ++frame) {
            platform::FrameClock::instance().step();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    };
    const auto scroll_down = [&] {
        lay_out();
        bar->setValue(bar->maximum());
        return bar->value();
    };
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
    live_of<KitButton>(app.content)[3]->click(); // "Отключить" of the first child
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(actions()[0].path, "/api/children/1/revoke");
    EXPECT_EQ(actions()[0].body, "{}");
    EXPECT_EQ(actions()[1].path, "/api/parent/dashboard");
    EXPECT_EQ(status(), "Устройство отключено");

    for (const QString &name : {QString("  Лёва "), QString()}) {
        app.child_field->setText(name);
        press("Добавить ребёнка");
        EXPECT_EQ(json_of(actions()[actions().size() - 2].body), (QJsonObject{{"name", name}}));
        EXPECT_EQ(status(), "Профиль ребёнка создан");
    }
}

TEST_F(ParentTest, EmptyFamilyShowsTheFieldRightAfterTheHeader)
{
    sign_in(EMPTY_FAMILY);
    const QStringList texts = label_texts(app.content);
    EXPECT_EQ(texts.indexOf("Дети и ключи"), texts.size() - 1);
    QList<QWidget *> widgets = live_widgets(app.content);
    const qsizetype header = widgets.indexOf(live_of<KitLabel>(app.content).last());
    EXPECT_EQ(widgets.indexOf(app.child_field), header + 1);
}

TEST_F(ParentTest, TaskListSendsTrimmedLinesWithTheChosenChildCadenceAndPoints)
{
    sign_in();
    app._switch_tab(1);
    app.child_choice->setCurrentIndex(1);
    app.cadence_choice->setCurrentIndex(1);
    app.task_list_field->setPlainText("  Полить цветы  \n\n   \nУбрать стол | 15\n");
    app.points_field->setValue(15);
    press("Назначить список");
    ASSERT_EQ(actions().size(), 2u);
    EXPECT_EQ(actions()[0].path, "/api/task-lists");
    EXPECT_EQ(json_of(actions()[0].body),
              (QJsonObject{{"child_id", 2}, {"titles", QJsonArray{"Полить цветы", "Убрать стол | 15"}},
                           {"cadence", "weekly"}, {"points", 15}}));
    EXPECT_EQ(status(), "Список дел назначен");
    EXPECT_EQ(app.parent_tab, 1);
}

TEST_F(ParentTest, RejectedFormsSendNothing)
{
    sign_in(EMPTY_FAMILY);
    app._switch_tab(1);
    app.task_list_field->setPlainText("Полить цветы");
    press("Назначить список");
    EXPECT_EQ(status(), "Сначала добавьте ребёнка");
    app._switch_tab(3);
    press("Начислить школьные звёзды");
    EXPECT_EQ(status(), "Сначала добавьте ребёнка");
    EXPECT_TRUE(actions().empty());

    server.script("GET /api/parent/dashboard", {200, BUSY_PARENT});
    app._load_parent();
    ASSERT_TRUE(settle(app));
    app._switch_tab(1);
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
    EXPECT_TRUE(texts.contains("Повторяющиеся дела"));
    EXPECT_TRUE(texts.contains("каждую неделю · назначил(а): Мама"));
    EXPECT_TRUE(texts.contains("разово · назначил(а): Папа"));
    EXPECT_TRUE(texts.contains("+30"));
    EXPECT_TRUE(texts.contains("Собрать рюкзак"));
    EXPECT_TRUE(texts.contains("+2 · Ира"));
    EXPECT_TRUE(texts.contains("+6 · "));
    EXPECT_FALSE(texts.contains("Вынести мусор"));
    EXPECT_FALSE(texts.contains("Пока ничего не ждёт проверки."));
    EXPECT_EQ(texts.count("ждёт проверки"), 2);
    EXPECT_EQ(app.child_choice->count(), 2);
    EXPECT_EQ(app.child_choice->itemText(1), "Тёма");
    EXPECT_EQ(app.cadence_choice->count(), 3);
    EXPECT_EQ(app.points_field->value(), 10);
}

TEST_F(ParentTest, TasksTabWithoutRulesOrSubmissions)
{
    sign_in(EMPTY_FAMILY);
    app._switch_tab(1);
    const QStringList texts = label_texts(app.content);
    EXPECT_FALSE(texts.contains("Повторяющиеся дела"));
    EXPECT_TRUE(texts.contains("На проверке"));
    EXPECT_TRUE(texts.contains("Пока ничего не ждёт проверки."));
    EXPECT_EQ(live_of<ColorRect>(app.content).size(), 1);
}

TEST_F(ParentTest, ApproveAndReturnUseTheirPaths)
{
    sign_in();
    app._switch_tab(1);
    live_of<KitButton>(app.content)[2]->click(); // "Подтвердить" of task 31
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(actions()[0].path, "/api/tasks/31/approve");
    EXPECT_EQ(actions()[0].body, "{}");
    EXPECT_EQ(status(), "Дело подтверждено");
    EXPECT_EQ(button_captions(app.content).mid(2), (QStringList{"Подтвердить", "Вернуть", "Подтвердить", "Вернуть"}));
    live_of<KitButton>(app.content)[5]->click(); // "Вернуть" of task 33
    ASSERT_TRUE(settle(app));
    EXPECT_EQ(actions()[2].path, "/api/tasks/33/request-changes");
    EXPECT_EQ(status(), "Дело возвращено");
}

TEST_F(ParentTest, RewardIsSentAsTypedWithCostAndDomain)
{
    sign_in();
    app._switch_tab(2);
    EXPECT_EQ(app.cost_field->value(), 35);
    app.reward_field->setText(" Поход в кино ");
    app.cost_field->setValue(120);
    app.reward_domain_choice->setCurrentIndex(1);
    press("Добавить награду");
    EXPECT_EQ(json_of(actions()[0].body), (QJsonObject{{"title", " Поход в кино "}, {"cost", 120}, {"domain", "school"}}));
    EXPECT_EQ(status(), "Награда добавлена");
    press("Добавить награду");
    EXPECT_EQ(json_of(actions()[2].body), (QJsonObject{{"title", ""}, {"cost", 35}, {"domain", "chores"}}));

    const QStringList texts = label_texts(app.content);
    EXPECT_TRUE(texts.contains("Кино"));
    EXPECT_FALSE(texts.contains("Пицца"));
    press("Выдать");
    EXPECT_EQ(actions()[4].path, "/api/redemptions/41/deliver");
    EXPECT_EQ(status(), "Награда выдана");
}

TEST_F(ParentTest, SchoolAwardSendsTheDescriptionAsTyped)
{
    sign_in();
    app._switch_tab(3);
    app.school_child_choice->setCurrentIndex(1);
    app.school_description_field->setText(" проект ");
    app.school_points_field->setValue(7);
    press("Начислить школьные звёзды");
    EXPECT_EQ(json_of(actions()[0].body), (QJsonObject{{"child_id", 2}, {"description", " проект "}, {"points", 7}}));
    EXPECT_EQ(status(), "Школьные звёзды начислены");
}

TEST_F(ParentTest, FailedActionRebuildsTheTabWithFieldsAtTheirStart)
{
    sign_in();
    app._switch_tab(1);
    server.script("POST /api/task-lists", {422, R"({"detail":"Список дел: от 1 до 50 названий"})"});
    app.task_list_field->setPlainText("Полить цветы");
    app.points_field->setValue(99);
    app.child_choice->setCurrentIndex(1);
    press("Назначить список");
    EXPECT_EQ(status(), "Список дел: от 1 до 50 названий");
    EXPECT_EQ(app.task_list_field->toPlainText(), "");
    EXPECT_EQ(app.points_field->value(), 10);
    EXPECT_EQ(app.child_choice->currentIndex(), 0);
    EXPECT_EQ(actions().size(), 1u);
}

TEST_F(ParentTest, UnauthorizedActionReturnsToSignIn)
{
    sign_in();
    server.script("POST /api/parent-invites", {401, R"({"detail":"Нужно войти заново"})"});
    press("Ключ для второго родителя");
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
    app.family_field->setText("Ивановы");
    app.parent_name_field->setText("Мама");
    app.password_field->setText("0123456789");
    press("Войти");
    EXPECT_EQ(app.screen_kind(), ScreenKind::Parent);
    EXPECT_EQ(app.parent_tab, 2);
    EXPECT_EQ(tab_marks(), (QList<bool>{false, false, true, false}));
    EXPECT_TRUE(label_texts(app.content).contains("Новая награда"));
}

} // namespace
