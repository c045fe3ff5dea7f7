// The screen host with real widgets (no island): layout after three frames,
// the card's place for each shape and kind, the fade, and form values kept
// across a language switch.
#include "host_probe.h"

#include "kit/language_service.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QSpinBox>
#include <gtest/gtest.h>

namespace {

// The container must already have a layout, as the pointer is used unchecked. Adding to the layout
// also makes the container the child's parent, and so its owner.
void add(QWidget *container, QWidget *child)
{
    container->layout()->addWidget(child);
}

// A screen of one kind whose content needs `content_px` (and whose header
// needs `header_px`, when above 0).
std::function<void(ProbeHost &)> plain_screen(ScreenKind kind, int content_px, int header_px = 0)
{
    // The captures are copies, because the host keeps the builder and runs it again on each
    // refresh, long after this call has returned.
    return [=](ProbeHost &h) {
        // Clearing comes first so that a second run replaces the screen instead of adding to it.
        // The fit comes last, once the content it measures is in place.
        h._clear_content();
        h._layout_screen(kind);
        if (is_logo_kind(kind))
            h._show_logo(QStringLiteral("ЗЕЛЬМОРА"), QStringLiteral("Маленькие дела — большие открытия"));
        add(h.content, UIKit::spacer(content_px));
        if (header_px > 0)
            add(h.card_header, UIKit::spacer(header_px));
        h._fit_card();
    };
}

// Shared base of the tests below. Time stands still in it unless a test moves it: frames advance
// through step_frames and animations through the driver, so the counts and opacities are exact.
class HostTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The language is shared by the whole process and several tests switch it, so each test
        // starts again from Russian.
        AppI18n::set_language(QStringLiteral("ru"));
        // Installed before a host exists, so that its animations already run on the test's clock.
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }

    // Returns a host that has built its first screen but not yet laid it out: the end of a frame
    // runs pending events without stepping the frame clock. Tests call step_frames(3) when they
    // need the card in place.
    std::unique_ptr<ProbeHost> make_host(int w, int h, std::function<void(ProbeHost &)> screen)
    {
        auto host = std::make_unique<ProbeHost>();
        // Set before start(), because the first refresh comes from there and does nothing while no
        // builder is set.
        host->screen = std::move(screen);
        host->resize(w, h);
        host->show();
        host->start();
        end_of_frame();
        return host;
    }

    // The hosts are locals of the test bodies, so they are gone before TearDown uninstalls this
    // driver.
    ManualAnimationDriver driver;
};

struct ShapeCase {
    const char *name;
    int w, h;
    ScreenKind kind;
    int content_px;
    int header_px;
    // Position and size, unlike the edges in the layout test: a card from 560 to 980 is written
    // here as top 560, height 420.
    QRect box;
    bool logo;
    bool fade;
};

void PrintTo(const ShapeCase &c, std::ostream *os)
{
    *os << c.name;
}

// HostTest is already a GoogleTest fixture, so the parameter comes in through the interface class;
// TestWithParam would bring a second Test base.
class HostShapes : public HostTest, public ::testing::WithParamInterface<ShapeCase> {};

TEST_P(HostShapes, CardStandsWhereTheShapeAndKindSay)
{
    const ShapeCase &c = GetParam();
    auto host = make_host(c.w, c.h, plain_screen(c.kind, c.content_px, c.header_px));
    step_frames(3);
    // Building the screen arms the layout more than once, yet the three frames must end in a
    // single layout. The checks below mean nothing if it has not run.
    ASSERT_EQ(host->layouts_applied(), 1);
    EXPECT_EQ(card_box(*host), c.box);
    EXPECT_EQ(!host->logo_box->isHidden(), c.logo);
    // The logo and the top bar exclude each other, so one flag covers both.
    EXPECT_EQ(!host->top_bar->isHidden(), !c.logo);
    // The driver has not advanced, so a card that fades is still transparent here, while one that
    // does not fade stays opaque.
    EXPECT_EQ(host->card_opacity() < 0.01, c.fade);
}

