// The offline demo board: its moves as plain state, then the board as the
// host shows it, driven by taps on its real buttons.
#include "host/demo_board.h"
#include "host/demo_host.h"
#include "host_probe.h"

#include "kit/language_service.h"

#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <gtest/gtest.h>

namespace {

const QString START_FEEDBACK = QStringLiteral("Выбери дело — остров ждёт приключений!");

// --- moves ------------------------------------------------------------------------

class DemoMoves : public ::testing::Test {
protected:
    void SetUp() override { AppI18n::set_language(QStringLiteral("ru")); }
    DemoBoard board;
};

TEST_F(DemoMoves, StartsEmptyInTheChildView)
{
    EXPECT_EQ(board.balance, 0);
    EXPECT_TRUE(board.pending.isEmpty());
    EXPECT_TRUE(board.completed.isEmpty());
    EXPECT_FALSE(board.parent_mode);
    EXPECT_FALSE(board.prize_requested);
    EXPECT_EQ(board.feedback, START_FEEDBACK);
}

TEST_F(DemoMoves, BuyingWithoutStarsTellsTheShortfallOnly)
{
    EXPECT_TRUE(board.redeem());
    EXPECT_EQ(board.feedback, QStringLiteral("До награды осталось 35 звёзд."));
    EXPECT_EQ(board.balance, 0);
    EXPECT_FALSE(board.prize_requested);
}

TEST_F(DemoMoves, TwoApprovalsPayForThePrize)
{
    ASSERT_TRUE(board.submit(1));
    ASSERT_TRUE(board.submit(2));
    EXPECT_EQ(board.pending, (QList<int>{1, 2}));
    ASSERT_TRUE(board.approve(2));
    ASSERT_TRUE(board.approve(1));
    EXPECT_EQ(board.completed, (QList<int>{2, 1}));
    EXPECT_EQ(board.balance, 35);
    ASSERT_TRUE(board.redeem());
    EXPECT_EQ(board.balance, 0);
    EXPECT_TRUE(board.prize_requested);
    // Bought and not yet handed out: a second purchase does nothing.
    EXPECT_FALSE(board.redeem());
    EXPECT_EQ(board.balance, 0);
}

TEST_F(DemoMoves, EachTaskEarnsOncePerRunSoThePrizeSellsOnce)
{
    for (int id = 0; id < 3; ++id) {
        ASSERT_TRUE(board.submit(id));
        ASSERT_TRUE(board.approve(id));
    }
    EXPECT_EQ(board.balance, 45);
    ASSERT_TRUE(board.redeem());
    EXPECT_EQ(board.balance, 10);
    board.deliver_prize();
    EXPECT_FALSE(board.prize_requested);
    EXPECT_EQ(board.feedback, QStringLiteral("Награда выдана. Приятного просмотра!"));
    ASSERT_TRUE(board.redeem());
    EXPECT_EQ(board.feedback, QStringLiteral("До награды осталось 25 звёзд."));
    for (int id = 0; id < 3; ++id)
        EXPECT_FALSE(board.submit(id));
    EXPECT_EQ(board.balance, 10);
}

TEST_F(DemoMoves, MovesOutOfTurnChangeNothing)
{
    EXPECT_FALSE(board.approve(0)); // not submitted
    EXPECT_FALSE(board.submit(-1));
    EXPECT_FALSE(board.submit(3));
    ASSERT_TRUE(board.submit(0));
    EXPECT_FALSE(board.submit(0)); // already waiting
    EXPECT_EQ(board.pending, QList<int>{0});
    EXPECT_EQ(board.feedback, QStringLiteral("Дело отправлено на проверку. Отличная работа!"));
    board.toggle_mode();
    EXPECT_TRUE(board.parent_mode);
    EXPECT_EQ(board.feedback, QStringLiteral("Подтвердите выполненные дела."));
    board.toggle_mode();
    EXPECT_EQ(board.feedback, QStringLiteral("Выбери следующее приключение!"));
}

// --- the board on screen ---------------------------------------------------------------

class DemoScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppI18n::set_language(QStringLiteral("ru"));
        host.resize(1080, 2340);
        host.show();
        host.start();
        end_of_frame();
    }

    // Taps the card's button with this caption; false when there is none.
    bool tap(const QString &caption)
    {
        for (auto *b : host.content->findChildren<QPushButton *>()) {
            if (!ScreenHost::is_removed(b) && b->text() == caption) {
                b->click();
                end_of_frame();
                return true;
            }
        }
        return false;
    }

    DemoHost host{ScreenHost::World::NoIsland};
};

