// Live dashboards against the real family service on 127.0.0.1: two parents
// and a child of one family see each other's changes without a tap, a
// reload that finds nothing new builds nothing, and one that does keeps the
// open tab, the scroll position and what was typed.
#include "service/family_server.h"
#include "support/client_fixture.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

using namespace client_test;

namespace {

class LiveApp : public ProbeApp {
public:
    LiveApp() { live_updates = true; }
    using ProbeApp::_reload_live;
};

class LiveFamily : public ::testing::Test {
protected:
    void SetUp() override
    {
        forget_stored_state();
        ASSERT_TRUE(dir.isValid());
        service = std::make_unique<service::FamilyServer>(dir.filePath("family.db"));
        const service::StartResult started = service->start();
        ASSERT_TRUE(started) << started.error().detail.toStdString();
        for (LiveApp *app : {&mom, &dad, &child}) {
            app->resize(540, 960);
            app->start();
        }
    }
    void TearDown() override { service->stop(); }

    static void press(LiveApp &app, const QString &caption)
    {
        KitButton *button = button_with(app.content, caption);
        ASSERT_TRUE(button) << caption.toStdString();
        button->click();
        ASSERT_TRUE(settle(app));
    }
    static bool shows(LiveApp &app, const QString &text) { return label_texts(app.content).contains(text); }

    // Mom's family with a child "Ира" on a paired device, dad joined by key,
    // both parents on the tasks tab.
    void make_family()
    {
        press(mom, "Я родитель");
        mom.server_input->setText(service->url());
        mom.family_field->setText("Ивановы");
        mom.parent_name_field->setText("Мама");
        mom.password_field->setText("0123456789");
        press(mom, "Создать семью");
        mom.child_field->setText("Ира");
        press(mom, "Добавить ребёнка");

        press(mom, "Ключ");
        const QString child_key = mom.status_text.mid(QStringLiteral("Ключ на 10 минут: ").size());
        press(child, "Я ребёнок");
        child.server_input->setText(service->url());
        child.key_input->setText(child_key);
        press(child, "Подключиться");
        ASSERT_EQ(child.screen_kind(), ScreenKind::Child);

        press(mom, "Ключ для второго родителя");
        const QString parent_key = mom.status_text.mid(QStringLiteral("Ключ для родителя на 10 минут: ").size());
        press(dad, "Я родитель");
        dad.server_input->setText(service->url());
        dad.parent_name_field->setText("Папа");
        dad.password_field->setText("9876543210");
        dad.parent_key_field->setText(parent_key);
        press(dad, "Присоединиться к семье");
        ASSERT_EQ(dad.screen_kind(), ScreenKind::Parent);

        mom._switch_tab(1);
        dad._switch_tab(1);
    }
    void assign(const QString &title)
    {
        mom.task_list_field->setPlainText(title);
        mom.points_field->setValue(5);
        press(mom, "Назначить список");
    }
    // Runs the event loop until every client's screen is still: nothing in
    // flight and each watch waiting on the service.
    bool quiet()
    {
        return run_until([&] {
            for (LiveApp *app : {&mom, &dad, &child}) {
                if (app->requests_in_flight() > 0)
                    return false;
            }
            return true;
        });
    }

    QTemporaryDir dir;
    std::unique_ptr<service::FamilyServer> service;
    LiveApp mom;
    LiveApp dad;
    LiveApp child;
};

TEST_F(LiveFamily, ChangesOfOneReachTheOthersWithoutATap)
{
    make_family();
    assign("Полить цветы");
    // The child's list and dad's rule list follow mom's assignment.
    ASSERT_TRUE(run_until([&] { return card_with(child.content, "Полить цветы") != nullptr; }));
    ASSERT_TRUE(run_until([&] { return shows(dad, "каждый день · назначил(а): Мама"); }));

    KitButton *card = card_with(child.content, "Полить цветы");
    card->click();
    ASSERT_TRUE(settle(child));
    // Both parents see the submission.
    EXPECT_TRUE(run_until([&] { return shows(mom, "+5 · Ира"); }));
    EXPECT_TRUE(run_until([&] { return shows(dad, "+5 · Ира"); }));

    press(dad, "Подтвердить");
    EXPECT_TRUE(run_until([&] { return shows(mom, "Пока ничего не ждёт проверки."); }));
    EXPECT_TRUE(run_until([&] {
        QStringList values;
        for (RoundedPanel *chip : live_of<RoundedPanel>(child.top_bar))
            values += label_texts(chip);
        return values == QStringList{"5", "0"};
    }));
    for (LiveApp *app : {&mom, &dad, &child})
        EXPECT_TRUE(app->change_watch().running());
}

TEST_F(LiveFamily, AReloadFindingNothingNewBuildsNothing)
{
    make_family();
    ASSERT_TRUE(quiet());
    const int built = dad.screens_built();
    dad._reload_live();
    ASSERT_TRUE(settle(dad));
    dad._reload_live();
    ASSERT_TRUE(settle(dad));
    EXPECT_EQ(dad.screens_built(), built);
}

TEST_F(LiveFamily, ALiveReloadKeepsTabScrollAndTypedText)
{
    make_family();
    for (int i = 0; i < 6; ++i)
        assign(QStringLiteral("Дело %1").arg(i));
    ASSERT_TRUE(run_until([&] { return shows(dad, "Дело 5"); }));
    ASSERT_TRUE(quiet());
    dad.show();
    dad.task_list_field->setPlainText("Вынести мусор");
    dad.points_field->setValue(7);
    QScrollBar *bar = dad.card_scroll->verticalScrollBar();
    ASSERT_TRUE(run_until([&] { return bar->maximum() > 40; }));
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    const int built = dad.screens_built();

    assign("Дело 6");
    ASSERT_TRUE(run_until([&] { return shows(dad, "Дело 6"); }));
    ASSERT_TRUE(quiet());
    EXPECT_GT(dad.screens_built(), built);
    EXPECT_EQ(dad.parent_tab, 1);
    EXPECT_EQ(dad.task_list_field->toPlainText(), "Вынести мусор");
    EXPECT_EQ(dad.points_field->value(), 7);
    EXPECT_EQ(dad.card_scroll->verticalScrollBar()->value(), place);
}

TEST_F(LiveFamily, TheWatchStopsWhenTheDashboardIsLeftAndStaysOffWhenSwitchedOff)
{
    make_family();
    ASSERT_TRUE(dad.change_watch().running());
    dad._logout_parent();
    EXPECT_FALSE(dad.change_watch().running());
    child._exit_to_role_select();
    EXPECT_FALSE(child.change_watch().running());

    LiveApp quiet_parent;
    quiet_parent.live_updates = false;
    quiet_parent.start();
    press(quiet_parent, "Я родитель");
    quiet_parent.server_input->setText(service->url());
    quiet_parent.family_field->setText("Ивановы");
    quiet_parent.parent_name_field->setText("Мама");
    quiet_parent.password_field->setText("0123456789");
    press(quiet_parent, "Войти");
    ASSERT_EQ(quiet_parent.screen_kind(), ScreenKind::Parent);
    EXPECT_FALSE(quiet_parent.change_watch().running());
    EXPECT_EQ(quiet_parent.change_watch().polls_sent(), 0);
}

} // namespace