// The boxes are whole pixels taken from the layout's fractions. For the tall login the top is 2340
// - 44 - 1591.2 = 704.8, rounded to 705, which leaves 2296 - 705 = 1591 of height. In the wide
// shape Start is centred at 420 high, while Connect fills the height like Parent: 1000 - 24 - 108
// = 868.
INSTANTIATE_TEST_SUITE_P(
    Layout, HostShapes,
    ::testing::Values(
        ShapeCase{"narrow_child", 1000, 1000, ScreenKind::Child, 300, 0, QRect(20, 560, 960, 420), false, true},
        ShapeCase{"narrow_parent", 1000, 1000, ScreenKind::Parent, 300, 40, QRect(20, 525, 960, 455), false, true},
        ShapeCase{"narrow_about_tall_no_fade", 1000, 1000, ScreenKind::About, 2000, 0, QRect(20, 150, 960, 830),
                  false, false},
        ShapeCase{"phone_start_short", 1080, 2340, ScreenKind::Start, 300, 0, QRect(24, 1881, 1032, 415), true,
                  true},
        // 0.68 h = 1591.2; the rest scrolls inside the card.
        ShapeCase{"phone_login_tall", 1080, 2340, ScreenKind::Login, 2000, 0, QRect(24, 705, 1032, 1591), true,
                  true},
        ShapeCase{"wide_parent", 1920, 1080, ScreenKind::Parent, 300, 0, QRect(1196, 108, 700, 948), false, true},
        ShapeCase{"wide_start", 1920, 1080, ScreenKind::Start, 300, 0, QRect(1196, 330, 700, 420), true, true},
        ShapeCase{"exact_ratio_wide", 1100, 1000, ScreenKind::Connect, 300, 0, QRect(504, 108, 572, 868), true,
                  true}),
    [](const auto &info) { return std::string(info.param.name); });

// The language matters as much as the window, since the length of the translated tagline decides
// whether it has to wrap.
struct LogoCase {
    const char *name;
    const char *language;
    int w, h;
};

