// The kit's widgets from the keyboard: buttons pressed by Return, Enter and
// Space, Tab out of a text area, Return through a form, and a visible mark
// on whichever kit widget holds the focus.
#include "kit/kit_check.h"
#include "kit/ui_kit.h"

#include <QApplication>
#include <QTest>
#include <QVBoxLayout>
#include <gtest/gtest.h>
#include <memory>

namespace {

void show_active(QWidget &window)
{
    window.show();
    QApplication::setActiveWindow(&window);
    QCoreApplication::processEvents();
}

// Pixels of the focus mark's colour in what `w` paints.
int mark_pixels(QWidget *w, const QColor &mark)
{
    QImage img(w->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += (img.pixel(x, y) & 0xffffff) == (mark.rgba() & 0xffffff);
    return n;
}

struct KeyCase {
    const char *name;
    Qt::Key key;
};

class ButtonKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ButtonKeys, PressAFocusedButton)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    int presses = 0;
    KitButton *button = UIKit::button(QStringLiteral("Войти"), ButtonKind::primary, [&] { ++presses; });
    column->addWidget(button);
    show_active(window);
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(button->hasFocus());
    QTest::keyClick(button, GetParam().key);
    EXPECT_EQ(presses, 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, ButtonKeys,
                         ::testing::Values(KeyCase{"return", Qt::Key_Return}, KeyCase{"enter", Qt::Key_Enter},
                                           KeyCase{"space", Qt::Key_Space}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(TextAreaKeys, TabAndCtrlTabLeaveWithoutTyping)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    KitField *before = UIKit::field(QStringLiteral("Имя"));
    KitTextArea *area = UIKit::text_area(QStringLiteral("Дела"));
    KitField *after = UIKit::field(QStringLiteral("Имя"));
    column->addWidget(before);
    column->addWidget(area);
    column->addWidget(after);
    show_active(window);
    area->setPlainText(QStringLiteral("Полить цветы"));

    struct Move {
        Qt::KeyboardModifiers modifiers;
        QWidget *lands;
    };
    for (const Move &move : {Move{Qt::NoModifier, after}, Move{Qt::ControlModifier, after},
                             Move{Qt::ShiftModifier, before}, Move{Qt::ControlModifier | Qt::ShiftModifier, before}}) {
        area->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(area->hasFocus());
        QTest::keyClick(area, Qt::Key_Tab, move.modifiers);
        EXPECT_TRUE(move.lands->hasFocus()) << int(move.modifiers);
        EXPECT_EQ(area->toPlainText(), QStringLiteral("Полить цветы")) << int(move.modifiers);
    }
    // Return still starts a new line.
    area->setFocus(Qt::OtherFocusReason);
    area->moveCursor(QTextCursor::End);
    QTest::keyClick(area, Qt::Key_Return);
    EXPECT_EQ(area->toPlainText(), QStringLiteral("Полить цветы\n"));
}

// A sign-in form: Return walks its fields, and in the last one presses the
// button after it; a text area keeps Return for its lines.
TEST(FormKeys, ReturnGoesOnToTheNextFieldAndTheLastPressesTheMainButton)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    QWidget *form = UIKit::column(14);
    column->addWidget(form);
    UIKit::handle_form_keys(form);
    UIKit::handle_form_keys(form); // once is enough
    KitField *family = UIKit::field(QStringLiteral("Название семьи"));
    QWidget *row = UIKit::row(8); // fields inside rows count in card order
    KitNumberField *points = UIKit::number_field(10);
    KitOption *period = UIKit::option();
    period->addItems({QStringLiteral("a"), QStringLiteral("b")});
    row->layout()->addWidget(points);
    row->layout()->addWidget(period);
    KitField *password = UIKit::field(QStringLiteral("Пароль"), true);
    int signed_in = 0;
    int created = 0;
    KitButton *sign_in = UIKit::button(QStringLiteral("Войти"), ButtonKind::primary, [&] { ++signed_in; });
    KitButton *create = UIKit::button(QStringLiteral("Создать семью"), ButtonKind::amber, [&] { ++created; });
    for (QWidget *w : QList<QWidget *>{family, row, password, sign_in, create})
        form->layout()->addWidget(w);
    show_active(window);

    family->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(points->hasFocus() || points->field()->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(period->hasFocus());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_TRUE(password->hasFocus());
    EXPECT_EQ(signed_in, 0);
    QTest::keyClicks(password, QStringLiteral("0123456789"));
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(signed_in, 1);
    EXPECT_EQ(created, 0);
    EXPECT_EQ(password->text(), QStringLiteral("0123456789"));

    // A hidden or disabled button is not the form's main button.
    sign_in->setEnabled(false);
    QTest::keyClick(password, Qt::Key_Return);
    EXPECT_EQ(created, 1);
}

TEST(FormKeys, ATextAreaKeepsReturn)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    QWidget *form = UIKit::column(14);
    column->addWidget(form);
    UIKit::handle_form_keys(form);
    KitTextArea *lines = UIKit::text_area(QStringLiteral("Дела"));
    int assigned = 0;
    form->layout()->addWidget(lines);
    form->layout()->addWidget(UIKit::button(QStringLiteral("Назначить"), ButtonKind::primary, [&] { ++assigned; }));
    show_active(window);
    lines->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(lines, QStringLiteral("Water"));
    QTest::keyClick(lines, Qt::Key_Return);
    EXPECT_EQ(lines->toPlainText(), QStringLiteral("Water\n"));
    EXPECT_EQ(assigned, 0);
}

// Every kit widget that takes the focus shows it: buttons, tabs and
// drop-downs and checks with the focus ring, text and number fields with
// their focused border.
TEST(FocusMark, EveryFocusableKitWidgetShowsTheFocus)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    KitOption *option = UIKit::option();
    option->addItems({QStringLiteral("Каждый день")});
    KitNumberField *number = UIKit::number_field(5);
    const KitTabBar tabs = UIKit::tab_bar({QStringLiteral("Дети"), QStringLiteral("Дела")}, nullptr);
    struct Case {
        QWidget *focused;
        QWidget *painted; // where the mark shows
        QColor mark;
    };
    const QList<Case> cases{
        {UIKit::button(QStringLiteral("Войти"), ButtonKind::primary, nullptr), nullptr, FOCUS_RING},
        {UIKit::button(QStringLiteral("Обновить"), ButtonKind::cool, nullptr), nullptr, FOCUS_RING},
        {tabs.buttons.at(1), nullptr, FOCUS_RING},
        {option, nullptr, FOCUS_RING},
        {UIKit::field(QStringLiteral("Имя")), nullptr, UIKit::FOCUS_BORDER},
        {number, number->field(), UIKit::FOCUS_BORDER},
        {UIKit::text_area(QStringLiteral("Дела")), nullptr, UIKit::FOCUS_BORDER},
        {UIKit::check(QStringLiteral("Запомнить вход на этом устройстве"), false, nullptr), nullptr, FOCUS_RING},
    };
    for (const Case &c : cases)
        column->addWidget(c.focused == tabs.buttons.at(1) ? tabs.track : c.focused);
    show_active(window);
    for (const Case &c : cases) {
        QWidget *painted = c.painted ? c.painted : c.focused;
        const char *what = c.focused->metaObject()->className();
        window.setFocus(Qt::OtherFocusReason);
        QCoreApplication::processEvents();
        EXPECT_EQ(mark_pixels(painted, c.mark), 0) << what;
        c.focused->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        ASSERT_TRUE(c.focused->hasFocus() || (c.painted && c.painted->hasFocus())) << what;
        EXPECT_GT(mark_pixels(painted, c.mark), painted->width() + painted->height()) << what;
    }
}

// The focus a window hands its first widget when it is activated shows no
// ring (the app starts with the language button focused that way); a key
// pressed on it then does.
TEST(FocusMark, OnlyKeyboardFocusShowsTheRing)
{
    QWidget window;
    auto *column = new QVBoxLayout(&window);
    KitButton *button = UIKit::button(QStringLiteral("Войти"), ButtonKind::primary, nullptr);
    column->addWidget(button);
    show_active(window);
    button->setFocus(Qt::ActiveWindowFocusReason);
    ASSERT_TRUE(button->hasFocus());
    EXPECT_EQ(mark_pixels(button, FOCUS_RING), 0);
    QTest::keyClick(button, Qt::Key_Down);
    EXPECT_GT(mark_pixels(button, FOCUS_RING), 0);
}

} // namespace
