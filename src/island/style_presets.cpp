/*
 * Holds the style palettes as one text table and turns each column into a Palette of colours and
 * numbers. The three presets are built during static initialisation and keep sRGB values;
 * linearised() returns a converted copy for lighting. Lookups by key search the entries in order
 * and fall back to a default value when nothing fits.
 */
#include "island/style_presets.h"

#include <cmath>

namespace {

struct Row {
    const char *key;
    const char *warm_noon;
    const char *mint_dusk;
    const char *honey_glow;
};

// Energies are written as decimal text beside the colours so the table reads
// as one list; `_palette` tells them apart by the leading '#'.
constexpr Row ROWS[] = {
    {"sky", "#c3e5ef", "#c9d4ee", "#bfe0e8"},
    {"ambient", "#fff2dd", "#e8e6ff", "#ffedd0"},
    {"ambient_energy", "0.85", "0.9", "0.8"},
    {"sun", "#ffe6bd", "#ffd9e8", "#ffdf9e"},
    {"sun_energy", "1.15", "1.0", "1.2"},
    {"water", "#8fd0de", "#9fb8e6", "#7cc7d6"},
    {"water_deep", "#6cb6c9", "#7f9bd0", "#58a8bd"},
    {"earth", "#b28263", "#a3796b", "#bd8556"},
    {"grass", "#8cc77e", "#83c2a2", "#93c465"},
    {"path", "#efd9a7", "#e3d3c2", "#f0d69c"},
    {"house", "#f9e7c0", "#f5e8e0", "#ffe9b8"},
    {"roof", "#e4715b", "#c96f8f", "#ef7d4f"},
    {"door", "#b07a5c", "#9b6f78", "#bd7a4e"},
    {"knob", "#ffd36e", "#ffe08a", "#ffd35e"},
    {"window", "#bfe3ee", "#cfe0f2", "#c2e4ee"},
    {"chimney", "#c98a6b", "#b3807f", "#cf8a5c"},
    {"board", "#c08552", "#a97a6d", "#c88a4e"},
    {"paper", "#fff3d3", "#f7f1e6", "#fff2cc"},
    {"wood_dark", "#8a5f43", "#7d5a55", "#92603c"},
    {"shop", "#a8dbc6", "#a5d6c0", "#b2dfb1"},
    {"awning", "#ef8b70", "#cf7d97", "#f2884f"},
    {"awning_alt", "#fdf3dc", "#f4ecdf", "#fff3d5"},
    {"counter", "#e9bd8d", "#dcb99b", "#e8b877"},
    {"trunk", "#94694c", "#8a6158", "#9c6b42"},
    {"crown", "#4f9a6b", "#63a98b", "#67ab5e"},
    {"crown_alt", "#71b287", "#77b89b", "#7cbb6b"},
    {"flower", "#f6a1b4", "#e8a1c0", "#ff9fb0"},
    {"flower_alt", "#fff0b8", "#f2e7b4", "#ffe98e"},
    {"star", "#ffd36e", "#ffd98a", "#ffc93e"},
    {"bill", "#f6cf6b", "#f2c86e", "#ffc94f"},
    {"bill_school", "#7fb3e0", "#8fb4e8", "#6fa9de"},
    {"body", "#f0b184", "#eaa98c", "#f2ae74"},
    {"skin", "#f9d3a6", "#f6d2b2", "#fbd6a0"},
    {"cloud", "#fdfdfd", "#f5f3fb", "#fffef8"},
};

// The pointer to member picks the column, so one loop serves all the styles. In the warm_noon
// column "sky" becomes a colour, while "ambient_energy" becomes the number 0.85.
Palette _palette(const char *Row::*column)
{
    std::vector<Palette::Entry> entries;
    entries.reserve(std::size(ROWS));
    for (const Row &row : ROWS) {
        const QString text = QString::fromLatin1(row.*column);
        if (text.startsWith(u'#'))
            entries.push_back({QString::fromLatin1(row.key), Rgba::from_hex(text)});
        else
            entries.push_back({QString::fromLatin1(row.key), text.toDouble()});
    }
    return Palette(std::move(entries));
}

} // namespace

// Built at start-up from the constant table; static objects in other source files cannot count on
// these being ready yet.
const Palette StylePresets::WARM_NOON = _palette(&Row::warm_noon);
const Palette StylePresets::MINT_DUSK = _palette(&Row::mint_dusk);
const Palette StylePresets::HONEY_GLOW = _palette(&Row::honey_glow);

// Decodes one sRGB channel to linear light: 0.5 becomes (0.555 / 1.055)^2.4, about 0.214.
double StylePresets::srgb_to_linear(double c)
{
    if (c <= 0.04045)
        return c / 12.92;
    return std::pow((c + 0.055) / 1.055, 2.4);
}

Rgba StylePresets::srgb_to_linear(const Rgba &color)
{
    // Alpha passes through unchanged because it measures coverage, not light.
    return {srgb_to_linear(color.r), srgb_to_linear(color.g), srgb_to_linear(color.b), color.a};
}

QStringList Palette::keys() const
{
    QStringList out;
    out.reserve(size());
    for (const Entry &entry : _entries)
        out.append(entry.key);
    return out;
}

// The first entry with the key wins. The pointer leads into _entries, so it is valid only while
// that vector is left alone.
const Palette::Entry *Palette::_find(const QString &key) const
{
    for (const Entry &entry : _entries) {
        if (entry.key == key)
            return &entry;
    }
    return nullptr;
}

Rgba Palette::color(const QString &key) const
{
    const Entry *entry = _find(key);
    if (!entry)
        return {};
    // get_if yields null when the entry holds a number, so a wrong kind is treated like a missing
    // key: opaque black.
    if (const Rgba *color = std::get_if<Rgba>(&entry->value))
        return *color;
    return {};
}

double Palette::number(const QString &key) const
{
    const Entry *entry = _find(key);
    if (!entry)
        return 0.0;
    // Likewise, asking for a colour entry as a number gives 0.
    if (const double *number = std::get_if<double>(&entry->value))
        return *number;
    return 0.0;
}

// Works on a copy and keeps keys and order. Apply it once only: a second pass would decode linear
// values again and darken the colours.
Palette Palette::linearised() const
{
    std::vector<Entry> entries = _entries;
    for (Entry &entry : entries) {
        // Energies are plain factors, not sRGB values, and stay as they are.
        if (Rgba *color = std::get_if<Rgba>(&entry.value))
            *color = StylePresets::srgb_to_linear(*color);
    }
    return Palette(std::move(entries));
}