void PrintTo(const LogoCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostLogo : public HostTest, public ::testing::WithParamInterface<LogoCase> {};

// The logo's title and tagline stay whole inside the logo box in every
// language, also on a phone-width window where a one-line tagline is wider
// than the box: every line of each label fits its width and height, and the
// labels stand inside the box (a title too wide for the box is drawn
// smaller instead), and the card stands below the box.
TEST_P(HostLogo, TitleAndTaglineFitTheLogoBox)
{
    const LogoCase &c = GetParam();
    // Chosen before the host is built, so that the first logo is already made and measured in this
    // language.
    AppI18n::set_language(QString::fromLatin1(c.language));
    auto host = make_host(c.w, c.h, plain_screen(ScreenKind::Start, 300));
    step_frames(3);
    // The labels get their final geometry from layout requests posted during the third frame, so
    // these have to run before anything is measured.
    end_of_frame();
    ASSERT_FALSE(host->logo_box->isHidden());
    const auto labels = host->logo_box->findChildren<KitLabel *>();
    ASSERT_EQ(labels.size(), 2);
    // A child's geometry is given in its parent's coordinates, so it is compared with the box's
    // own rectangle and not with the box's place in the host.
    const QRect box = host->logo_box->rect();
    for (const KitLabel *label : labels) {
        EXPECT_TRUE(box.contains(label->geometry())) << label->text().toStdString();
        // A label that wraps or shrinks may prefer more width than it gets; for the rest, a wider
        // size hint would mean cut text.
        if (!label->shrinks_to_fit() && !label->wraps()) {
            EXPECT_LE(label->sizeHint().width(), label->width()) << label->text().toStdString();
        }
        // The height the text takes when broken at its present width. A lower label would lose its
        // last line.
        EXPECT_GE(label->height(), label->heightForWidth(label->width())) << label->text().toStdString();
    }
    // In the wide shape the card stands beside the logo, so its top says nothing about an overlap.
    if (!host_layout::is_wide(c.w, c.h)) {
        EXPECT_GE(card_box(*host).top(), host->logo_box->geometry().bottom());
    }
    AppI18n::set_language(QStringLiteral("ru"));
}

// The 540 and 360 wide windows take the narrow shape. 1280 x 720 has a ratio of about 1.78 and
// takes the wide one, where the card check is skipped.
INSTANTIATE_TEST_SUITE_P(Languages, HostLogo,
                         ::testing::Values(LogoCase{"ru_phone", "ru", 540, 960}, LogoCase{"en_phone", "en", 540, 960},
                                           LogoCase{"de_phone", "de", 540, 960},
                                           LogoCase{"ru_small_phone", "ru", 360, 640},
                                           LogoCase{"de_small_phone", "de", 360, 640},
                                           LogoCase{"ru_desktop", "ru", 1280, 720},
                                           LogoCase{"de_desktop", "de", 1280, 720}),
                         [](const auto &info) { return std::string(info.param.name); });

// Uses one host for both strips: a parent screen shows the top bar, then a start screen takes its
// place and shows the logo.
TEST_F(HostTest, WideStripsStandLeftOfTheCard)
{
    auto host = make_host(1920, 1080, plain_screen(ScreenKind::Parent, 300));
    host->_set_top_chips({UIKit::chip(QStringLiteral("10"), UIKit::GOLD, UIKit::INK)});
    step_frames(3);
    const QRect bar = host->top_bar->geometry();
    EXPECT_EQ(bar.left(), 30);
    // Written as x plus width because QRect::right() is one less than the real edge. The 1176 is
    // the card's left edge, 1196, less 20.
    EXPECT_EQ(bar.x() + bar.width(), 1176);
    EXPECT_EQ(bar.top(), 32);
    EXPECT_TRUE(host->logo_box->isHidden());

    host->screen = plain_screen(ScreenKind::Start, 300);
    // Switching the language refreshes the host, which runs the builder set on the line before and
    // arms a new layout.
    host->_cycle_language();
    step_frames(3);
    const QRect logo = host->logo_box->geometry();
    EXPECT_EQ(logo.left(), 30);
    EXPECT_EQ(logo.x() + logo.width(), 1176);
    EXPECT_EQ(logo.top(), 70);
    EXPECT_TRUE(host->top_bar->isHidden());
}

// No frame is stepped here, so this is the state seen between the first show and the first layout.
TEST_F(HostTest, BeforeTheFirstLayoutTheCardLiesAlongTheBottom)
{
    auto host = make_host(800, 1200, plain_screen(ScreenKind::Child, 300));
    const QRect card = host->bottom_card->geometry();
    EXPECT_EQ(card.left(), 0);
    EXPECT_EQ(card.width(), 800);
    // The last row inside the window: QRect::bottom() of a card that ends at 1200 is 1199.
    EXPECT_EQ(card.bottom(), 1199);
    EXPECT_EQ(card.height(), host->bottom_card->minimumSizeHint().height());
    // The button is 141 wide and starts 165 before the right edge, which leaves 24 free. It does
    // not wait for the card's layout.
    EXPECT_EQ(button_box(*host), QRect(800 - 165, 22, 141, 56));
}

TEST_F(HostTest, LayoutComesInTheThirdFrameAfterTheLastArming)
{
    auto host = make_host(1000, 1000, plain_screen(ScreenKind::Child, 300));
    // The counter starts at 3 and loses one per frame; the layout runs when it reaches 0, and it
    // then stays at 0 until something arms it again.
    EXPECT_EQ(host->fit_frames(), 3);
    step_frames(2);
    EXPECT_EQ(host->layouts_applied(), 0);
    step_frames(1);
    EXPECT_EQ(host->layouts_applied(), 1);
    step_frames(10);
    EXPECT_EQ(host->layouts_applied(), 1);
    EXPECT_EQ(host->fit_frames(), 0);

    // A burst of rebuilds, re-fits and a resize gives one layout with the
    // last kind, three frames after the last arming.
    host->_layout_screen(ScreenKind::Child);
    // The count goes 3, 2, back to 3 on the fit, then 1 after two frames. The next arming sets 3
    // again, so two more frames leave 1 and the third lays out. Without the restart the layout
    // would have run already.
    step_frames(1);
    host->_fit_card();
    step_frames(2);
    host->resize(1000, 1000);
    host->_layout_screen(ScreenKind::Parent);
    step_frames(2);
    EXPECT_EQ(host->layouts_applied(), 1);
    step_frames(1);
    EXPECT_EQ(host->layouts_applied(), 2);
    EXPECT_EQ(host->screen_kind(), ScreenKind::Parent);
    // 525 is the top for a parent card. The content was built for a child screen, whose top would
    // be 560, so the kind given last is the one in force.
    EXPECT_EQ(card_box(*host).top(), 525);
}

TEST_F(HostTest, ResizeRefitsTheCardThreeFramesLater)
{
    auto host = make_host(1000, 1000, plain_screen(ScreenKind::Start, 300));
    step_frames(3);
    host->resize(1920, 1080);
    // The button follows the resize at once; the card waits for the three frames.
    EXPECT_EQ(button_box(*host), QRect(1920 - 165, 22, 141, 56));
    step_frames(2);
    EXPECT_EQ(host->layouts_applied(), 1);
    step_frames(1);
    EXPECT_EQ(host->layouts_applied(), 2);
    EXPECT_EQ(card_box(*host), QRect(1196, 330, 700, 420));
    EXPECT_EQ(host->refreshes, 1); // a resize re-fits, it does not rebuild
}

TEST_F(HostTest, CardFadesInOverTwentyTwoHundredthsAndRestarts)
{
    auto host = make_host(1000, 1000, plain_screen(ScreenKind::Child, 300));
    // Before the first layout the card is opaque; the fade begins with the layout.
    EXPECT_DOUBLE_EQ(host->card_opacity(), 1.0);
    step_frames(3);
    // An animation starts through queued events, so the driver has nothing to advance until these
    // have run.
    start_animations();
    EXPECT_DOUBLE_EQ(host->card_opacity(), 0.0);
    // Half of the 220 ms, so the card is half opaque.
    driver.advance_ms(110);
    EXPECT_NEAR(host->card_opacity(), 0.5, 0.01);

    // A new fade during the running one starts again from transparent.
    host->_slide_card();
    start_animations();
    EXPECT_DOUBLE_EQ(host->card_opacity(), 0.0);
    // Tells a restart from a continued fade: 110 + 200 = 310 ms would be past the end of the first
    // one, while 200 of a fresh 220 is not. The 20 ms that follow complete it exactly.
    driver.advance_ms(200);
    EXPECT_LT(host->card_opacity(), 1.0);
    driver.advance_ms(20);
    EXPECT_DOUBLE_EQ(host->card_opacity(), 1.0);
    // The card does not move while it fades.
    EXPECT_EQ(card_box(*host), QRect(20, 560, 960, 420));
}

// Clearing the card hides its widgets and leaves their deletion to the event loop. In between they
// are still children of the content, so the field search has to pass over them itself.
TEST_F(HostTest, RemovedWidgetsAreSkippedUntilDeleted)
{
    auto host = make_host(1000, 1000, [](ProbeHost &h) {
        h._clear_content();
        h._layout_screen(ScreenKind::Login);
        add(h.content, UIKit::field(QStringLiteral("Адрес")));
        add(h.content, UIKit::number_field(5));
        h._fit_card();
    });
    QList<QWidget *> fields;
    ProbeHost::_collect_fields(host->content, fields);
    ASSERT_EQ(fields.size(), 2); // the spin box's own line edit is not collected
    EXPECT_TRUE(qobject_cast<QSpinBox *>(fields[1]));

    host->_clear_content();
    fields.clear();
    ProbeHost::_collect_fields(host->content, fields);
    EXPECT_TRUE(fields.isEmpty());
    // A QPointer turns null when its widget is deleted, which lets the test see the moment. The
    // plain child search still finds the removed field here.
    QPointer<QWidget> old = host->content->findChild<QLineEdit *>();
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->isHidden());
    end_of_frame();
    EXPECT_FALSE(old);
}

