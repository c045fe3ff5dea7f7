/*
 * Checks the kit's widgets in three ways: by reading the style objects they hold, by rendering
 * them into an image and looking at its pixels, and by sending clicks, wheel turns and focus
 * changes. A widget made without a parent is held by a unique_ptr, while one added to a window's
 * layout belongs to that window. Text widths are measured with the widget's own font at run time,
 * so the limits follow the font in use. Cases about layout or focus show a window and let events
 * run before they measure, since geometry and focus are not settled until then.
 */
#include "kit/ui_kit.h"

#include <QApplication>
#include <QFontInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <gtest/gtest.h>
#include <functional>
#include <memory>

#include "kit/language_service.h"
#include "platform/resource_tree.h"
#include "rcc_pack.h"

namespace {

// Compares colours as 8-bit ARGB. QColor's own == also compares how the colour was specified and
// its 16-bit channels, so two colours that look alike could differ.
QRgb rgb(const QColor &c)
{
    return c.rgba();
}

// What the widget paints, on a transparent background.
QImage snapshot(QWidget *w)
{
    // The image takes the widget's current size, so a widget that no layout has placed must be
    // resized first.
    QImage img(w->size(), QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    // Passing DrawChildren alone leaves out DrawWindowBackground; with it the window's background
    // would fill the image and unpainted pixels would no longer have alpha 0.
    w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

// `p` is in the widget's own coordinates. The widget is rendered anew on each call, so the pixel
// reflects its state at that moment.
QColor painted_at(QWidget *w, QPoint p)
{
    return snapshot(w).pixelColor(p);
}

} // namespace

// The background and ink a kind must give. The name becomes the test's suffix, so it may hold only
// letters, digits and underscores.
struct KindCase {
    const char *name;
    ButtonKind kind;
    QColor bg;
    QColor ink;
};

class ButtonKindTest : public ::testing::TestWithParam<KindCase> {};

// The ink stays the same in the normal, hovered and pressed states; only a disabled button drops
// the kind's ink for the muted one.
TEST_P(ButtonKindTest, KindSelectsBackgroundAndInk)
{
    std::unique_ptr<KitButton> b(UIKit::button(QStringLiteral("Готово"), GetParam().kind, nullptr));
    EXPECT_EQ(rgb(b->style_for(KitButton::State::normal)->bg), rgb(GetParam().bg));
    EXPECT_EQ(rgb(b->ink_for(KitButton::State::normal)), rgb(GetParam().ink));
    EXPECT_EQ(rgb(b->ink_for(KitButton::State::hovered)), rgb(GetParam().ink));
    EXPECT_EQ(rgb(b->ink_for(KitButton::State::pressed)), rgb(GetParam().ink));
    EXPECT_EQ(rgb(b->ink_for(KitButton::State::disabled)), rgb(UIKit::INK_MUTED));
}

// cool and school share one ink and are told apart by background alone.
INSTANTIATE_TEST_SUITE_P(Kinds, ButtonKindTest,
                         ::testing::Values(KindCase{"primary", ButtonKind::primary, UIKit::GREEN, UIKit::INK_ON_GREEN},
                                           KindCase{"accent", ButtonKind::accent, UIKit::CORAL, UIKit::INK_ON_CORAL},
                                           KindCase{"amber", ButtonKind::amber, UIKit::AMBER, UIKit::INK_ON_AMBER},
                                           KindCase{"cool", ButtonKind::cool, UIKit::COOL, UIKit::INK_ON_COOL},
                                           KindCase{"school", ButtonKind::school, UIKit::SCHOOL, UIKit::INK_ON_COOL},
                                           KindCase{"lilac", ButtonKind::lilac, UIKit::LILAC, UIKit::INK_ON_LILAC},
                                           KindCase{"neutral", ButtonKind::neutral, UIKit::NEUTRAL, QColor(0x6e, 0x5a, 0x52)},
                                           KindCase{"plain", ButtonKind::plain, UIKit::CARD_SOFT, UIKit::INK}),
                         [](const auto &info) { return std::string(info.param.name); });

// The first two results are also the hovered and pressed backgrounds of a primary button, checked
// further down. Lightening moves the colour but keeps the alpha of 100, and hex_rgba writes alpha
// last and without a leading #, unlike QColor's own ARGB name.
TEST(UIKitColors, DerivedColours)
{
    EXPECT_EQ(UIKit::lightened(UIKit::GREEN, 0.05).name(), "#95d491");
    EXPECT_EQ(UIKit::darkened(UIKit::GREEN, 0.08).name(), "#84c180");
    EXPECT_EQ(UIKit::lightened(QColor(0, 0, 0, 100), 0.5).alpha(), 100);
    EXPECT_EQ(UIKit::hex_rgba(UIKit::CARD_BG), "fff8eaff");
}

TEST(UIKitFonts, EmbeddedFontCoversCyrillic)
{
    EXPECT_TRUE(UIKit::install_fonts());
    EXPECT_TRUE(UIKit::install_fonts()) << "a second call changes nothing";
    EXPECT_FALSE(UIKit::font_family().isEmpty());
    const QFont f = UIKit::font(24);
    // The size is in pixels, not points, so it does not depend on the screen's resolution setting.
    EXPECT_EQ(f.pixelSize(), 24);
    // QFontInfo reports the font really matched, so a silent fallback to another family would show
    // here.
    EXPECT_EQ(QFontInfo(f).family(), UIKit::font_family());
    const QFontMetrics fm(f);
    // Ё and ё are included because they lie outside the continuous block of the other Russian
    // letters, so a font may cover the block and still lack them.
    for (const QChar c : QStringLiteral("ЖЁжёЩщЫы"))
        EXPECT_TRUE(fm.inFont(c)) << int(c.unicode());
    EXPECT_EQ(QApplication::font().family(), UIKit::font_family());
}

// Compares addresses, not contents: buttons with the same key hold the very same style object, so
// a change made through one would show in the others.
TEST(UIKitStyles, SameKeySharesOneStyleObject)
{
    std::unique_ptr<KitButton> a(UIKit::button(QStringLiteral("А"), ButtonKind::primary, nullptr));
    std::unique_ptr<KitButton> b(UIKit::button(QStringLiteral("Б"), ButtonKind::primary, nullptr));
    std::unique_ptr<KitButton> c(UIKit::button(QStringLiteral("В"), ButtonKind::accent, nullptr));
    for (auto st : {KitButton::State::normal, KitButton::State::hovered, KitButton::State::pressed}) {
        EXPECT_EQ(a->style_for(st).get(), b->style_for(st).get());
        EXPECT_NE(a->style_for(st).get(), c->style_for(st).get());
    }
    // Padding and shadow are part of a panel's key: 26 against 24, or a shadow against none, gives
    // a separate object.
    EXPECT_EQ(UIKit::panel_style(UIKit::CARD_BG, 34, true, 26).get(), UIKit::panel_style(UIKit::CARD_BG, 34, true, 26).get());
    EXPECT_NE(UIKit::panel_style(UIKit::CARD_BG, 34, true, 26).get(), UIKit::panel_style(UIKit::CARD_BG, 34, true, 24).get());
    EXPECT_NE(UIKit::panel_style(UIKit::CARD_BG, 34, true, 26).get(), UIKit::panel_style(UIKit::CARD_BG, 34, false, 26).get());
    // The ink only tells button keys apart.
    const auto s1 = UIKit::button_style(UIKit::GREEN, UIKit::INK);
    const auto s2 = UIKit::button_style(UIKit::GREEN, UIKit::INK_SOFT);
    EXPECT_NE(s1.get(), s2.get());
    EXPECT_EQ(rgb(s1->bg), rgb(s2->bg));

    // Fields have their own styles per widget.
    std::unique_ptr<KitField> f1(UIKit::field(QStringLiteral("Имя")));
    std::unique_ptr<KitField> f2(UIKit::field(QStringLiteral("Имя")));
    // Even two fields made with the same arguments do not share, so one can be restyled without
    // touching the other.
    EXPECT_NE(f1->normal_style().get(), f2->normal_style().get());
}

TEST(UIKitStyles, PanelStyle)
{
    const auto with = UIKit::panel_style(UIKit::CARD_BG, 34, true, 26);
    EXPECT_EQ(with->radius, 34);
    // The single padding number applies to all four sides.
    EXPECT_EQ(with->padding, QMargins(26, 26, 26, 26));
    ASSERT_TRUE(with->has_shadow);
    EXPECT_EQ(with->shadow.size, 12);
    EXPECT_EQ(with->shadow.offset, QPoint(0, 5));
    // The alpha is stored as an integer, so 0.2 comes back only approximately.
    EXPECT_NEAR(with->shadow.color.alphaF(), 0.2, 0.01);
    EXPECT_FALSE(UIKit::panel_style(UIKit::CARD_BG, 34, false, 26)->has_shadow);
    // With only a colour given, the radius is the kit's default and the padding 24.
    const auto dflt = UIKit::panel_style(UIKit::LILAC);
    EXPECT_EQ(dflt->radius, UIKit::RADIUS);
    EXPECT_EQ(dflt->padding.left(), 24);
}

// Takes one button through its states by setting the attributes that state() reads, with no real
// pointer involved, and compares both the style objects and the painted pixels.
TEST(UIKitButton, PressedAndHoveredLooks)
{
    int calls = 0;
    std::unique_ptr<KitButton> b(UIKit::button(QStringLiteral("Готово"), ButtonKind::primary, [&] { ++calls; }));
    const auto &normal = b->style_for(KitButton::State::normal);
    const auto &hovered = b->style_for(KitButton::State::hovered);
    const auto &pressed = b->style_for(KitButton::State::pressed);
    EXPECT_TRUE(normal->has_shadow);
    EXPECT_EQ(normal->shadow.size, 7);
    EXPECT_EQ(normal->shadow.offset, QPoint(0, 4));
    EXPECT_FALSE(pressed->has_shadow);
    EXPECT_EQ(pressed->bg.name(), "#84c180");
    EXPECT_EQ(hovered->bg.name(), "#95d491");
    EXPECT_EQ(normal->padding, QMargins(22, 16, 22, 12));
    // Top and bottom trade 4 px: 16 + 12 becomes 12 + 16. The sum stays 28, so the box keeps its
    // height while the caption moves up by 4.
    EXPECT_EQ(pressed->padding, QMargins(22, 12, 22, 16));
    EXPECT_EQ(b->caption_rect(KitButton::State::normal).center().y() - b->caption_rect(KitButton::State::pressed).center().y(), 4);
    EXPECT_EQ(b->font().pixelSize(), 26);
    // The box is the widget less its frame margins; the shadow is painted in those margins,
    // outside the box.
    EXPECT_EQ(b->box_rect().height(), 0 + b->height() - b->frame_margins().top() - b->frame_margins().bottom());

    // The button is in no layout, so it needs a size before anything can be painted.
    b->resize(300, b->minimumHeight());
    EXPECT_EQ(b->minimumHeight() - b->frame_margins().top() - b->frame_margins().bottom(), 76);
    // 12 px in from the box's left edge is inside the 22 px side padding, so the caption cannot
    // cover this pixel and it shows the plain background.
    const QPoint mid = b->box_rect().topLeft() + QPoint(12, b->box_rect().height() / 2);

    EXPECT_EQ(b->state(), KitButton::State::normal);
    EXPECT_EQ(painted_at(b.get(), mid).name(), UIKit::GREEN.name());

    // Stands in for a pointer resting on the button.
    b->setAttribute(Qt::WA_UnderMouse, true);
    EXPECT_EQ(b->state(), KitButton::State::hovered);
    EXPECT_EQ(painted_at(b.get(), mid).name(), "#95d491");

    // The hover attribute is still set here, so this also shows that pressed wins over hovered.
    b->setDown(true);
    EXPECT_EQ(b->state(), KitButton::State::pressed);
    EXPECT_EQ(painted_at(b.get(), mid).name(), "#84c180");
    // No shadow below a pressed box.
    const QPoint below(b->box_rect().center().x(), b->box_rect().bottom() + 3);
    // The point is 3 px under the box, where the normal look casts its shadow; the same point is
    // read again after release to show that it does reach the shadow.
    EXPECT_EQ(painted_at(b.get(), below).alpha(), 0);
    b->setDown(false);
    b->setAttribute(Qt::WA_UnderMouse, false);
    EXPECT_GT(painted_at(b.get(), below).alpha(), 0) << "the normal look has a shadow";

    b->setEnabled(false);
    EXPECT_EQ(b->state(), KitButton::State::disabled);
    // click() does nothing on a disabled button, so it must be enabled again before the calls are
    // counted.
    b->setEnabled(true);

    b->click();
    b->click();
    EXPECT_EQ(calls, 2);
}

TEST(UIKitButton, TextsAreTranslatedWhenMade)
{
    QTemporaryDir dir;
    const QString pack = test_support::make_pack(dir, QStringLiteral("dict"),
                                                 {{QStringLiteral("locales/en.json"),
                                                   R"({"Готово": "Done", "Имя": "Name", "Дела": "Chores", "Привет": "Hello"})"}});
    ASSERT_TRUE(platform::ResourceTree::mount(pack));
    // Set after mounting, since the dictionary is read when the language is set and not when the
    // pack is mounted.
    AppI18n::set_language(QStringLiteral("en"));
    std::unique_ptr<KitButton> b(UIKit::button(QStringLiteral("Готово"), ButtonKind::primary, nullptr));
    std::unique_ptr<KitField> f(UIKit::field(QStringLiteral("Имя")));
    std::unique_ptr<KitTextArea> a(UIKit::text_area(QStringLiteral("Имя")));
    std::unique_ptr<KitLabel> l(UIKit::header(QStringLiteral("Привет")));
    KitTabBar bar = UIKit::tab_bar({QStringLiteral("Дела")}, nullptr);
    // The buttons are children of the track, so holding the track frees them as well.
    std::unique_ptr<QWidget> track(bar.track);
    // Russian is restored and the pack unmounted before the checks. The English texts found below
    // were therefore fixed when the widgets were made, and a failing check leaves no English
    // behind for later cases.
    AppI18n::set_language(QStringLiteral("ru"));
    platform::ResourceTree::unmount_all();

    EXPECT_EQ(b->text(), "Done");
    EXPECT_EQ(f->placeholderText(), "Name");
    EXPECT_EQ(a->placeholderText(), "Name");
    EXPECT_EQ(l->text(), "Hello");
    EXPECT_EQ(bar.buttons.at(0)->text(), "Chores");
    // Set afterwards, a text is shown as given.
    l->setText(QStringLiteral("Готово"));
    EXPECT_EQ(l->text(), "Готово");
}

// A font size in pixels and the outline width a bold label of that size must have.
struct OutlineCase {
    int size;
    int outline;
};

class BoldOutlineTest : public ::testing::TestWithParam<OutlineCase> {};

TEST_P(BoldOutlineTest, WidthFollowsFontSize)
{
    // Sizes between the kit's roles too, so the label itself is made.
    auto bold = std::make_unique<KitLabel>(QStringLiteral("Звёзды"), GetParam().size, UIKit::INK, true, false);
    // Differs from the bold label in the bold flag alone, so that flag is what brings the outline.
    auto plain = std::make_unique<KitLabel>(QStringLiteral("Звёзды"), GetParam().size, UIKit::INK, false, false);
    EXPECT_EQ(bold->outline(), GetParam().outline);
    EXPECT_EQ(plain->outline(), 0);
}

// 26 and 27 sit on either side of the step from 2 to 3, and 35 still has 3, so plain rounding of a
// tenth of the size would not give these widths.
INSTANTIATE_TEST_SUITE_P(Sizes, BoldOutlineTest,
                         ::testing::Values(OutlineCase{20, 2}, OutlineCase{26, 2}, OutlineCase{27, 3}, OutlineCase{30, 3},
                                           OutlineCase{35, 3}, OutlineCase{56, 6}));

TEST(UIKitLabel, BoldOutlineAddsInk)
{
    // Counts pixels more than half opaque, so the faint edges of antialiased letters do not blur
    // the comparison.
    const auto ink_pixels = [](KitLabel *l) {
        l->resize(l->sizeHint());
        const QImage img = snapshot(l);
        int n = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                n += qAlpha(img.pixel(x, y)) > 128;
        return n;
    };
    std::unique_ptr<KitLabel> bold(UIKit::label(QStringLiteral("Ёжик"), FontRole::title, UIKit::INK, true));
    std::unique_ptr<KitLabel> plain(UIKit::label(QStringLiteral("Ёжик"), FontRole::title, UIKit::INK));
    // Asks for more than a quarter more ink. Multiplying before dividing keeps the whole-number
    // limit from being cut early: 402 plain pixels give 502, not 500.
    EXPECT_GT(ink_pixels(bold.get()), ink_pixels(plain.get()) * 5 / 4);
}

// A header gives the same height for any width and refuses to be narrower than its text, while a
// body text trades width for height.
TEST(UIKitLabel, HeaderNeverWrapsBodyAlwaysDoes)
{
    const QString long_text = QStringLiteral("Очень длинный текст, который точно не помещается в одну узкую строку карточки");
    std::unique_ptr<KitLabel> h(UIKit::header(long_text));
    std::unique_ptr<KitLabel> b(UIKit::body(long_text));
    EXPECT_FALSE(h->wraps());
    EXPECT_TRUE(h->bold());
    EXPECT_EQ(rgb(h->color()), rgb(UIKit::INK));
    EXPECT_EQ(h->font_size(), 30);
    EXPECT_TRUE(b->wraps());
    EXPECT_FALSE(b->bold());
    EXPECT_EQ(rgb(b->color()), rgb(UIKit::INK_SOFT));
    EXPECT_EQ(b->font_size(), 24);

    EXPECT_EQ(h->heightForWidth(100), h->sizeHint().height());
    EXPECT_GE(h->minimumSizeHint().width(), h->sizeHint().width());
    // So wide that nothing wraps, which makes this the height of a single line.
    const int one_line = b->heightForWidth(100000);
    // At 200 px the text must take at least three lines, with 2 px allowed for line heights that
    // do not add up exactly.
    EXPECT_GE(b->heightForWidth(200), 3 * one_line - 2);
    // A word longer than the line is broken rather than overflowing.
    std::unique_ptr<KitLabel> word(UIKit::body(QStringLiteral("Сверхдлиннословобезпробеловвообще")));
    EXPECT_GT(word->heightForWidth(80), word->heightForWidth(100000));
}

// A label that may not wrap but gets less width than its text shows the
// text shortened with an ellipsis, drawn exactly as a label holding that
// shortened text would be; with room enough it shows the whole text.
TEST(UIKitLabel, SqueezedLabelEndsWithAnEllipsis)
{
    const QString text = QStringLiteral("Почитать 20 минут: wartet auf die Eltern");
    std::unique_ptr<KitLabel> squeezed(UIKit::label(text, FontRole::compact, UIKit::INK));
    const int width = squeezed->sizeHint().width() / 2;
    squeezed->resize(width, squeezed->sizeHint().height());
    // Shortens the text with the label's own font and width, so the expected picture is built from
    // the same measurements.
    const QString shortened = QFontMetricsF(squeezed->font()).elidedText(text, Qt::ElideRight, width);
    // Guards the comparison: if the text fitted after all, the two pictures would match without
    // any ellipsis being drawn.
    ASSERT_TRUE(shortened.endsWith(QChar(0x2026)));
    std::unique_ptr<KitLabel> expected(UIKit::label(QString(), FontRole::compact, UIKit::INK));
    // Set after the label is made, because a text given to UIKit::label is looked up for
    // translation and one set later is shown as given.
    expected->setText(shortened);
    expected->resize(squeezed->size());
    EXPECT_EQ(snapshot(squeezed.get()), snapshot(expected.get()));
    EXPECT_EQ(squeezed->text(), text) << "only the drawing is shortened";

    std::unique_ptr<KitLabel> whole(UIKit::label(text, FontRole::compact, UIKit::INK));
    whole->resize(whole->sizeHint());
    std::unique_ptr<KitLabel> plain(UIKit::label(text, FontRole::compact, UIKit::INK));
    plain->resize(plain->sizeHint() + QSize(40, 0));
    // The second label has 40 px to spare on the right; cropped to the first one's size it must
    // match, so spare room does not move the text.
    EXPECT_EQ(snapshot(whole.get()), snapshot(plain.get()).copy(whole->rect()));
}

// A title that shrinks to fit is drawn whole at a smaller size where it
// gets less room than its text: the ink spans nearly the whole width, and
// no ellipsis is drawn (a shortened text ends in blank room).
TEST(UIKitLabel, ShrinkingTitleReadsWholeInANarrowBox)
{
    const QString text = QStringLiteral("ЗЕЛЬМОРА");
    std::unique_ptr<KitLabel> title(UIKit::label(text, FontRole::display, UIKit::INK, true));
    // Without this flag a label in the same box is drawn differently, which the `squeezed` label
    // further down shows.
    title->set_shrink_to_fit(true);
    // The minimum has to be below the preferred width, or a layout could never squeeze the title
    // and the shrinking would not come into play.
    EXPECT_LT(title->minimumSizeHint().width(), title->sizeHint().width());
    const int width = title->sizeHint().width() * 2 / 3;
    title->resize(width, title->sizeHint().height());
    const QImage shot = snapshot(title.get());
    // Starts at -1 so that a title that draws nothing fails the check below.
    int right_ink = -1;
    for (int x = 0; x < shot.width(); ++x)
        for (int y = 0; y < shot.height(); ++y)
            if (qAlpha(shot.pixel(x, y)) > 128)
                right_ink = std::max(right_ink, x);
    // For a box 300 px wide the last inked column must lie beyond 270.
    EXPECT_GT(right_ink, width * 9 / 10) << "the last letter reaches the box's end";

    std::unique_ptr<KitLabel> squeezed(UIKit::label(text, FontRole::display, UIKit::INK, true));
    squeezed->resize(title->size());
    EXPECT_NE(snapshot(squeezed.get()), shot);
    // With room enough it looks like any label.
    std::unique_ptr<KitLabel> roomy(UIKit::label(text, FontRole::display, UIKit::INK, true));
    title->resize(roomy->sizeHint());
    roomy->resize(roomy->sizeHint());
    EXPECT_EQ(snapshot(title.get()), snapshot(roomy.get()));
}

// A tab squeezed below its caption's width (a long tab title in a full
// track) draws its caption in a smaller font, down to three quarters of its
// size, and beyond that shortened with an ellipsis within its box.
TEST(UIKitButton, SqueezedTabShrinksItsCaptionThenShortensIt)
{
    // One tab is measured at three widths: its preferred width, 24 px less, and half. These lead
    // to the full-size caption, a smaller font, and a smaller font with an ellipsis.
    const QString text = QStringLiteral("Belohnungen");
    // Out of its track, so the track's row does not size it back.
    const auto tab = [](const QString &caption) {
        const KitTabBar bar = UIKit::tab_bar({caption}, nullptr);
        KitButton *b = bar.buttons.first();
        // Must come before the track is deleted, which would otherwise delete the button along
        // with its other children.
        b->setParent(nullptr);
        delete bar.track;
        return std::unique_ptr<KitButton>(b);
    };
    const auto button = tab(text);
    EXPECT_FALSE(button->hasHeightForWidth()) << "a tab keeps one line";
    const int size = button->font().pixelSize();
    const int full = button->sizeHint().width();
    EXPECT_EQ(button->caption_font(full).pixelSize(), size);
    EXPECT_EQ(button->caption_lines(full), QStringList{text});

    // A little too narrow: the whole caption in a smaller font that fits.
    const int tight = full - 24;
    const QFont smaller = button->caption_font(tight);
    EXPECT_LT(smaller.pixelSize(), size);
    // Whole-number division rounds this limit down, so it is never stricter than three quarters.
    EXPECT_GE(smaller.pixelSize(), size * 3 / 4);
    EXPECT_EQ(button->caption_lines(tight), QStringList{text});
    button->resize(tight, button->sizeHint().height());
    EXPECT_LE(QFontMetrics(smaller).horizontalAdvance(text), button->box_rect().width());

    // Far too narrow: three quarters of the size, and an ellipsis.
    const int half = full / 2;
    // Three quarters rounded up to a whole pixel: for a size of 26, (78 + 3) / 4 gives 20, where
    // the exact value is 19.5.
    EXPECT_EQ(button->caption_font(half).pixelSize(), (size * 3 + 3) / 4);
    const QStringList lines = button->caption_lines(half);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().endsWith(QChar(0x2026)));
    // Only the drawn lines are shortened; the caption itself stays available in full.
    EXPECT_EQ(button->text(), text);

    // What is drawn is that shortened text in that font.
    button->resize(half, button->sizeHint().height());
    // Starts with an empty caption, then receives the shortened text and the smaller font
    // directly, so it has nothing left to shrink or cut.
    const auto expected = tab(QString());
    expected->setFont(button->caption_font(half));
    expected->setText(lines.first());
    // The first tab of a bar starts checked and a checked tab is painted differently, so both must
    // agree before the pictures are compared.
    expected->setChecked(button->isChecked());
    expected->resize(button->size());
    EXPECT_EQ(snapshot(button.get()), snapshot(expected.get()));
}

// A push button narrower than its caption wraps it at word boundaries and
// grows taller, so a long translated caption stays readable; only a single
// word wider than the box is shortened.
TEST(UIKitButton, SqueezedPushButtonWrapsItsCaption)
{
    const QString text = QStringLiteral("Schlüssel für das zweite Elternteil");
    std::unique_ptr<KitButton> button(UIKit::button(text, ButtonKind::lilac, nullptr, 66));
    const int full = button->sizeHint().width();
    EXPECT_EQ(button->caption_lines(full), QStringList{text});
    ASSERT_TRUE(button->hasHeightForWidth());
    EXPECT_EQ(button->heightForWidth(full), button->sizeHint().height());

    const int narrow = full * 55 / 100;
    const QStringList lines = button->caption_lines(narrow);
    EXPECT_GE(lines.size(), 2);
    // Joining the lines with single blanks gives back the original, so the breaks fall between
    // words and no word is lost.
    EXPECT_EQ(lines.join(QLatin1Char(' ')), text) << "every word shown, none shortened";
    const QFontMetrics fm(button->font());
    for (const QString &line : lines)
        EXPECT_LE(fm.horizontalAdvance(line), narrow);
    // Wrapping must add at least one full line spacing, otherwise the second line would have no
    // room of its own.
    EXPECT_GE(button->heightForWidth(narrow), button->heightForWidth(full) + fm.lineSpacing());
    EXPECT_LT(button->minimumSizeHint().width(), narrow) << "may narrow down to its widest word";

    // In a column narrower than the caption, the button takes the column's
    // width and the height its lines need, and draws the two lines.
    QWidget page;
    auto *col = new QVBoxLayout(&page);
    // Without margins the column is exactly as wide as the page, so the button's width can be
    // compared with `narrow` directly.
    col->setContentsMargins(0, 0, 0, 0);
    KitButton *placed = UIKit::button(text, ButtonKind::lilac, nullptr, 66);
    col->addWidget(placed);
    // Takes up the spare height, leaving the button only what its lines ask for.
    col->addStretch(1);
    page.resize(narrow, 600);
    page.show();
    // Applies the layout at once, before the events are handled and the geometry is read.
    col->activate();
    QCoreApplication::processEvents();
    // A button that refused to narrow would push the window wider, so the page's width is checked
    // before the button's.
    EXPECT_EQ(page.width(), narrow);
    EXPECT_EQ(placed->width(), narrow);
    EXPECT_EQ(placed->height(), placed->heightForWidth(narrow));
    const QImage shot = snapshot(placed);
    const QRect box = placed->box_rect();
    const QColor ink = placed->ink_for(KitButton::State::normal);
    // Counts pixel rows that hold at least one pixel nearly as dark as the ink; the break makes a
    // row count once however many letters cross it. It relies on the lilac background being more
    // than 40 brighter than the ink.
    auto inked_rows = [&](int top, int bottom) {
        int rows = 0;
        for (int y = top; y < bottom; ++y)
            for (int x = box.left(); x < box.right(); ++x)
                if (QColor(shot.pixel(x, y)).value() < ink.value() + 40) {
                    ++rows;
                    break;
                }
        return rows;
    };
    EXPECT_GT(inked_rows(box.top(), box.center().y()), 5) << "a line above the middle";
    EXPECT_GT(inked_rows(box.center().y(), box.bottom()), 5) << "and one below it";

    // One word that cannot wrap is drawn smaller, and shortened only when
    // even three quarters of the size do not fit.
    std::unique_ptr<KitButton> word(UIKit::button(QStringLiteral("Donaudampfschifffahrtsgesellschaft"),
                                                  ButtonKind::primary, nullptr));
    const int word_full = word->sizeHint().width();
    // At nine tenths of the width a smaller font is enough, so there is one line and no ellipsis.
    // At half the width the font would have to go below its floor, so the word is shortened.
    EXPECT_EQ(word->caption_lines(word_full * 9 / 10).size(), 1);
    EXPECT_FALSE(word->caption_lines(word_full * 9 / 10).first().endsWith(QChar(0x2026)));
    EXPECT_LT(word->caption_font(word_full * 9 / 10).pixelSize(), word->font().pixelSize());
    const QStringList shortened = word->caption_lines(word_full / 2);
    ASSERT_EQ(shortened.size(), 1);
    EXPECT_TRUE(shortened.first().endsWith(QChar(0x2026)));
}

TEST(UIKitLabel, LabelLetsATapReachTheButtonBeneath)
{
    QWidget window;
    window.resize(400, 200);
    int calls = 0;
    KitButton *button = UIKit::button(QString(), ButtonKind::primary, [&] { ++calls; });
    // The label is laid out inside the button, so it covers part of the area that is meant to be
    // tapped.
    auto *inside = new QVBoxLayout(button);
    KitLabel *label = UIKit::label(QStringLiteral("Помыть посуду"), FontRole::item, UIKit::INK, true);
    inside->addWidget(label);
    auto *outer = new QVBoxLayout(&window);
    outer->addWidget(button);
    window.show();
    // The click goes through the window rather than straight to a widget, so the window must be on
    // screen first.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    const QPoint at = label->mapTo(&window, label->rect().center());
    // childAt passes over widgets that let mouse events through, so finding the button here means
    // the label on top of it does not catch the tap.
    ASSERT_EQ(window.childAt(at), button);
    // Sent to the window so that Qt itself picks the receiver. Clicking the button widget directly
    // would succeed even if the label were in the way.
    QTest::mouseClick(window.windowHandle(), Qt::LeftButton, {}, at);
    EXPECT_EQ(calls, 1);
}

TEST(UIKitButton, LinesLaidOverAButtonFitItsBox)
{
    std::unique_ptr<KitButton> card(UIKit::button(QString(), ButtonKind::primary, nullptr, 100));
    auto *lines = new QVBoxLayout(card.get());
    lines->setContentsMargins(24, 14, 24, 14);
    for (int i = 0; i < 4; ++i)
        lines->addWidget(UIKit::label(QStringLiteral("Строка карточки с делом"), FontRole::item, UIKit::INK, true));
    card->resize(card->sizeHint());
    // The card is never shown, so the layout has to be applied by hand before the lines have a
    // geometry.
    card->layout()->activate();
    // The layout's total hint includes its margins, so the card must ask for more than the bare
    // lines need.
    EXPECT_GE(card->sizeHint().height(), lines->totalSizeHint().height());
    const QRect box = card->box_rect();
    for (int i = 0; i < lines->count(); ++i)
        EXPECT_TRUE(box.contains(lines->itemAt(i)->geometry())) << i;
}

// Values outside 1 to 10000 are moved to the nearer end: 0 and -5 become 1, and 20000 becomes
// 10000. The displayed text is compared as well, since it is what the user sees.
TEST(UIKitFields, NumberFieldClampsIntoRange)
{
    for (const auto &[given, shown] : {std::pair{0, 1}, std::pair{20000, 10000}, std::pair{-5, 1}, std::pair{42, 42}}) {
        std::unique_ptr<KitNumberField> n(UIKit::number_field(given));
        EXPECT_EQ(n->value(), shown) << given;
        EXPECT_EQ(n->field()->text(), QString::number(shown)) << given;
        EXPECT_EQ(n->minimum(), 1);
        EXPECT_EQ(n->maximum(), 10000);
        EXPECT_EQ(n->singleStep(), 1);
    }
}

// A wheel turned over a number field or drop-down is left to the card around
// it (Qt hands an ignored real wheel event on to the scroll area), focused
// or not: points typed into a field once must not change while the card is
// scrolled past it. Nor may a passing wheel take the focus (a spin box's
// default policy), which would start the next turn in a focused field.
TEST(UIKitFields, WheelNeverChangesChoices)
{
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    // Holds the focus in the first round, so the other two widgets are also tried while unfocused.
    auto *typing = new QLineEdit;
    KitNumberField *number = UIKit::number_field(10);
    KitOption *option = UIKit::option();
    option->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The middle of three entries, so a turn in either direction would change it; at the first or
    // last one, half of the turns would have no effect anyway.
    option->setCurrentIndex(1);
    column->addWidget(typing);
    column->addWidget(number);
    column->addWidget(option);
    page.show();
    QApplication::setActiveWindow(&page);
    typing->setFocus();
    QCoreApplication::processEvents();

    EXPECT_NE(number->focusPolicy(), Qt::WheelFocus);
    EXPECT_NE(option->focusPolicy(), Qt::WheelFocus);

    // Sends one wheel turn to the middle of `w` and returns whether the widget kept it. False
    // means that it was ignored and left to whatever lies around the widget.
    const auto wheel_over = [](QWidget *w, QPoint delta) {
        const QPointF at(w->width() / 2.0, w->height() / 2.0);
        QWheelEvent event(at, w->mapToGlobal(at), QPoint(), delta, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(w, &event);
        return event.isAccepted();
    };
    // The number field's inner editor is listed separately because it is a widget of its own that
    // can hold the focus and receive the wheel.
    for (QWidget *focus : QList<QWidget *>{typing, number, number->field(), option}) {
        focus->setFocus();
        QCoreApplication::processEvents();
        ASSERT_TRUE(focus->hasFocus()) << focus->metaObject()->className();
        // An angle of 120 is one notch on an ordinary wheel, so these are one notch down, one up,
        // and five down in a single event.
        for (const QPoint delta : {QPoint(0, -120), QPoint(0, 120), QPoint(0, -600)}) {
            EXPECT_FALSE(wheel_over(number, delta)) << focus->metaObject()->className();
            EXPECT_FALSE(wheel_over(number->field(), delta)) << focus->metaObject()->className();
            EXPECT_FALSE(wheel_over(option, delta)) << focus->metaObject()->className();
        }
        EXPECT_EQ(number->value(), 10);
        EXPECT_EQ(option->currentIndex(), 1);
    }
}

TEST(UIKitFields, FieldFamilyStyles)
{
    // The second argument makes it a password field; without it the typed text is shown, as `open`
    // below confirms.
    std::unique_ptr<KitField> f(UIKit::field(QStringLiteral("Пароль"), true));
    EXPECT_EQ(f->echoMode(), QLineEdit::Password);
    EXPECT_EQ(f->minimumHeight(), 70);
    EXPECT_EQ(f->font().pixelSize(), 25);
    EXPECT_EQ(rgb(f->normal_style()->bg), rgb(UIKit::FIELD_BG));
    EXPECT_EQ(f->normal_style()->radius, 22);
    EXPECT_EQ(f->normal_style()->border, QMargins(2, 2, 2, 2));
    EXPECT_EQ(rgb(f->normal_style()->border_color), rgb(UIKit::FIELD_BORDER));
    EXPECT_EQ(rgb(f->focused_style()->border_color), rgb(UIKit::FOCUS_BORDER));
    EXPECT_EQ(f->palette().color(QPalette::PlaceholderText).name(), UIKit::INK_MUTED.name());
    std::unique_ptr<KitField> open(UIKit::field(QStringLiteral("Имя")));
    EXPECT_EQ(open->echoMode(), QLineEdit::Normal);

    std::unique_ptr<KitOption> o(UIKit::option());
    EXPECT_EQ(o->count(), 0);
    EXPECT_EQ(o->minimumHeight(), 70);
    EXPECT_EQ(o->normal_style()->padding, QMargins(22, 10, 22, 10));
    EXPECT_EQ(rgb(o->pressed_style()->bg), rgb(UIKit::CARD_SOFT));
    // Nothing is focused or pressed here, so the style in use is the normal one.
    EXPECT_EQ(o->current_style().get(), o->normal_style().get());

    std::unique_ptr<KitTextArea> a(UIKit::text_area(QStringLiteral("Список дел")));
    EXPECT_EQ(a->minimumHeight(), 150);
    EXPECT_EQ(a->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(a->normal_style()->padding, QMargins(20, 14, 20, 14));
    // Line breaks come back as a plain \n, so the text can be split into lines on that character.
    a->setPlainText(QStringLiteral("раз\nдва"));
    EXPECT_EQ(a->toPlainText(), "раз\nдва");
}

TEST(UIKitFields, FocusSwitchesToTheFocusedStyle)
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    KitField *a = UIKit::field(QStringLiteral("Имя"));
    KitField *b = UIKit::field(QStringLiteral("Фамилия"));
    layout->addWidget(a);
    layout->addWidget(b);
    window.show();
    window.activateWindow();
    // A widget only counts as focused while its window is the active one, so setFocus before this
    // point would not change the style yet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    a->setFocus();
    EXPECT_EQ(a->current_style().get(), a->focused_style().get());
    EXPECT_EQ(b->current_style().get(), b->normal_style().get());
    // Row 1 lies within the 2 px border, and half the width keeps the point well clear of the
    // rounded corners.
    const QPoint border_at(a->width() / 2, 1);
    EXPECT_EQ(painted_at(a, border_at).name(), UIKit::FOCUS_BORDER.name());
    EXPECT_EQ(painted_at(b, border_at).name(), UIKit::FIELD_BORDER.name());
}

namespace {
// The box around the pixels of the field's hint colour (the muted ink).
QRect hint_ink(KitField *field)
{
    const QImage shot = snapshot(field);
    // Starts as a null rectangle, which |= simply replaces with the first matching pixel. A field
    // that shows no hint therefore returns an empty box, and callers test for that.
    QRect box;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            // Antialiased edges blend into the white field; the glyphs'
            // cores keep the muted ink, warmer than the typed text's
            // edges (red above blue).
            if (std::abs(c.red() - UIKit::INK_MUTED.red()) < 24 && std::abs(c.green() - UIKit::INK_MUTED.green()) < 24
                && std::abs(c.blue() - UIKit::INK_MUTED.blue()) < 24 && c.red() - c.blue() >= 6)
                box |= QRect(x, y, 1, 1);
        }
    return box;
}

// Counts the paint events that reach `widget` during five rounds of event handling. A widget that
// asked for another paint while painting would be counted again in a later round.
int count_paints(QWidget *widget)
{
    struct Counter : QObject {
        int paints = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            // Lets the event through, so the widget still paints while it is being counted.
            return false;
        }
    } counter;
    widget->installEventFilter(&counter);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    widget->removeEventFilter(&counter);
    return counter.paints;
}
} // namespace

