#pragma once

#include "island/rgba.h"

#include <QString>
#include <QStringList>
#include <variant>
#include <vector>

// One palette of the island: 34 keys in a fixed order, 32 of them colours and
// two of them plain strengths (`ambient_energy`, `sun_energy`).
class Palette {
public:
    using Value = std::variant<Rgba, double>;
    struct Entry {
        QString key;
        Value value;
        friend bool operator==(const Entry &, const Entry &) = default;
    };

    Palette() = default;
    explicit Palette(std::vector<Entry> entries) : _entries(std::move(entries)) {}

    const std::vector<Entry> &entries() const { return _entries; }
    QStringList keys() const;
    qsizetype size() const { return qsizetype(_entries.size()); }
    bool contains(const QString &key) const { return _find(key) != nullptr; }

    // A missing key, or a key of the other kind, reads as opaque black / 0.
    Rgba color(const QString &key) const;
    double number(const QString &key) const;

    // A copy with every colour converted from sRGB to linear light; the
    // strengths are copied unchanged.
    Palette linearised() const;

    friend bool operator==(const Palette &, const Palette &) = default;

private:
    const Entry *_find(const QString &key) const;

    std::vector<Entry> _entries;
};

// The three island palettes. The client builds its island from WARM_NOON;
// the other two carry the same keys, so an island can be made from either.
class StylePresets {
public:
    StylePresets() = delete;

    static const Palette WARM_NOON;
    static const Palette MINT_DUSK;
    static const Palette HONEY_GLOW;

    // The IEC 61966-2-1 transfer function, channel by channel; alpha is kept.
    static double srgb_to_linear(double c);
    static Rgba srgb_to_linear(const Rgba &color);
};