// A tap that rebuilds the card leaves no keyboard focus ring behind: the
// focused button's removal does not hand its focus on, as a Tab press
// would, to the next widget in the chain (the language button).
TEST_F(HostTest, RemovingTheFocusedButtonHandsTheFocusToNoOtherWidget)
{
    auto host = make_host(540, 960, plain_screen(ScreenKind::Start, 100));
    // A widget holds the keyboard focus only while its window is the active one.
    QApplication::setActiveWindow(host.get());
    KitButton *button = UIKit::button(QStringLiteral("Дальше"), ButtonKind::primary, [] {}, 60);
    add(host->content, button);
    // The new button is shown by the layout when events run, and a widget that is not yet visible
    // can't take the focus.
    end_of_frame();
    button->setFocus(Qt::MouseFocusReason);
    // If the button never had the focus, the checks after the removal would pass without proving
    // anything.
    ASSERT_TRUE(button->hasFocus());
    host->_clear_content();
    EXPECT_FALSE(host->language_button->hasFocus());
    // The focus goes to the host itself, so keys still arrive at this window.
    EXPECT_EQ(QApplication::focusWidget(), host.get());
}

TEST_F(HostTest, LogoAndChipsAreReplacedNotAppended)
{
    auto host = make_host(1000, 1000, plain_screen(ScreenKind::Start, 100));
    host->_show_logo(QStringLiteral("ЗЕЛЬМОРА"), QStringLiteral("один"));
    host->_show_logo(QStringLiteral("ЗЕЛЬМОРА"), QStringLiteral("два"));
    // The replaced labels are deleted later, so the count is right only after the pending
    // deletions have run.
    end_of_frame();
    const auto labels = host->logo_box->findChildren<KitLabel *>();
    ASSERT_EQ(labels.size(), 2);
    EXPECT_EQ(labels[0]->font_size(), 56);
    EXPECT_TRUE(labels[0]->bold());
    EXPECT_EQ(labels[1]->text(), QStringLiteral("два"));
    EXPECT_EQ(labels[1]->font_size(), 25);

    host->_set_top_chips({UIKit::chip(QStringLiteral("1"), UIKit::GOLD, UIKit::INK),
                          UIKit::chip(QStringLiteral("2"), UIKit::GOLD, UIKit::INK)});
    host->_set_top_chips({UIKit::chip(QStringLiteral("3"), UIKit::GOLD, UIKit::INK)});
    end_of_frame();
    // Searching direct children alone leaves out any panel nested inside a chip. Of the three
    // chips handed over, the last call's single one remains.
    EXPECT_EQ(host->top_bar->findChildren<RoundedPanel *>(Qt::FindDirectChildrenOnly).size(), 1);
}