// A hint wider than its field (a long label in a phone's card) is drawn
// whole in a smaller font, never shortened while the floor allows, and
// Qt's shortened placeholder is not drawn under it; the typed text keeps
// the field's font and the field its height.
TEST(UIKitFields, LongHintReadsWholeInANarrowField)
{
    // The narrow field is taken through room for 0.85, 0.6 and 0.3 of the hint's full width, which
    // must give one smaller line, two lines, and one shortened line. The wide field beside it
    // shows the hint at full size for comparison.
    const QString hint = QStringLiteral("Имя родителя: мама, папа...");
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    KitField *wide = UIKit::field(hint);
    KitField *narrow = UIKit::field(hint);
    layout->addWidget(wide);
    layout->addWidget(narrow);
    const QFont base = narrow->font();
    const qreal advance = QFontMetricsF(base).horizontalAdvance(hint);
    // Text margins and QLineEdit's own two pixels a side.
    const int frame = narrow->textMargins().left() + narrow->textMargins().right() + 4;
    // Leaves the wide field 40 px more than the hint needs, so its hint is not shrunk.
    window.resize(int(advance) + frame + 40, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Only the text's share is scaled; the frame is added back whole, so the hint gets exactly
    // 0.85 of its full width.
    narrow->setFixedWidth(int(advance * 0.85) + frame);
    QCoreApplication::processEvents();

    EXPECT_EQ(wide->hint_font(), base);
    EXPECT_EQ(wide->hint_lines(), QStringList{hint});
    EXPECT_EQ(narrow->placeholderText(), hint);
    EXPECT_EQ(narrow->hint_lines(), QStringList{hint});
    const QFont fitted = narrow->hint_font();
    EXPECT_LT(fitted.pixelSize(), base.pixelSize());
    EXPECT_GE(fitted.pixelSize(), base.pixelSize() * KitField::HINT_FLOOR);
    EXPECT_LE(QFontMetricsF(fitted).horizontalAdvance(hint), narrow->width() - frame);

    const QRect full = hint_ink(wide);
    const QRect small = hint_ink(narrow);
    // Both boxes must hold some ink, or the comparisons of their sizes below would mean nothing.
    ASSERT_FALSE(full.isEmpty());
    ASSERT_FALSE(small.isEmpty());
    EXPECT_LT(small.height(), full.height()) << "one smaller hint, no full-size one under it";
    EXPECT_LE(small.right(), narrow->width() - narrow->textMargins().right());
    EXPECT_GE(small.width(), QFontMetricsF(fitted).horizontalAdvance(hint) * 0.9) << "the whole hint, not its start";
    // One paint may still be pending from the steps before; more than that would mean that
    // painting triggers painting.
    EXPECT_LE(count_paints(narrow), 1) << "painting the hint asks for no further paint";

    const int height = narrow->height();
    narrow->setText(QStringLiteral("Мама"));
    QCoreApplication::processEvents();
    // The smaller size belongs to the hint alone, so the typed text is still drawn in the field's
    // own font.
    EXPECT_EQ(narrow->font(), base);
    EXPECT_EQ(narrow->height(), height);
    EXPECT_TRUE(hint_ink(narrow).isEmpty()) << "no hint over typed text";
    narrow->clear();
    // Clearing the text brings the hint back in exactly the same place and size.
    EXPECT_EQ(hint_ink(narrow), small);

    // Too narrow for one line at the floor: two lines, each within the
    // field, and at the floor's size shortened beyond that.
    const int floor = int(std::ceil(base.pixelSize() * KitField::HINT_FLOOR));
    // The floor is rounded up because pixel sizes are whole numbers and rounding down would go
    // below it.
    narrow->setFixedWidth(int(advance * 0.6) + frame);
    QCoreApplication::processEvents();
    const QStringList two = narrow->hint_lines();
    ASSERT_EQ(two.size(), 2);
    // The hint is broken at a blank and nothing is dropped.
    EXPECT_EQ(two.join(QLatin1Char(' ')), hint);
    EXPECT_GE(narrow->hint_font().pixelSize(), floor);
    for (const QString &line : two)
        EXPECT_LE(QFontMetricsF(narrow->hint_font()).horizontalAdvance(line), narrow->width() - frame) << line.toStdString();
    const QRect stacked = hint_ink(narrow);
    // Two lines must be clearly taller than one, even though each may be drawn in a smaller font
    // than the single line was.
    EXPECT_GT(stacked.height(), small.height() * 3 / 2) << "drawn on two lines";
    EXPECT_GE(stacked.top(), 0);
    EXPECT_LT(stacked.bottom(), narrow->height());
    narrow->setFixedWidth(int(advance * 0.3) + frame);
    QCoreApplication::processEvents();
    EXPECT_EQ(narrow->hint_font().pixelSize(), floor);
    ASSERT_EQ(narrow->hint_lines().size(), 1);
    EXPECT_TRUE(narrow->hint_lines().first().endsWith(QChar(0x2026)));
    // Back to the width that shrinks the hint to one line, so this field can serve as the
    // reference for `later`.
    narrow->setFixedWidth(int(advance * 0.85) + frame);
    QCoreApplication::processEvents();

    // A hint set after the field was laid out is fitted as well.
    KitField *later = UIKit::field(QStringLiteral("Имя"));
    layout->addWidget(later);
    later->setFixedWidth(narrow->width());
    QCoreApplication::processEvents();
    // The box of a hint that fits, kept to show at the end that switching to a long hint and back
    // leaves no trace.
    const QRect short_hint = hint_ink(later);
    later->setPlaceholderText(QStringLiteral("Имя: мама"));
    QCoreApplication::processEvents();
    EXPECT_EQ(hint_ink(later).height(), short_hint.height()) << "a hint that fits keeps the field's size";
    later->setPlaceholderText(hint);
    // Paints at once instead of waiting for the next paint event, so the palette read below
    // belongs to the new hint.
    later->repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(hint_ink(later), hint_ink(narrow));
    // While the kit draws the fitted hint itself, the palette's placeholder colour is fully
    // transparent. Otherwise QLineEdit would draw its own shortened copy beneath.
    EXPECT_EQ(later->palette().color(QPalette::Active, QPalette::PlaceholderText).alpha(), 0)
        << "Qt's own placeholder is not drawn";
    later->setPlaceholderText(QStringLiteral("Имя"));
    later->repaint();
    QCoreApplication::processEvents();
    // A hint that fits gets its visible colour back. name() leaves alpha out, so the pixel check
    // after it is what shows that the hint can really be seen.
    EXPECT_EQ(later->palette().color(QPalette::Active, QPalette::PlaceholderText).name(), UIKit::INK_MUTED.name());
    EXPECT_EQ(hint_ink(later), short_hint);
}

// The bar only reports taps. Each button toggles by itself and nothing releases the others, so the
// code that uses the bar has to set the checked states to match the page it shows.
TEST(UIKitTabBar, ToggleBehaviour)
{
    QList<int> changes;
    KitTabBar bar = UIKit::tab_bar({QStringLiteral("Дети"), QStringLiteral("Дела"), QStringLiteral("Награды"), QStringLiteral("Школа")},
                                   [&](int i) { changes << i; });
    std::unique_ptr<QWidget> track(bar.track);
    ASSERT_EQ(bar.buttons.size(), 4);
    EXPECT_TRUE(changes.isEmpty()) << "making the bar calls nothing";
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(bar.buttons[i]->isCheckable());
        EXPECT_EQ(bar.buttons[i]->isChecked(), i == 0);
        EXPECT_TRUE(bar.track->isAncestorOf(bar.buttons[i]));
    }
    // A checked tab uses the pressed look although no one is holding it down.
    EXPECT_EQ(bar.buttons[0]->state(), KitButton::State::pressed);
    EXPECT_EQ(rgb(bar.buttons[0]->ink_for(KitButton::State::pressed)), rgb(UIKit::INK));
    EXPECT_EQ(rgb(bar.buttons[1]->ink_for(KitButton::State::normal)), rgb(UIKit::INK_SOFT));
    // An unselected tab has a fully transparent background, so the track shows through.
    EXPECT_EQ(bar.buttons[1]->style_for(KitButton::State::normal)->bg.alpha(), 0);
    EXPECT_EQ(rgb(bar.buttons[1]->style_for(KitButton::State::pressed)->bg), rgb(UIKit::TAB_ACTIVE));
    EXPECT_EQ(rgb(bar.track->kit_style()->bg), rgb(UIKit::PILL_TRACK));
    EXPECT_EQ(bar.track->kit_style()->radius, 24);

    // The track is never shown, so it needs a size before the clicks.
    bar.track->resize(bar.track->sizeHint());
    QTest::mouseClick(bar.buttons[1], Qt::LeftButton);
    EXPECT_EQ(changes, QList<int>{1});
    EXPECT_TRUE(bar.buttons[1]->isChecked());
    EXPECT_TRUE(bar.buttons[0]->isChecked()) << "the kit does not make tabs exclusive";

    QTest::mouseClick(bar.buttons[0], Qt::LeftButton);
    // Tapping the tab that is already selected reports it again, and the button is left unchecked.
    EXPECT_EQ(changes, (QList<int>{1, 0}));
    EXPECT_FALSE(bar.buttons[0]->isChecked()) << "a tap on the pressed tab releases it";
}

