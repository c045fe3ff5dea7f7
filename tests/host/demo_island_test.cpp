// The demo board over a real island: the island reacts to submissions and
// approvals only, and hears the card's layout. Needs GL (runs under Xvfb).
#include "host/demo_host.h"
#include "host_probe.h"

#include "island/diorama.h"
#include "kit/language_service.h"

#include <QAbstractAnimation>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// --- the island's reactions ---------------------------------------------------------

class DemoIsland : public ::testing::Test {
protected:
    void SetUp() override
    {
        AppI18n::set_language(QStringLiteral("ru"));
        host.resize(1920, 1080);
        host.show();
        host.start();
        end_of_frame();
        ASSERT_NE(host.diorama, nullptr);
        ASSERT_TRUE(host.diorama->built());
    }

    // Taps a button of the card and counts the animations the island started
    // in answer (a hop is one; a celebration adds the flight and the ring).
    int reactions_to(const QString &caption)
    {
        const auto before = host.diorama->findChildren<QAbstractAnimation *>(Qt::FindDirectChildrenOnly);
        bool tapped = false;
        for (auto *b : host.content->findChildren<QPushButton *>()) {
            if (!ScreenHost::is_removed(b) && b->text() == caption) {
                b->click();
                tapped = true;
                break;
            }
        }
        EXPECT_TRUE(tapped) << caption.toStdString() << " in "
                            << card_items(host).join(QLatin1Char('|')).toStdString();
        int started = 0;
        for (auto *a : host.diorama->findChildren<QAbstractAnimation *>(Qt::FindDirectChildrenOnly))
            started += before.contains(a) ? 0 : 1;
        end_of_frame();
        return started;
    }

    DemoHost host{ScreenHost::World::Island};
};

TEST_F(DemoIsland, OnlySubmitAndApproveMakeTheIslandReact)
{
    IslandDiorama *island = host.diorama;
    EXPECT_EQ(reactions_to(QStringLiteral("Убрать игрушки   +10")), 1);
    EXPECT_FALSE(island->bill()->visible());
    EXPECT_EQ(reactions_to(QStringLiteral("Открыть режим родителя")), 0);

    EXPECT_EQ(reactions_to(QStringLiteral("Убрать игрушки  +10")), 3);
    // The approval sends the chores banknote on its way.
    EXPECT_TRUE(island->bill()->visible());
    EXPECT_FALSE(island->bill_school()->visible());

    EXPECT_EQ(reactions_to(QStringLiteral("Открыть режим ребёнка")), 0);
    EXPECT_EQ(reactions_to(QStringLiteral("Семейный фильм    35")), 0); // the shortfall
    EXPECT_EQ(reactions_to(QStringLiteral("Помочь с ужином   +20")), 1);
    EXPECT_EQ(reactions_to(QStringLiteral("Почитать 20 минут   +15")), 1);
    EXPECT_EQ(reactions_to(QStringLiteral("Открыть режим родителя")), 0);
    EXPECT_EQ(reactions_to(QStringLiteral("Помочь с ужином  +20")), 3);
    EXPECT_EQ(reactions_to(QStringLiteral("Почитать 20 минут  +15")), 3);
    EXPECT_EQ(reactions_to(QStringLiteral("Открыть режим ребёнка")), 0);
    EXPECT_EQ(reactions_to(QStringLiteral("Семейный фильм    35")), 0); // bought
    EXPECT_EQ(reactions_to(QStringLiteral("Открыть режим родителя")), 0);
    EXPECT_EQ(reactions_to(QStringLiteral("Награда выдана")), 0);
    // The board never moves the camera away from its first framing.
    EXPECT_EQ(island->focus(), QStringLiteral("start"));
}

TEST_F(DemoIsland, LayoutTellsTheIslandItsShape)
{
    step_frames(3);
    EXPECT_TRUE(host.diorama->wide_layout());
    host.resize(1080, 2340);
    step_frames(3);
    EXPECT_FALSE(host.diorama->wide_layout());
    EXPECT_EQ(host.island_view->geometry(), QRect(0, 0, 1080, 2340));
}

} // namespace