TEST_F(DemoScreen, StartShowsTheThreeTasksAndTheShop)
{
    EXPECT_EQ(host.screen_kind(), ScreenKind::Start);
    const QStringList expected = {START_FEEDBACK,
                                  QStringLiteral("spacer"),
                                  QStringLiteral("Доска заданий"),
                                  QStringLiteral("Убрать игрушки   +10"),
                                  QStringLiteral("Помочь с ужином   +20"),
                                  QStringLiteral("Почитать 20 минут   +15"),
                                  QStringLiteral("hline"),
                                  QStringLiteral("Магазин наград"),
                                  QStringLiteral("Семейный фильм    35"),
                                  QStringLiteral("spacer"),
                                  QStringLiteral("Открыть режим родителя")};
    EXPECT_EQ(card_items(host), expected);
    const auto logo = host.logo_box->findChildren<KitLabel *>();
    ASSERT_EQ(logo.size(), 2);
    EXPECT_EQ(logo[0]->text(), QStringLiteral("ЗЕЛЬМОРА"));
    EXPECT_EQ(logo[1]->text(), QStringLiteral("Маленькие дела — большие открытия"));
    EXPECT_TRUE(host.top_bar->findChildren<QWidget *>().isEmpty());
}

TEST_F(DemoScreen, ParentViewWithNothingSubmitted)
{
    ASSERT_TRUE(tap(QStringLiteral("Открыть режим родителя")));
    EXPECT_EQ(card_items(host),
              (QStringList{QStringLiteral("Подтвердите выполненные дела."), QStringLiteral("spacer"),
                           QStringLiteral("На проверке"), QStringLiteral("Пока нет выполненных дел."),
                           QStringLiteral("spacer"), QStringLiteral("Открыть режим ребёнка")}));
}

TEST_F(DemoScreen, SubmitApproveBuyAndHandOut)
{
    ASSERT_TRUE(tap(QStringLiteral("Помочь с ужином   +20")));
    ASSERT_TRUE(tap(QStringLiteral("Почитать 20 минут   +15")));
    QStringList items = card_items(host);
    EXPECT_EQ(items[0], QStringLiteral("Дело отправлено на проверку. Отличная работа!"));
    EXPECT_EQ(items[3], QStringLiteral("Убрать игрушки   +10"));
    EXPECT_EQ(items[4], QStringLiteral("star Помочь с ужином — ждёт родителя"));
    EXPECT_EQ(items[5], QStringLiteral("star Почитать 20 минут — ждёт родителя"));

    ASSERT_TRUE(tap(QStringLiteral("Открыть режим родителя")));
    items = card_items(host);
    EXPECT_EQ(items.mid(2, 3), (QStringList{QStringLiteral("На проверке"), QStringLiteral("Помочь с ужином  +20"),
                                            QStringLiteral("Почитать 20 минут  +15")}));
    ASSERT_TRUE(tap(QStringLiteral("Почитать 20 минут  +15")));
    ASSERT_TRUE(tap(QStringLiteral("Помочь с ужином  +20")));
    EXPECT_EQ(host.demo().balance, 35);
    EXPECT_EQ(card_items(host)[0], QStringLiteral("Подтверждено! Купюры летят в кошелёк."));
    EXPECT_TRUE(card_items(host).contains(QStringLiteral("Пока нет выполненных дел.")));

    ASSERT_TRUE(tap(QStringLiteral("Открыть режим ребёнка")));
    items = card_items(host);
    EXPECT_EQ(items[4], QStringLiteral("tick Помочь с ужином — выполнено"));
    EXPECT_EQ(items[5], QStringLiteral("tick Почитать 20 минут — выполнено"));
    ASSERT_TRUE(tap(QStringLiteral("Семейный фильм    35")));
    EXPECT_EQ(host.demo().balance, 0);
    items = card_items(host);
    EXPECT_EQ(items[0], QStringLiteral("Запрос отправлен родителю. Скоро будет семейный фильм!"));
    EXPECT_TRUE(items.contains(QStringLiteral("Семейный фильм — ждёт выдачи")));
    EXPECT_FALSE(items.contains(QStringLiteral("Семейный фильм    35")));

    ASSERT_TRUE(tap(QStringLiteral("Открыть режим родителя")));
    EXPECT_TRUE(card_items(host).contains(QStringLiteral("Награда ожидает выдачи: семейный фильм")));
    ASSERT_TRUE(tap(QStringLiteral("Награда выдана")));
    EXPECT_EQ(card_items(host)[0], QStringLiteral("Награда выдана. Приятного просмотра!"));
    EXPECT_FALSE(host.demo().prize_requested);
}