// A row of tabs wider than its track slides; each end it continues past
// shows a white badge with a chevron, so the last tab in view does not read
// as cut nor as the last one. A row that fits shows none.
TEST(UIKitTabBar, FullTrackShowsWhichWayMoreTabsAre)
{
    const QStringList titles{QStringLiteral("Kinder"), QStringLiteral("Aufgaben"), QStringLiteral("Belohnungen"),
                             QStringLiteral("Schule")};
    KitTabBar bar = UIKit::tab_bar(titles, nullptr);
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    layout->addWidget(bar.track);
    layout->addStretch(1);
    window.resize(300, 200);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QCoreApplication::processEvents();
    auto *strip = bar.track->findChild<QScrollArea *>(QStringLiteral("tab_strip"));
    ASSERT_TRUE(strip);
    QScrollBar *slide = strip->horizontalScrollBar();
    // A range above zero means the row really is wider than the view; without it no badge would be
    // due and the checks below would be pointless.
    ASSERT_GT(slide->maximum(), 0);
    // The view's place in the track's coordinates, since it is the track that is rendered and
    // read.
    const QRect view(strip->viewport()->mapTo(bar.track, QPoint()), strip->viewport()->size());
    // 6 px in from the end, 26 px across.
    const QPoint left(view.left() + 19, view.center().y());
    // right() is the last column inside the view, so adding 1 gives its outer edge. From there it
    // is 6 px plus half of 26, 19 in all, to the badge's centre.
    const QPoint right(view.right() + 1 - 19, view.center().y());
    const auto badge_at = [&](QPoint at) { return painted_at(bar.track, at).name() == UIKit::TAB_ACTIVE.name(); };

    // Only the right end is read here. The first tab is checked and painted in the same TAB_ACTIVE
    // colour as the badge, so near the left end the two could be confused.
    slide->setValue(slide->minimum());
    EXPECT_TRUE(badge_at(right)) << "more tabs to the right";
    slide->setValue(slide->maximum());
    EXPECT_TRUE(badge_at(left)) << "more tabs to the left";
    EXPECT_FALSE(badge_at(right)) << "the row ends here";

    window.resize(1200, 200);
    QCoreApplication::processEvents();
    // The row now fits and cannot slide, so no badge is due at either end.
    EXPECT_EQ(slide->maximum(), 0);
    // The view has changed its width with the window, so the right-hand point is worked out
    // afresh; the one from before would lie somewhere inside the row.
    EXPECT_FALSE(badge_at(QPoint(strip->viewport()->mapTo(bar.track, QPoint()).x() + strip->viewport()->width() - 19,
                                 view.center().y())));
}