// --- language switch ---------------------------------------------------------------

// A sign-in-like screen: address, family, name, masked password, key, and a
// tasks-like part with a drop-down, a numeric field and a text area.
void form_screen(ProbeHost &h)
{
    // Gives the value tests each kind of field the host saves, in a fixed order that they index by
    // position: five text fields, the drop-down, the number and the text area.
    h._clear_content();
    h._layout_screen(ScreenKind::Login);
    h._show_logo(QStringLiteral("ЗЕЛЬМОРА"), QStringLiteral("Маленькие дела — большие открытия"));
    add(h.content, UIKit::body(QStringLiteral("Выбери дело — остров ждёт приключений!")));
    add(h.content, UIKit::field(QStringLiteral("Адрес сервера")));
    // Two fields sit one level deeper than the rest, so a search of the content's direct children
    // would miss them and shift all later positions.
    auto *row = UIKit::row(10);
    row->layout()->addWidget(UIKit::field(QStringLiteral("Семья")));
    row->layout()->addWidget(UIKit::field(QStringLiteral("Имя")));
    add(h.content, row);
    add(h.content, UIKit::field(QStringLiteral("Пароль"), true));
    add(h.content, UIKit::field(QStringLiteral("Ключ")));
    auto *choice = UIKit::option();
    choice->addItems({QStringLiteral("Ежедневно"), QStringLiteral("Еженедельно"), QStringLiteral("Ежемесячно")});
    add(h.content, choice);
    add(h.content, UIKit::number_field(10));
    add(h.content, UIKit::text_area(QStringLiteral("Список дел")));
    // The header is not searched.
    add(h.card_header, UIKit::field(QStringLiteral("Шапка")));
    h._fit_card();
}