TEST_F(DemoScreen, BalanceIsNeverShownAsANumber)
{
    ASSERT_TRUE(tap(QStringLiteral("Убрать игрушки   +10")));
    ASSERT_TRUE(tap(QStringLiteral("Почитать 20 минут   +15")));
    ASSERT_TRUE(tap(QStringLiteral("Открыть режим родителя")));
    ASSERT_TRUE(tap(QStringLiteral("Убрать игрушки  +10")));
    ASSERT_TRUE(tap(QStringLiteral("Почитать 20 минут  +15")));
    ASSERT_EQ(host.demo().balance, 25);
    for (const QString &item : card_items(host))
        EXPECT_FALSE(item.contains(QStringLiteral("25"))) << item.toStdString();
    ASSERT_TRUE(tap(QStringLiteral("Открыть режим ребёнка")));
    for (const QString &item : card_items(host))
        EXPECT_FALSE(item.contains(QStringLiteral("25"))) << item.toStdString();
    // Only the shortfall names it, as what is missing.
    ASSERT_TRUE(tap(QStringLiteral("Семейный фильм    35")));
    EXPECT_EQ(card_items(host)[0], QStringLiteral("До награды осталось 10 звёзд."));
}

TEST_F(DemoScreen, EveryMoveRebuildsAndLaysOutAgain)
{
    step_frames(3);
    const int layouts = host.layouts_applied();
    ASSERT_TRUE(tap(QStringLiteral("Убрать игрушки   +10")));
    EXPECT_EQ(host.fit_frames(), 3);
    step_frames(3);
    EXPECT_EQ(host.layouts_applied(), layouts + 1);
    EXPECT_EQ(host.screen_kind(), ScreenKind::Start);
}

TEST_F(DemoScreen, ShortfallStaysInTheLanguageItWasToldIn)
{
    ASSERT_TRUE(tap(QStringLiteral("Семейный фильм    35")));
    const QString told = QStringLiteral("До награды осталось 35 звёзд.");
    ASSERT_EQ(card_items(host)[0], told);

    host.language_button->click();
    end_of_frame();
    ASSERT_EQ(AppI18n::language(), QStringLiteral("en"));
    QStringList items = card_items(host);
    EXPECT_EQ(items[0], told);
    EXPECT_EQ(items[2], AppI18n::t(QStringLiteral("Доска заданий")));
    EXPECT_NE(items[2], QStringLiteral("Доска заданий"));
    EXPECT_EQ(items[3], AppI18n::t(QStringLiteral("Убрать игрушки   +10")));
    EXPECT_EQ(items[8], AppI18n::format(QStringLiteral("Семейный фильм    %d"), {35}));

    // Told again in English, it stays English in German.
    ASSERT_TRUE(tap(items[8]));
    const QString english = card_items(host)[0];
    EXPECT_EQ(english, AppI18n::format(QStringLiteral("До награды осталось %d звёзд."), {35}));
    EXPECT_NE(english, told);
    host.language_button->click();
    end_of_frame();
    ASSERT_EQ(AppI18n::language(), QStringLiteral("de"));
    items = card_items(host);
    EXPECT_EQ(items[0], english);
    EXPECT_EQ(items[2], AppI18n::t(QStringLiteral("Доска заданий")));
}