TEST(UIKitChips, ChipAndPillContents)
{
    std::unique_ptr<RoundedPanel> plain(UIKit::chip(QStringLiteral("Звёзды: 5"), UIKit::AMBER, UIKit::INK_ON_AMBER));
    // Direct children only, so that nothing nested inside the label is counted.
    const auto children = plain->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    ASSERT_EQ(children.size(), 1);
    auto *label = qobject_cast<KitLabel *>(children.first());
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(label->bold());
    EXPECT_EQ(label->font_size(), 23);
    EXPECT_EQ(plain->kit_style()->padding, QMargins(20, 8, 20, 10));
    EXPECT_FALSE(plain->kit_style()->has_shadow);

    StarIcon *star = UIKit::star_icon();
    std::unique_ptr<RoundedPanel> with(UIKit::chip(QStringLiteral("5"), UIKit::AMBER, UIKit::INK_ON_AMBER, FontRole::compact, star));
    // With an icon the chip's first item is a row layout holding icon and label. Without one it is
    // the label, for which layout() would return null.
    auto *row = qobject_cast<QHBoxLayout *>(with->content()->itemAt(0)->layout());
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->spacing(), 8);
    EXPECT_EQ(row->itemAt(0)->widget(), star);
    EXPECT_NE(qobject_cast<KitLabel *>(row->itemAt(1)->widget()), nullptr);

    // QColor ignores the alpha of a plain number like this, so both colours are opaque although no
    // alpha is written.
    std::unique_ptr<RoundedPanel> pill(UIKit::status_pill(QStringLiteral("выполнено"), QColor(0xcdebc6), QColor(0x2e5c38)));
    EXPECT_EQ(pill->kit_style()->padding, QMargins(16, 5, 16, 7));
    auto *pl = pill->findChild<KitLabel *>();
    ASSERT_NE(pl, nullptr);
    EXPECT_EQ(pl->font_size(), 20);
    EXPECT_TRUE(pl->bold());
}