// Values are carried over by position. The switch rebuilds the screen with new widgets, so
// whatever is found afterwards was written back by the host and did not survive by itself.
TEST_F(HostTest, LanguageSwitchKeepsEveryTypedValue)
{
    auto host = make_host(1080, 2340, form_screen);
    auto edits = host->content->findChildren<KitField *>();
    // Five text fields in tree order (the spin box's own field comes later).
    const QStringList typed = {QStringLiteral("http://127.0.0.1:9000"), QStringLiteral("Ивановы"),
                               QStringLiteral("Мама"), QStringLiteral("секрет 123"), QStringLiteral("AB12CD")};
    // Typed by index, which works because the child search goes through the tree depth first and
    // meets the row's two fields between the address and the password.
    for (int i = 0; i < typed.size(); ++i)
        edits[i]->setText(typed[i]);
    EXPECT_EQ(edits[3]->echoMode(), QLineEdit::Password);
    host->content->findChild<KitOption *>()->setCurrentIndex(2);
    host->content->findChild<KitNumberField *>()->setValue(250);
    host->content->findChild<KitTextArea *>()->setPlainText(QStringLiteral("Полить цветы\nВынести мусор"));
    // Goes into the header, outside the searched content, so it must not appear among the saved
    // values.
    host->card_header->findChild<KitField *>()->setText(QStringLiteral("не переносится"));

    const QVariantList before = host->_form_values();
    // Five texts, the drop-down, the number and the text area make 8. The header field or the spin
    // box's inner edit would make it 9.
    ASSERT_EQ(before.size(), 8);
    const int refreshes = host->refreshes;

    host->_cycle_language();
    EXPECT_EQ(host->refreshes, refreshes + 1);
    EXPECT_EQ(AppI18n::language(), QStringLiteral("en"));
    // The old fields are still waiting for deletion next to the new ones at this point, so an
    // equal list also shows that removed widgets are not read.
    EXPECT_EQ(host->_form_values(), before);

    QList<QWidget *> fields;
    ProbeHost::_collect_fields(host->content, fields);
    ASSERT_EQ(fields.size(), 8);
    // The static casts rely on the order of form_screen: 0 to 4 are texts, 5 the drop-down, 6 the
    // number, 7 the text area. Whoever reorders that screen must change the indices here.
    EXPECT_EQ(static_cast<QLineEdit *>(fields[3])->text(), QStringLiteral("секрет 123"));
    EXPECT_EQ(static_cast<QLineEdit *>(fields[3])->echoMode(), QLineEdit::Password);
    EXPECT_EQ(static_cast<QComboBox *>(fields[5])->currentIndex(), 2);
    EXPECT_EQ(static_cast<QSpinBox *>(fields[6])->value(), 250);
    EXPECT_EQ(static_cast<QPlainTextEdit *>(fields[7])->toPlainText(),
              QStringLiteral("Полить цветы\nВынести мусор"));
    // The new screen shows the new language.
    end_of_frame();
    // Searched after the pending deletions, or the first label found could be the old Russian one.
    const auto labels = host->content->findChildren<KitLabel *>();
    ASSERT_FALSE(labels.isEmpty());
    EXPECT_EQ(labels[0]->text(), AppI18n::t(QStringLiteral("Выбери дело — остров ждёт приключений!")));
    // If the phrase had no translation and came back unchanged, the check above would still pass;
    // this one would not.
    EXPECT_NE(labels[0]->text(), QStringLiteral("Выбери дело — остров ждёт приключений!"));
}

