#pragma once

#include <QString>

// An RGBA colour with real channels in 0..1. Which light space the channels
// are in (sRGB display values or linear light) is up to the holder; the
// island keeps linear light once a palette has been converted.
struct Rgba {
    double r = 0.0;
    double g = 0.0;
    double b = 0.0;
    double a = 1.0;

    // "#rrggbb" or "#rrggbbaa"; anything else gives opaque black with ok false.
    static Rgba from_hex(QStringView hex, bool *ok = nullptr);

    friend bool operator==(const Rgba &, const Rgba &) = default;
};