// The shapes are static functions of a size, so they can be checked as points, without painting.
TEST(UIKitIcons, StarAndTickGeometry)
{
    const QPolygonF star = StarIcon::outline(QSizeF(40, 20));
    // Five tips and five inner corners, taking turns, beginning with the tip at the top.
    ASSERT_EQ(star.size(), 10);
    EXPECT_NEAR(star[0].x(), 20.0, 1e-9);
    EXPECT_NEAR(star[0].y(), 0.0, 1e-9);
    EXPECT_GT(star[2].x(), star[0].x()) << "clockwise on screen";
    // In a 40 x 20 box the centre is (20, 10) and the shorter side gives a radius of 10, so the
    // inner corners lie 4.6 from the centre.
    EXPECT_NEAR(QLineF(QPointF(20, 10), star[1]).length(), 0.46 * 10, 1e-9);

    std::unique_ptr<StarIcon> s(UIKit::star_icon(30.0, UIKit::CORAL));
    EXPECT_EQ(s->minimumSize(), QSize(30, 30));
    EXPECT_EQ(s->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    s->resize(30, 30);
    EXPECT_EQ(painted_at(s.get(), QPoint(15, 15)).name(), UIKit::CORAL.name());
    // The corner lies outside the star and must stay unpainted.
    EXPECT_EQ(painted_at(s.get(), QPoint(1, 1)).alpha(), 0);

    std::unique_ptr<CheckIcon> c(UIKit::check_icon());
    EXPECT_EQ(rgb(c->color), rgb(UIKit::TICK));
    EXPECT_DOUBLE_EQ(CheckIcon::line_width(QSizeF(10, 10)), 3.0);
    // Five times the box gives not much more than twice the line, so the width is not simply
    // proportional and small ticks stay readable.
    EXPECT_DOUBLE_EQ(CheckIcon::line_width(QSizeF(50, 50)), 7.0);
    // In a box of 100 x 50 the points lie at 16, 40 and 86 percent of the width and at 54, 78 and
    // 22 percent of the height, so the tick stretches with its box.
    EXPECT_EQ(CheckIcon::polyline(QSizeF(100, 50)), QPolygonF({QPointF(16, 27), QPointF(40, 39), QPointF(86, 11)}));
}

TEST(UIKitShapes, LineSpacerAndIconRow)
{
    std::unique_ptr<ColorRect> line(UIKit::hline());
    EXPECT_EQ(line->minimumHeight(), 2);
    EXPECT_EQ(rgb(line->color), rgb(UIKit::LINE));
    std::unique_ptr<QWidget> gap(UIKit::spacer(0));
    // A height of 0 is taken as given and not replaced by some default.
    EXPECT_EQ(gap->minimumHeight(), 0);
    std::unique_ptr<QWidget> gap2(UIKit::spacer(18));
    EXPECT_EQ(gap2->minimumHeight(), 18);

    std::unique_ptr<QWidget> row(UIKit::icon_row(UIKit::check_icon(), QStringLiteral("Готово"), FontRole::small, UIKit::INK, true));
    auto *layout = qobject_cast<QHBoxLayout *>(row->layout());
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 10);
    ASSERT_EQ(layout->count(), 2);
    // The row's first item is a holder around the icon, not the icon itself, so the icon has to be
    // searched for inside it.
    EXPECT_NE(layout->itemAt(0)->widget()->findChild<CheckIcon *>(), nullptr);
    auto *label = qobject_cast<KitLabel *>(layout->itemAt(1)->widget());
    ASSERT_NE(label, nullptr);
    EXPECT_FALSE(label->wraps());
    EXPECT_TRUE(label->bold());
}

