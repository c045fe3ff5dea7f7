// The kit's yes/no choice: the whole row takes the tap, Space toggles it,
// its caption wraps instead of being cut at a phone's width, the box shows
// the state, and a screen reader meets a named check box.
#include "kit/kit_check.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString CAPTION = QStringLiteral("Запомнить вход на этом устройстве");

QImage painted(QWidget *w)
{
    QImage img(w->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

TEST(KitCheck, TapAnywhereOnTheRowAndSpaceToggleIt)
{
    AppI18n::set_language(QStringLiteral("ru"));
    QList<bool> told;
    std::unique_ptr<KitCheck> check(UIKit::check(CAPTION, false, [&](bool on) { told.append(on); }));
    check->resize(500, check->heightForWidth(500));
    EXPECT_FALSE(check->isChecked());
    // Far right on the caption, not on the box.
    QTest::mouseClick(check.get(), Qt::LeftButton, {}, QPoint(check->width() - 10, check->height() / 2));
    EXPECT_TRUE(check->isChecked());
    QTest::mouseClick(check.get(), Qt::LeftButton, {}, check->box_rect().center());
    EXPECT_FALSE(check->isChecked());
    QTest::keyClick(check.get(), Qt::Key_Space);
    EXPECT_TRUE(check->isChecked());
    EXPECT_EQ(told, (QList<bool>{true, false, true}));

    // The starting state is no change the user made.
    told.clear();
    std::unique_ptr<KitCheck> ticked(UIKit::check(CAPTION, true, [&](bool on) { told.append(on); }));
    EXPECT_TRUE(ticked->isChecked());
    EXPECT_TRUE(told.isEmpty());
}

TEST(KitCheck, CaptionWrapsAtAPhonesWidthAndIsTranslated)
{
    AppI18n::set_language(QStringLiteral("de"));
    std::unique_ptr<KitCheck> check(UIKit::check(QStringLiteral("Вход для родителя"), false, nullptr));
    AppI18n::set_language(QStringLiteral("ru"));
    EXPECT_EQ(check->text(), QStringLiteral("Anmeldung für Eltern"));
    EXPECT_EQ(check->caption_label()->text(), check->text());

    QWidget page;
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(check.get());
    column->addStretch();
    page.resize(200, 400);
    page.show();
    QCoreApplication::processEvents();
    const QRect caption = check->caption_label()->geometry();
    EXPECT_LE(caption.right(), check->width());
    EXPECT_GE(caption.left(), check->box_rect().right());
    // Two lines or more, all of them inside the row.
    EXPECT_GT(check->height(), KitCheck::MIN_HEIGHT);
    EXPECT_GE(check->height(), check->caption_label()->heightForWidth(caption.width()));
    EXPECT_GE(check->box_rect().top(), 0);
    EXPECT_LE(check->box_rect().bottom(), check->height());
    page.layout()->removeWidget(check.get());
    check->setParent(nullptr);
}

TEST(KitCheck, BoxShowsTheState)
{
    std::unique_ptr<KitCheck> check(UIKit::check(CAPTION, false, nullptr));
    check->resize(500, check->heightForWidth(500));
    const QPoint middle = check->box_rect().center();
    EXPECT_EQ(painted(check.get()).pixelColor(middle).rgb(), UIKit::FIELD_BG.rgb());
    check->setChecked(true);
    // The tick's line is drawn in the ink on green, its corners in green.
    const QImage on = painted(check.get());
    const QPoint corner = check->box_rect().topLeft() + QPoint(8, 8);
    EXPECT_EQ(on.pixelColor(corner).rgb(), UIKit::GREEN.rgb());
    int ink = 0;
    for (int y = check->box_rect().top(); y <= check->box_rect().bottom(); ++y)
        for (int x = check->box_rect().left(); x <= check->box_rect().right(); ++x)
            ink += on.pixelColor(x, y).rgb() == UIKit::INK_ON_GREEN.rgb();
    EXPECT_GT(ink, 40);
}

TEST(KitCheck, ScreenReadersMeetANamedCheckBox)
{
    AppI18n::set_language(QStringLiteral("ru"));
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    KitCheck *check = UIKit::check(CAPTION, true, nullptr);
    column->addWidget(check);
    page.show();
    QAccessibleInterface *access = QAccessible::queryAccessibleInterface(check);
    ASSERT_TRUE(access);
    EXPECT_EQ(access->role(), QAccessible::CheckBox);
    EXPECT_EQ(access->text(QAccessible::Name), CAPTION);
    EXPECT_TRUE(access->state().checkable);
    EXPECT_TRUE(access->state().checked);
}

} // namespace
