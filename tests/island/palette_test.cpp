/*
 * Checks the colour palettes the island is drawn with and the conversion of their colours to
 * linear light. One parameterised test runs over three presets and compares each with a shared key
 * list and with a few expected values from its own case. The remaining tests read mainly the warm
 * noon preset, covering its conversion to linear values and what a lookup or a hex parse gives on
 * bad input.
 */
#include "island/style_presets.h"

#include <gtest/gtest.h>

namespace {

// Order matters: the tests compare this list with keys() element by element, so a key added,
// dropped or moved in a preset must change here too.
const QStringList KEYS = {
    "sky",     "ambient",  "ambient_energy", "sun",        "sun_energy", "water",      "water_deep",
    "earth",   "grass",    "path",           "house",      "roof",       "door",       "knob",
    "window",  "chimney",  "board",          "paper",      "wood_dark",  "shop",       "awning",
    "awning_alt", "counter", "trunk",        "crown",      "crown_alt",  "flower",     "flower_alt",
    "star",    "bill",     "bill_school",    "body",       "skin",       "cloud"};

// Holds the preset by address, so building the cases during static initialisation does not read a
// palette that may not be constructed yet.
struct PaletteCase {
    const char *name;
    const Palette *palette;
    double ambient_energy;
    double sun_energy;
    const char *sky;
    const char *cloud;
};

class Palettes : public ::testing::TestWithParam<PaletteCase> {};

} // namespace

TEST_P(Palettes, HoldThirtyFourKeysInOrderWithTwoStrengths)
{
    const PaletteCase &c = GetParam();
    EXPECT_EQ(c.palette->keys(), KEYS);
    int colours = 0, numbers = 0;
    for (const Palette::Entry &entry : c.palette->entries()) {
        if (std::holds_alternative<Rgba>(entry.value))
            ++colours;
        else
            ++numbers;
    }
    // 32 colours and 2 strengths make up the 34 keys. A strength stored as a colour would keep the
    // key list equal but shift these counts.
    EXPECT_EQ(colours, 32);
    EXPECT_EQ(numbers, 2);
    EXPECT_DOUBLE_EQ(c.palette->number("ambient_energy"), c.ambient_energy);
    EXPECT_DOUBLE_EQ(c.palette->number("sun_energy"), c.sun_energy);
    EXPECT_EQ(c.palette->color("sky"), Rgba::from_hex(QString::fromLatin1(c.sky)));
    EXPECT_EQ(c.palette->color("cloud"), Rgba::from_hex(QString::fromLatin1(c.cloud)));
    for (const Palette::Entry &entry : c.palette->entries()) {
        if (const Rgba *colour = std::get_if<Rgba>(&entry.value)) {
            EXPECT_DOUBLE_EQ(colour->a, 1.0) << entry.key.toStdString();
        }
    }
}

// The last argument names each run after its case; googletest needs these names unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    All, Palettes,
    ::testing::Values(PaletteCase{"warm_noon", &StylePresets::WARM_NOON, 0.85, 1.15, "#c3e5ef", "#fdfdfd"},
                      PaletteCase{"mint_dusk", &StylePresets::MINT_DUSK, 0.9, 1.0, "#c9d4ee", "#f5f3fb"},
                      PaletteCase{"honey_glow", &StylePresets::HONEY_GLOW, 0.8, 1.2, "#bfe0e8", "#fffef8"}),
    [](const ::testing::TestParamInfo<PaletteCase> &info) { return std::string(info.param.name); });

TEST(WarmNoon, KnobAndStarShareAColour)
{
    EXPECT_EQ(StylePresets::WARM_NOON.color("knob"), StylePresets::WARM_NOON.color("star"));
    EXPECT_EQ(StylePresets::WARM_NOON.color("knob"), Rgba::from_hex(u"#ffd36e"));
}

TEST(SrgbToLinear, FollowsTheStandardTransferFunction)
{
    const Rgba sky = StylePresets::srgb_to_linear(StylePresets::WARM_NOON.color("sky"));
    // Red is 0xc3, 195 / 255 = 0.7647, and ((0.7647 + 0.055) / 1.055) ^ 2.4 gives 0.5457.
    EXPECT_NEAR(sky.r, 0.5457, 5e-5);
    EXPECT_NEAR(sky.g, 0.7835, 5e-5);
    EXPECT_NEAR(sky.b, 0.8632, 5e-5);
    EXPECT_DOUBLE_EQ(sky.a, 1.0);
    // 0.04045 is the last input on the straight segment, which divides by 12.92; above it the
    // power curve applies.
    EXPECT_DOUBLE_EQ(StylePresets::srgb_to_linear(0.04045), 0.04045 / 12.92);
    EXPECT_NEAR(StylePresets::srgb_to_linear(0.5), 0.2140, 5e-5);
    EXPECT_DOUBLE_EQ(StylePresets::srgb_to_linear(1.0), 1.0);
    // Alpha is coverage, not light, so it passes through unconverted.
    EXPECT_DOUBLE_EQ(StylePresets::srgb_to_linear(Rgba{1, 1, 1, 0.3}).a, 0.3);
}

TEST(SrgbToLinear, LinearisedPaletteConvertsColoursAndKeepsStrengths)
{
    const Palette linear = StylePresets::WARM_NOON.linearised();
    EXPECT_EQ(linear.keys(), KEYS);
    // Strengths skip the curve, which would turn 1.15 into about 1.38.
    EXPECT_DOUBLE_EQ(linear.number("sun_energy"), 1.15);
    EXPECT_EQ(linear.color("grass"), StylePresets::srgb_to_linear(StylePresets::WARM_NOON.color("grass")));
    EXPECT_EQ(StylePresets::WARM_NOON.color("sky"), Rgba::from_hex(u"#c3e5ef")) << "source untouched";
}

TEST(PaletteLookup, MissingOrMistypedKeysReadAsDefaults)
{
    EXPECT_EQ(StylePresets::WARM_NOON.color("nothing"), Rgba{});
    // The key exists but holds a colour, so a number lookup falls back to 0.0 just as a colour
    // lookup on a strength falls back to a default Rgba.
    EXPECT_DOUBLE_EQ(StylePresets::WARM_NOON.number("sky"), 0.0);
    EXPECT_EQ(StylePresets::WARM_NOON.color("sun_energy"), Rgba{});
    // Starts true so that the false seen after the five-digit string must have been written by
    // from_hex.
    bool ok = true;
    Rgba::from_hex(u"#12345", &ok);
    EXPECT_FALSE(ok);
    Rgba::from_hex(u"#gg0000", &ok);
    EXPECT_FALSE(ok);
}
