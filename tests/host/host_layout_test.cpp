/*
 * Checks the layout arithmetic by itself, with plain numbers and no widgets. A table of cases
 * feeds window size, screen kind and measured heights into place(), which returns the shape, the
 * card's edges, the logo and top bar strips and the fade flag in one result. Smaller tests then
 * pin the helpers: the card's horizontal span, the kinds that carry a logo, and the scale for a
 * given short side. The tests share no state, so they can run in any order, and the expected
 * numbers are the contract that a change to the layout rules has to meet.
 */
#include "host/host_layout.h"

#include <cmath>
#include <gtest/gtest.h>

using host_layout::Edges;
using host_layout::Measures;
using host_layout::Strip;

namespace {

// One row of the table: the inputs of place() first, then all that it must return. Rows are filled
// by position, so a new field belongs at the end or every row has to be revised.
struct LayoutCase {
    const char *name;
    double w, h;
    ScreenKind kind;
    // Of the first two heights the larger counts, and the third adds to it. Values left out of the
    // braces, such as the fourth in most rows, take their defaults.
    Measures measures;
    bool wide;
    // Distances from the window's left and top edges, in the order left, top, right, bottom. The
    // third and fourth numbers are therefore positions, not a width and a height.
    Edges card;
    Strip logo;
    Strip top_bar;
    bool fade;
};

// GoogleTest finds this through the argument's namespace and prints the case name. Without it a
// failing case would be shown as raw bytes, pointer included.
void PrintTo(const LayoutCase &c, std::ostream *os)
{
    *os << c.name;
}

class HostLayout : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(HostLayout, PlacesCardLogoAndTopBar)
{
    const LayoutCase &c = GetParam();
    const auto p = host_layout::place(c.w, c.h, c.kind, c.measures);
    EXPECT_EQ(p.wide, c.wide);
    // The edges come from fractions of the window, such as 0.68 * 2340 = 1591.2, which a double
    // can't hold exactly, hence the tolerance.
    EXPECT_NEAR(p.card.left, c.card.left, 1e-9);
    EXPECT_NEAR(p.card.top, c.card.top, 1e-9);
    EXPECT_NEAR(p.card.right, c.card.right, 1e-9);
    EXPECT_NEAR(p.card.bottom, c.card.bottom, 1e-9);
    EXPECT_EQ(p.logo, c.logo);
    EXPECT_EQ(p.top_bar, c.top_bar);
    EXPECT_EQ(p.fade, c.fade);
}

// A strip reads left, right, top, shown. In the narrow shape both strips depend on the window's
// width alone: 1000 gives 40 to 960 for the logo and 32 to 968 for the bar. A hidden strip still
// gets its full position, so the hidden variants differ in the flag alone.
const Strip NARROW_LOGO_1000{40, 960, 76, true};
const Strip NARROW_BAR_1000{32, 968, 92, true};
const Strip HIDDEN_LOGO_1000{40, 960, 76, false};
const Strip HIDDEN_BAR_1000{32, 968, 92, false};
// In the wide shape the strips end 20 units before the card: its left edge is 1196, so they stop
// at 1176.
const Strip WIDE_LOGO_1920{30, 1176, 70, true};
const Strip WIDE_BAR_1920{30, 1176, 32, true};
const Strip WIDE_HIDDEN_LOGO_1920{30, 1176, 70, false};
const Strip WIDE_HIDDEN_BAR_1920{30, 1176, 32, false};

// Worked rows: a narrow About with heights 300 and 400 and a header of 50 gets 400 + 50 + 64 =
// 514, so its top is 980 - 514 = 466. The phone's parent card gets 300 + 80 + 64 = 444 and starts
// at 620 - 444 = 176. With 83 units of chips the upper limit moves from 150 to 92 + 83 + 12 = 187.
// A short wide Start is 420 high and centred: (1080 - 420) / 2 = 330. The case names must be
// unique and hold letters, digits and underscores only.
INSTANTIATE_TEST_SUITE_P(
    Shapes, HostLayout,
    ::testing::Values(
        LayoutCase{"narrow_square_child", 1000, 1000, ScreenKind::Child, {300, 300, 0}, false,
                   {20, 560, 980, 980}, HIDDEN_LOGO_1000, NARROW_BAR_1000, true},
        LayoutCase{"narrow_square_parent", 1000, 1000, ScreenKind::Parent, {300, 300, 80}, false,
                   {20, 525, 980, 980}, HIDDEN_LOGO_1000, NARROW_BAR_1000, true},
        LayoutCase{"narrow_about_tall_content_capped", 1000, 1000, ScreenKind::About, {2000, 300, 0},
                   false, {20, 150, 980, 980}, HIDDEN_LOGO_1000, NARROW_BAR_1000, false},
        LayoutCase{"narrow_about_short_content_keeps_415", 1000, 1000, ScreenKind::About,
                   {100, 100, 0}, false, {20, 585, 980, 980}, HIDDEN_LOGO_1000, NARROW_BAR_1000,
                   false},
        // The current height counts when it exceeds what the content needs.
        LayoutCase{"narrow_about_current_height_wins", 1000, 1000, ScreenKind::About,
                   {300, 400, 50}, false, {20, 466, 980, 980}, HIDDEN_LOGO_1000, NARROW_BAR_1000,
                   false},
        // A long tab takes the phone's height up to the top bar (below its
        // chips when it has any); a shorter one what it needs. The child's
        // card keeps its share whatever it holds.
        LayoutCase{"narrow_phone_parent_long_tab_rises_to_the_top_bar", 360, 640, ScreenKind::Parent,
                   {2000, 2000, 80}, false, {20, 150, 340, 620}, {40, 320, 76, false}, {32, 328, 92, true},
                   true},
        LayoutCase{"narrow_phone_parent_tab_takes_what_it_needs", 360, 640, ScreenKind::Parent,
                   {300, 300, 80}, false, {20, 176, 340, 620}, {40, 320, 76, false}, {32, 328, 92, true},
                   true},
        LayoutCase{"narrow_phone_parent_stops_below_the_chips", 360, 640, ScreenKind::Parent,
                   {2000, 2000, 0, 83}, false, {20, 187, 340, 620}, {40, 320, 76, false},
                   {32, 328, 92, true}, true},
        LayoutCase{"narrow_phone_child_keeps_its_share", 360, 640, ScreenKind::Child,
                   {2000, 2000, 0, 83}, false, {20, 640 - 0.44 * 640, 340, 620}, {40, 320, 76, false},
                   {32, 328, 92, true}, true},
        LayoutCase{"narrow_phone_start_short", 1080, 2340, ScreenKind::Start, {300, 300, 0}, false,
                   {24, 1881, 1056, 2296}, {40, 1040, 76, true}, {32, 1048, 92, false}, true},
        LayoutCase{"narrow_phone_login_tall_scrolls", 1080, 2340, ScreenKind::Login,
                   {2000, 2000, 0}, false, {24, 2340 - 1591.2 - 44, 1056, 2296},
                   {40, 1040, 76, true}, {32, 1048, 92, false}, true},
        LayoutCase{"narrow_square_connect_header_counts", 1000, 1000, ScreenKind::Connect,
                   {400, 400, 40}, false, {24, 1000 - 492 - 25, 976, 975}, NARROW_LOGO_1000,
                   HIDDEN_BAR_1000, true},
        LayoutCase{"wide_desktop_parent", 1920, 1080, ScreenKind::Parent, {300, 300, 60}, true,
                   {1196, 108, 1896, 1056}, WIDE_HIDDEN_LOGO_1920, WIDE_BAR_1920, true},
        LayoutCase{"wide_desktop_start_short", 1920, 1080, ScreenKind::Start, {300, 300, 0}, true,
                   {1196, 330, 1896, 750}, WIDE_LOGO_1920, WIDE_HIDDEN_BAR_1920, true},
        LayoutCase{"wide_desktop_start_tall_capped", 1920, 1080, ScreenKind::Start,
                   {3000, 3000, 0}, true, {1196, 108, 1896, 1008}, WIDE_LOGO_1920,
                   WIDE_HIDDEN_BAR_1920, true},
        LayoutCase{"wide_desktop_about_fades", 1920, 1080, ScreenKind::About, {3000, 3000, 0},
                   true, {1196, 108, 1896, 1056}, WIDE_HIDDEN_LOGO_1920, WIDE_BAR_1920, true},
        LayoutCase{"exact_ratio_is_wide", 1100, 1000, ScreenKind::Child, {300, 300, 0}, true,
                   {504, 108, 1076, 976}, {30, 484, 70, false}, {30, 484, 32, true}, true},
        LayoutCase{"just_below_ratio_is_narrow", 1099, 1000, ScreenKind::Child, {300, 300, 0},
                   false, {20, 560, 1079, 980}, {40, 1059, 76, false}, {32, 1067, 92, true}, true},
        // Low wide windows: h - 180 caps the card whatever the content
        // needs, so a short content does not reach past the bottom edge.
        LayoutCase{"wide_low_start_short_stays_in_view", 1000, 500, ScreenKind::Start,
                   {100, 100, 0}, true, {456, 108, 976, 428}, {30, 436, 70, true},
                   {30, 436, 32, false}, true},
        LayoutCase{"wide_low_start_367_stays_in_view", 1000, 500, ScreenKind::Start,
                   {367, 367, 0}, true, {456, 108, 976, 428}, {30, 436, 70, true},
                   {30, 436, 32, false}, true},
        // The lower bound still holds where the window leaves room for it.
        LayoutCase{"wide_600_start_short_keeps_420", 1000, 600, ScreenKind::Start,
                   {100, 100, 0}, true, {456, 108, 976, 528}, {30, 436, 70, true},
                   {30, 436, 32, false}, true},
        LayoutCase{"wide_low_start_368_gets_h_minus_180", 1000, 500, ScreenKind::Start,
                   {368, 368, 0}, true, {456, 108, 976, 428}, {30, 436, 70, true},
                   {30, 436, 32, false}, true}),
    [](const auto &info) { return std::string(info.param.name); });

// The span needs no content height, so it can be checked without place(). In the wide shape the
// right edge stays 24 units off the window: 1920 - 24 = 1896, and the 700 cap puts the left edge
// at 1196.
TEST(HostLayoutSpan, CardWidthFollowsShapeAndKind)
{
    const auto wide = host_layout::card_span(1920, 1080, ScreenKind::Start);
    EXPECT_DOUBLE_EQ(wide.left, 1196);
    EXPECT_DOUBLE_EQ(wide.right, 1896);
    // 0.52 w below the 700 cap.
    const auto small_wide = host_layout::card_span(1200, 800, ScreenKind::Parent);
    // 0.52 * 1200 = 624, and 1200 / 800 = 1.5 is above the 1.1 ratio, so the wide rule applies.
    EXPECT_DOUBLE_EQ(small_wide.right - small_wide.left, 624);
    // Both spans below are for the same narrow window; the kind alone moves the side margin from
    // 24 for a logo screen to 20 for the others.
    const auto logo = host_layout::card_span(1080, 2340, ScreenKind::Login);
    EXPECT_DOUBLE_EQ(logo.left, 24);
    EXPECT_DOUBLE_EQ(logo.right, 1056);
    const auto other = host_layout::card_span(1080, 2340, ScreenKind::About);
    EXPECT_DOUBLE_EQ(other.left, 20);
    EXPECT_DOUBLE_EQ(other.right, 1060);
}

// The kind decides both the side margins and whether the logo or the top bar is shown, so a new
// kind has to be placed on one side of this split.
TEST(HostLayoutKinds, LogoKindsAreStartLoginConnect)
{
    EXPECT_TRUE(is_logo_kind(ScreenKind::Start));
    EXPECT_TRUE(is_logo_kind(ScreenKind::Login));
    EXPECT_TRUE(is_logo_kind(ScreenKind::Connect));
    EXPECT_FALSE(is_logo_kind(ScreenKind::Child));
    EXPECT_FALSE(is_logo_kind(ScreenKind::Parent));
    EXPECT_FALSE(is_logo_kind(ScreenKind::About));
}

// Below 540 the scale shrinks with the short side, so the canvas stays 540 units across: 360 / (2
// / 3) = 540. From 540 up the scale stays 1 and the canvas grows instead, so 800 gives 800 units.
TEST(HostLayoutScale, PhonesGetTheCanvasOfA540UnitWindowAndTabletsNoLargerControls)
{
    struct Case {
        double short_side_dp;
        double scale;
        double units_across; // short side in dp / scale
    };
    const Case cases[] = {
        {360, 2.0 / 3.0, 540}, // 1080 px at density 3: one unit is 2 device pixels
        {411, 411.0 / 540.0, 540},
        {320, 320.0 / 540.0, 540},
        {540, 1, 540},
        {600, 1, 600}, // a tablet: more room, the same size of controls
        {800, 1, 800},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.short_side_dp);
        EXPECT_DOUBLE_EQ(host_layout::overlay_scale(c.short_side_dp), c.scale);
        EXPECT_DOUBLE_EQ(c.short_side_dp / host_layout::overlay_scale(c.short_side_dp), c.units_across);
    }
    // A size that is zero, negative or not a number falls back to 1, since a scale made from it
    // would be zero, negative or NaN. NaN fails every ordered comparison, so a guard has to be
    // written to catch it too.
    for (const double nonsense : {0.0, -360.0, std::nan("")})
        EXPECT_EQ(host_layout::overlay_scale(nonsense), 1) << nonsense;
}

} // namespace