// The button carries the code and flag of the language now in force: RU at the start, EN after the
// first tap. The order is a ring of three, so the third tap ends at Russian again.
TEST_F(HostTest, LanguageButtonShowsTheNextCodeAndFlag)
{
    auto host = make_host(1000, 1000, plain_screen(ScreenKind::Start, 100));
    EXPECT_EQ(host->language_button->text(), QStringLiteral("RU"));
    const QStringList order = {QStringLiteral("EN"), QStringLiteral("DE"), QStringLiteral("RU")};
    for (const QString &code : order) {
        host->_cycle_language();
        EXPECT_EQ(host->language_button->text(), code);
        const QImage shown = host->language_button->icon().pixmap(QSize(48, 32)).toImage();
        const QImage flag = AppI18n::flag_icon();
        // The pixels are compared at equal coordinates, which has a meaning only for images of the
        // same size.
        ASSERT_EQ(shown.size(), flag.size());
        for (const QPoint p : {QPoint(5, 5), QPoint(24, 16), QPoint(40, 28)})
            EXPECT_EQ(shown.pixelColor(p).rgb(), flag.pixelColor(p).rgb()) << code.toStdString();
    }
    EXPECT_EQ(AppI18n::language(), QStringLiteral("ru"));
}

// One value and what it must become in a numeric field, a text field and a drop-down.
struct RestoreCase {
    const char *name;
    QVariant value;
    int spin_expected;
    QString field_expected;
    int option_expected;
};

class HostRestore : public HostTest, public ::testing::WithParamInterface<RestoreCase> {};