TEST_F(DemoScreen, OtherFeedbackFollowsTheLanguage)
{
    ASSERT_TRUE(tap(QStringLiteral("Убрать игрушки   +10")));
    host.language_button->click();
    end_of_frame();
    EXPECT_EQ(card_items(host)[0], AppI18n::t(QStringLiteral("Дело отправлено на проверку. Отличная работа!")));
    EXPECT_NE(card_items(host)[0], QStringLiteral("Дело отправлено на проверку. Отличная работа!"));
    // Rows translate their format string and the task's title.
    EXPECT_EQ(card_items(host)[3], QStringLiteral("star Tidy up the toys: waiting for a parent"));
}

// Every fixed text of the board goes through the dictionaries, the tasks'
// titles inside the waiting and done rows too: nothing Russian is left in an
// English or German board, in either mode.
class DemoScreenLanguage : public DemoScreen, public ::testing::WithParamInterface<const char *> {};

TEST_P(DemoScreenLanguage, NoRussianLeftOnTheBoard)
{
    const QRegularExpression cyrillic(QStringLiteral("[\\x{0400}-\\x{04FF}]"));
    ASSERT_TRUE(tap(QStringLiteral("Убрать игрушки   +10")));
    ASSERT_TRUE(tap(QStringLiteral("Помочь с ужином   +20")));
    ASSERT_TRUE(tap(QStringLiteral("Открыть режим родителя")));
    ASSERT_TRUE(tap(QStringLiteral("Помочь с ужином  +20")));
    ASSERT_TRUE(tap(QStringLiteral("Открыть режим ребёнка")));
    // Switched the way a user does, so the board is rebuilt in the language.
    while (AppI18n::language() != QString::fromLatin1(GetParam()))
        host.language_button->click();
    end_of_frame();
    for (const QString &mode : {QStringLiteral("Открыть режим родителя"), QStringLiteral("Открыть режим ребёнка")}) {
        const QStringList items = card_items(host);
        ASSERT_GT(items.size(), 5);
        for (const QString &item : items)
            EXPECT_FALSE(item.contains(cyrillic)) << item.toStdString();
        ASSERT_TRUE(tap(AppI18n::t(mode)));
    }
}

INSTANTIATE_TEST_SUITE_P(Languages, DemoScreenLanguage, ::testing::Values("en", "de"));

} // namespace

namespace {

// A finger's tap on a task button inside the scrolling card submits it.
TEST_F(DemoScreen, FingerTapSubmitsATask)
{
    step_frames(3);
    end_of_frame();
    QPushButton *target = nullptr;
    for (auto *b : host.content->findChildren<QPushButton *>())
        if (b->text() == QStringLiteral("Помочь с ужином   +20"))
            target = b;
    ASSERT_NE(target, nullptr);
    static QPointingDevice *finger = QTest::createTouchDevice();
    const QPoint at = target->mapTo(&host, target->rect().center());
    QTest::touchEvent(&host, finger).press(0, at);
    QTest::touchEvent(&host, finger).release(0, at);
    end_of_frame();
    EXPECT_EQ(host.demo().pending, QList<int>{1});
}

} // namespace
