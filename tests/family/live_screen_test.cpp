// Live dashboards against the real family service on 127.0.0.1: two parents
// and a child of one family see each other's changes without a tap, a
// reload that finds nothing new builds nothing, and one that does keeps the
// open tab, the scroll position and what was typed.
#include "support/live_family.h"

#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <functional>

using namespace client_test;

namespace {

// Nobody reloads by hand here: each run_until lets the event loop turn until a change made by one
// client shows up on another, so a passing wait means the watch delivered it.
TEST_F(LiveFamily, ChangesOfOneReachTheOthersWithoutATap)
{
    make_family();
    assign("Полить цветы");
    // The child's list and dad's rule list follow mom's assignment.
    ASSERT_TRUE(run_until([&] { return card_with(child.content, "Полить цветы") != nullptr; }));
    ASSERT_TRUE(run_until([&] { return shows(dad, "каждый день · назначил(а): Мама"); }));

    // Safe to use without a null check, as the wait above ended only once this card existed.
    KitButton *card = card_with(child.content, "Полить цветы");
    card->click();
    ASSERT_TRUE(settle(child));
    // Both parents see the submission.
    EXPECT_TRUE(run_until([&] { return shows(mom, "+5 · Ира"); }));
    EXPECT_TRUE(run_until([&] { return shows(dad, "+5 · Ира"); }));

    press(dad, "Подтвердить");
    EXPECT_TRUE(run_until([&] { return shows(mom, "Пока ничего не ждёт проверки."); }));
    // Gathers the labels of the chips in the child's top bar afresh on each turn, since a reload
    // may replace them. The whole list must match, so an extra or missing label keeps the wait
    // going; the 5 is the amount both parents saw as +5.
    EXPECT_TRUE(run_until([&] {
        QStringList values;
        for (RoundedPanel *chip : live_of<RoundedPanel>(child.top_bar))
            values += label_texts(chip);
        return values == QStringList{"5", "0"};
    }));
    // The reloads along the way must not have ended a watch.
    for (LiveApp *app : {&mom, &dad, &child})
        EXPECT_TRUE(app->change_watch().running());
}

TEST_F(LiveFamily, AReloadFindingNothingNewBuildsNothing)
{
    make_family();
    // An answer still on its way could build a screen after the baseline is read and fail the test
    // for the wrong reason.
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
    // Six tasks make the card tall enough to scroll, which the scroll check below needs.
    for (int i = 0; i < 6; ++i)
        assign(QStringLiteral("Дело %1").arg(i));
    ASSERT_TRUE(run_until([&] { return shows(dad, "Дело 5"); }));
    // Lets pending reloads finish first, so the one caused by the seventh task is the one being
    // tested.
    ASSERT_TRUE(quiet());
    dad.show();
    dad.task_list_field->setPlainText("Вынести мусор");
    dad.points_field->setValue(7);
    // Typing stands in the list, after "Вынести".
    dad.task_list_field->setFocus();
    QTextCursor cursor = dad.task_list_field->textCursor();
    cursor.setPosition(7);
    dad.task_list_field->setTextCursor(cursor);
    QScrollBar *bar = dad.card_scroll->verticalScrollBar();
    // The range is known only after layout. With a maximum above 40, half of it is at least 20, so
    // the chosen place is neither the top nor the bottom and a reset would be noticed.
    ASSERT_TRUE(run_until([&] { return bar->maximum() > 40; }));
    bar->setValue(bar->maximum() / 2);
    const int place = bar->value();
    const int built = dad.screens_built();

    assign("Дело 6");
    ASSERT_TRUE(run_until([&] { return shows(dad, "Дело 6"); }));
    ASSERT_TRUE(quiet());
    // Proves the content really was built again; without this the checks below would pass on an
    // untouched screen.
    EXPECT_GT(dad.screens_built(), built);
    EXPECT_EQ(dad.parent_tab, 1);
    EXPECT_EQ(dad.task_list_field->toPlainText(), "Вынести мусор");
    EXPECT_EQ(dad.points_field->value(), 7);
    // The bar is fetched again through the client, because the rebuild may have replaced the one
    // held in the local pointer.
    EXPECT_EQ(dad.card_scroll->verticalScrollBar()->value(), place);
    // Asks the window for its focus widget instead of calling hasFocus, so the check does not
    // depend on the window being active.
    EXPECT_EQ(dad.window()->focusWidget(), dad.task_list_field.data());
    EXPECT_EQ(dad.task_list_field->textCursor().position(), 7);
}

TEST_F(LiveFamily, AHiddenOrMinimisedWindowPollsNothingAndCatchesUpWhenShown)
{
    make_family();
    ASSERT_TRUE(quiet());
    dad.show();
    // One way of leaving the screen and its way back; the name labels failures of that round.
    struct Row {
        const char *name;
        std::function<void()> away;
        std::function<void()> back;
    };
    const Row rows[] = {
        {"hidden", [&] { dad.hide(); }, [&] { dad.show(); }},
        {"minimised", [&] { dad.showMinimized(); }, [&] { dad.showNormal(); }},
    };
    int round = 0;
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(dad.change_watch().running());
        row.away();
        // No events are processed between leaving and this check, so the watch has to stop within
        // the call itself.
        EXPECT_FALSE(dad.change_watch().running());
        const int polls = dad.change_watch().polls_sent();
        const int built = dad.screens_built();

        // Counts up before use, giving "Дело 1" and then "Дело 2": with a repeated title the
        // second round could pass on the task left by the first.
        const QString title = QStringLiteral("Дело %1").arg(++round);
        assign(title);
        // The child's device, still watching, has seen it: dad's would have too.
        ASSERT_TRUE(run_until([&] { return card_with(child.content, title) != nullptr; }));
        EXPECT_EQ(dad.change_watch().polls_sent(), polls);
        EXPECT_EQ(dad.requests_in_flight(), 0);
        EXPECT_EQ(dad.screens_built(), built);

        row.back();
        EXPECT_TRUE(dad.change_watch().running());
        // The task was assigned while dad was away and nothing changes afterwards, so it can
        // appear only if the resumed client catches up.
        EXPECT_TRUE(run_until([&] { return shows(dad, title); }));
    }
}