// A column width to lay the card out in, with a name that becomes the test's suffix.
struct GrowCase {
    const char *name;
    int width;
};

// gtest finds this by the argument's type, so it must stay in GrowCase's namespace. Without it a
// case would be printed as raw bytes, including a pointer that can change from run to run.
void PrintTo(const GrowCase &c, std::ostream *os)
{
    *os << c.name;
}

class ButtonGrowsToItsLines : public ::testing::TestWithParam<GrowCase> {};

// A pressable card as a screen lays it out: a long wrapping title beside a
// points chip and a second line, over a button in a column of fixed width.
// The card takes the column's width (not its lines' preferred width) and
// grows as tall as the wrapped title needs, so nothing overlaps or is cut.
TEST_P(ButtonGrowsToItsLines, TitleKeepsItsLinesBesideTheChip)
{
    const GrowCase c = GetParam();
    QWidget page;
    auto *col = new QVBoxLayout(&page);
    col->setContentsMargins(0, 0, 0, 0);
    KitButton *card = UIKit::button(QString(), ButtonKind::primary, nullptr, 100);
    auto *lines = new QVBoxLayout(card);
    lines->setContentsMargins(24, 14, 24, 14);
    auto *top = new QHBoxLayout;
    top->setSpacing(10);
    KitLabel *title = UIKit::label(QStringLiteral("Разобрать все книги на полке и протереть пыль"), FontRole::item, UIKit::INK,
                                   true, true);
    RoundedPanel *chip = UIKit::chip(QStringLiteral("+10"), Qt::white, UIKit::INK, FontRole::small, UIKit::star_icon());
    // The stretch of 1 gives the title all the width the chip leaves over, and that width decides
    // how many lines it needs.
    top->addWidget(title, 1);
    top->addWidget(chip);
    lines->addLayout(top);
    KitLabel *sub = UIKit::label(QStringLiteral("отправить на проверку"), FontRole::fine, UIKit::INK);
    lines->addWidget(sub);
    col->addWidget(card);
    col->addStretch(1);
    // Much taller than the card needs, so the page's height never limits how far the card grows.
    page.resize(c.width, 1200);
    page.show();
    col->activate();
    QCoreApplication::processEvents();

    EXPECT_EQ(page.width(), c.width) << "the card must not widen its column";
    EXPECT_EQ(card->width(), c.width);
    EXPECT_EQ(card->height(), card->heightForWidth(c.width));
    // The title's height is checked at the width it really received, since that is what decides
    // its line count.
    EXPECT_GE(title->height(), title->heightForWidth(title->width()));
    // Nested layouts create no widgets of their own, so title and chip are both children of the
    // card and their geometries can be compared directly.
    EXPECT_FALSE(title->geometry().intersects(chip->geometry()));
    const QRect box = card->box_rect();
    // The casts give the list one common element type, which the compiler cannot work out from
    // three different pointer types.
    for (QWidget *w : {static_cast<QWidget *>(title), static_cast<QWidget *>(chip), static_cast<QWidget *>(sub)})
        EXPECT_TRUE(box.contains(w->geometry())) << w->metaObject()->className();
}

INSTANTIATE_TEST_SUITE_P(Widths, ButtonGrowsToItsLines,
                         ::testing::Values(GrowCase{"phone", 420}, GrowCase{"desktop", 900}),
                         [](const auto &info) { return std::string(info.param.name); });