// A value meets a field of another kind: it is converted to that kind.
TEST_P(HostRestore, ValuesConvertToTheFieldNowAtTheirPosition)
{
    const RestoreCase &c = GetParam();
    auto host = make_host(1000, 1000, [](ProbeHost &h) {
        h._clear_content();
        h._layout_screen(ScreenKind::Login);
        add(h.content, UIKit::number_field(3));
        add(h.content, UIKit::field(QString()));
        auto *o = UIKit::option();
        o->addItems({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        add(h.content, o);
        h._fit_card();
    });
    // The same value goes to every position, so a single call covers all three kinds. The fourth
    // has no field and is dropped.
    host->_restore_form_values({c.value, c.value, c.value, c.value});
    EXPECT_EQ(host->content->findChild<KitNumberField *>()->value(), c.spin_expected);
    // Direct children only, because the numeric field comes first and has a text field of its own
    // inside.
    EXPECT_EQ(host->content->findChildren<KitField *>(Qt::FindDirectChildrenOnly)[0]->text(), c.field_expected);
    EXPECT_EQ(host->content->findChild<KitOption *>()->currentIndex(), c.option_expected);
}

// 20000 is limited to the numeric field's top of 10000, stays whole as text, and is no valid index
// among three items, so the drop-down keeps 0. "abc" is not a number: the numeric field keeps its
// 3 and the drop-down its 0.
INSTANTIATE_TEST_SUITE_P(
    Restore, HostRestore,
    ::testing::Values(RestoreCase{"number", QVariant(2), 2, QStringLiteral("2"), 2},
                      RestoreCase{"number_text", QVariant(QStringLiteral("1")), 1, QStringLiteral("1"), 1},
                      RestoreCase{"clamped_into_range", QVariant(20000), 10000, QStringLiteral("20000"), 0},
                      RestoreCase{"text_left_alone_elsewhere", QVariant(QStringLiteral("abc")), 3,
                                  QStringLiteral("abc"), 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(HostTest, FewerValuesThanFieldsLeaveTheRestAlone)
{
    auto host = make_host(1000, 1000, [](ProbeHost &h) {
        h._clear_content();
        h._layout_screen(ScreenKind::Login);
        add(h.content, UIKit::field(QString()));
        add(h.content, UIKit::number_field(7));
        h._fit_card();
    });
    host->_restore_form_values({QStringLiteral("x")});
    EXPECT_EQ(host->content->findChild<KitField *>()->text(), QStringLiteral("x"));
    EXPECT_EQ(host->content->findChild<KitNumberField *>()->value(), 7);
    // An empty list is valid and changes nothing; in particular it does not blank the text
    // restored before.
    host->_restore_form_values({});
    EXPECT_EQ(host->content->findChild<KitField *>()->text(), QStringLiteral("x"));
}

} // namespace

namespace {

// A finger dragging up over the card scrolls its content (no mouse needed).
TEST_F(HostTest, TouchDragScrollsTheCard)
{
    // 3000 units of content in a card 420 high leave plenty to scroll.
    auto host = make_host(1000, 1000, plain_screen(ScreenKind::Child, 3000));
    step_frames(3);
    end_of_frame();
    QScrollBar *bar = host->card_scroll->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);

    // Static, so that the touch device is created once per process however often the body runs.
    static QPointingDevice *finger = QTest::createTouchDevice();
    const QWidget *viewport = host->card_scroll->viewport();
    // The events go to the host, so the point is mapped into its coordinates. Starting 150 below
    // the centre lets the 300 unit drag end 150 above it.
    const QPoint from = viewport->mapTo(host.get(), viewport->rect().center() + QPoint(0, 150));
    QTest::touchEvent(host.get(), finger).press(0, from);
    start_animations();
    // The scroller applies positions on animation ticks.
    for (int dy = 20; dy <= 300; dy += 20) {
        // Fifteen moves of 20 units, each followed by queued events and a 16 ms tick, since a move
        // alone does not shift the content yet.
        QTest::touchEvent(host.get(), finger).move(0, from - QPoint(0, dy));
        start_animations();
        driver.advance_ms(16);
    }
    QTest::touchEvent(host.get(), finger).release(0, from - QPoint(0, 300));
    start_animations();
    driver.advance_ms(16);
    // The finger travels 300 units; the limit leaves 50 for travel that does not reach the scroll
    // bar.
    EXPECT_GT(bar->value(), 250);
}

} // namespace

// The card's fields draw the kit's rounded box, focused or not: nothing in
// the card (no style sheet, no fill of the scroll area) paints over it, and
// the card's colour shows between and around them.
TEST_F(HostTest, FieldsInTheCardShowTheirRoundedBox)
{
    // Filled by the builder through a reference and declared before the host, so it outlives the
    // builder that the host holds.
    QList<QWidget *> fields;
    auto host = make_host(540, 1400, [&fields](ProbeHost &h) {
        h._clear_content();
        h._layout_screen(ScreenKind::Child);
        fields = {UIKit::field(QStringLiteral("Имя")), UIKit::field(QStringLiteral("Пароль"), true),
                  UIKit::number_field(35), UIKit::text_area(QStringLiteral("Список дел"))};
        for (QWidget *f : fields)
            add(h.content, f);
        h._fit_card();
    });
    step_frames(3);
    start_animations();
    // Longer than the 220 ms fade. A card still partly transparent would blend with what lies
    // behind it and no colour would match exactly.
    driver.advance_ms(300);
    ASSERT_TRUE(QTest::qWaitForWindowActive(host.get()));
    // One field has the focus and the other three do not, so both looks are checked in one image.
    fields.first()->setFocus();
    end_of_frame();
    const QImage shot = host->grab().toImage();
    for (QWidget *f : fields) {
        // Taken in host coordinates, which match the image's pixels as long as one unit is one
        // device pixel.
        const QRect r(f->mapTo(host.get(), QPoint(0, 0)), f->size());
        // Two pixels in from the corner is inside the field's rectangle but outside its rounded
        // box, so the card must show there. A square fill would cover it.
        EXPECT_EQ(shot.pixelColor(r.topLeft() + QPoint(2, 2)).rgb(), UIKit::CARD_BG.rgb()) << f->metaObject()->className();
        EXPECT_EQ(shot.pixelColor(r.center()).rgb(), UIKit::FIELD_BG.rgb()) << f->metaObject()->className();
        EXPECT_EQ(shot.pixelColor(r.left() + r.width() / 2, r.bottom() + 7).rgb(), UIKit::CARD_BG.rgb())
            << "gap below " << f->metaObject()->className();
    }
}