TEST_F(LiveFamily, AWindowAroundTheClientStopsTheWatchWhenMinimised)
{
    // As in the app, where the client stands in the scene window.
    make_family();
    ASSERT_TRUE(quiet());
    QWidget outer;
    outer.resize(540, 960);
    dad.setParent(&outer);
    // A parent widget deletes its children, and dad belongs to the fixture. The guard is declared
    // after the outer window, so it runs before that window is destroyed, even when an ASSERT
    // returns early.
    const auto give_back = qScopeGuard([&] { dad.setParent(nullptr); });
    outer.show();
    // Changing the parent hides a widget, so dad needs a show of his own besides the outer
    // window's.
    dad.show();
    ASSERT_TRUE(dad.change_watch().running());
    outer.showMinimized();
    // Dad's own widget was not minimised; the state of the window around it is what counts.
    EXPECT_FALSE(dad.change_watch().running());
    outer.showNormal();
    EXPECT_TRUE(dad.change_watch().running());
    outer.hide();
    EXPECT_FALSE(dad.change_watch().running());
    outer.show();
    EXPECT_TRUE(dad.change_watch().running());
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
    // Set before start, so no watch gets a chance to begin.
    quiet_parent.live_updates = false;
    quiet_parent.start();
    press(quiet_parent, "Я родитель");
    quiet_parent.server_input->setText(service->url());
    quiet_parent.family_field->setText("Ивановы");
    quiet_parent.parent_name_field->setText("Мама");
    quiet_parent.password_field->setText("0123456789");
    press(quiet_parent, "Войти");
    // Without reaching the dashboard, a watch that is off would prove nothing.
    ASSERT_EQ(quiet_parent.screen_kind(), ScreenKind::Parent);
    EXPECT_FALSE(quiet_parent.change_watch().running());
    // Stronger than the check above: it also rules out a watch that sent a poll and then stopped.
    EXPECT_EQ(quiet_parent.change_watch().polls_sent(), 0);
}

} // namespace
