#pragma once

// Placement arithmetic of the screen host's card, logo and top bar, as plain
// data so that every shape and screen kind can be checked without a window.
// Coordinates are overlay pixels, origin top-left, y downwards.

#include "host/screen_kind.h"

#include <QString>

// "start", "login" and "connect" show the logo and hide the top bar.
bool is_logo_kind(ScreenKind kind);
QString screen_kind_name(ScreenKind kind);

namespace host_layout {

// Padding of the card on all four sides (26 each), counted into every height
// the card must give its content.
inline constexpr double CARD_PADDING_TOTAL = 52.0;

struct Edges {
    double left = 0;
    double top = 0;
    double right = 0;
    double bottom = 0;
    bool operator==(const Edges &) const = default;
};

// A strip whose height follows its content (logo, top bar).
struct Strip {
    double left = 0;
    double right = 0;
    double top = 0;
    bool shown = false;
    bool operator==(const Strip &) const = default;
};

// What the card's content measures, taken on the screen just built.
struct Measures {
    double content_needed = 0; // minimum height `content` needs at the card's width
    double content_height = 0; // its current height
    double header_needed = 0;  // minimum height of `card_header` (0 without one)
    double top_bar_needed = 0; // height of the top bar's chips at its width (0 when empty)
};

// Where the top bar stands in a narrow window: below the language button
// (22 px from the top, 56 high, with its shadow), so a chip at the right end
// of the row is never covered by it.
inline constexpr double NARROW_TOP_BAR_TOP = 92.0;

struct Placement {
    bool wide = false;
    Edges card;
    Strip logo;
    Strip top_bar;
    bool fade = true;
};

// Wide when w >= 1.1 h; the exact ratio counts as wide.
bool is_wide(double w, double h);

// Left and right edge of the card for a shape and kind. The host measures the
// content at this width (less the padding) before calling place().
struct Span {
    double left = 0;
    double right = 0;
};
Span card_span(double w, double h, ScreenKind kind);

// The narrow card of the logo kinds: as high as its content (at least 415,
// at most 0.68 h) standing min(44, 0.025 h) above the bottom edge. It never
// rises over the logo, which ends at `logo_bottom` (0: not known), so the
// tagline reads whole in a short window; the card's content scrolls instead.
Edges fit_card_now(double w, double h, double content_needed, double header_needed, double logo_bottom = 0);

// The whole layout for one shape, kind and set of measures. In a narrow
// window the parent's card rises from its share of the height (0.475 h) as
// far as its content needs, up to just below the top bar; the child's card
// keeps 0.44 h.
Placement place(double w, double h, ScreenKind kind, const Measures &m);

// The card is laid out for a canvas about 540 units across (a 1080-pixel
// phone at half scale). On a high-density screen Qt's unit is one dp, so a
// 360-dp phone would give only 360 units. This is Qt's scale factor (set
// before the application object, QT_SCALE_FACTOR) for a screen whose short
// side is `short_side_dp` wide: the canvas becomes 540 units, one unit being
// the short side in device pixels / 540. At most 1, so a tablet gets more
// room rather than larger controls; 1 for a size that is not a screen's.
double overlay_scale(double short_side_dp);

} // namespace host_layout
