#include "host/host_layout.h"

#include <algorithm>

bool is_logo_kind(ScreenKind kind)
{
    return kind == ScreenKind::Start || kind == ScreenKind::Login || kind == ScreenKind::Connect;
}

QString screen_kind_name(ScreenKind kind)
{
    switch (kind) {
    case ScreenKind::Start: return QStringLiteral("start");
    case ScreenKind::Login: return QStringLiteral("login");
    case ScreenKind::Connect: return QStringLiteral("connect");
    case ScreenKind::Child: return QStringLiteral("child");
    case ScreenKind::Parent: return QStringLiteral("parent");
    case ScreenKind::About: return QStringLiteral("about");
    }
    return {};
}

namespace host_layout {

namespace {

constexpr double WIDE_RATIO = 1.1;
constexpr double WIDE_CARD_MAX = 700.0;
constexpr double WIDE_CARD_SHARE = 0.52;
constexpr double WIDE_MARGIN = 24.0;
constexpr double WIDE_TOP = 108.0;
constexpr double WIDE_START_MIN = 420.0;
// Room kept free above and below a wide "start" card.
constexpr double WIDE_START_FREE = 180.0;
constexpr double NARROW_CARD_MIN = 415.0;
constexpr double NARROW_CARD_SHARE = 0.68;
// Room between the logo's last line and a logo screen's card.
constexpr double LOGO_CARD_GAP = 8.0;
// The rise of a non-logo card never leaves less than this above it, nor
// comes closer than NARROW_BAR_GAP to the top bar's chips, so they stay
// visible.
constexpr double NARROW_TOP_FREE = 150.0;
constexpr double NARROW_BAR_GAP = 12.0;
// What a risen card adds to its content: the padding, the gap under the
// header and the 20 px left below the card.
constexpr double NARROW_CARD_EXTRA = 84.0;

double bottom_gap(double h)
{
    return std::min(44.0, 0.025 * h);
}

Placement place_wide(double w, double h, ScreenKind kind, const Measures &m)
{
    Placement p;
    p.wide = true;
    const Span span = card_span(w, h, kind);
    p.card.left = span.left;
    p.card.right = span.right;
    if (kind == ScreenKind::Start) {
        // At least 420 high, but never more than h - 180: in a low window
        // (under 600 px) the upper bound wins, so a short content cannot
        // make the card taller than a long one and push it past the bottom
        // edge, where its last controls could not be reached.
        const double d = std::min(std::max(m.content_needed + CARD_PADDING_TOTAL, WIDE_START_MIN),
                                  h - WIDE_START_FREE);
        p.card.top = std::max(WIDE_TOP, (h - d) / 2.0);
        p.card.bottom = p.card.top + d;
    } else {
        p.card.top = WIDE_TOP;
        p.card.bottom = h - WIDE_MARGIN;
    }
    const bool logo = is_logo_kind(kind);
    p.logo = {30.0, span.left - 20.0, 70.0, logo};
    p.top_bar = {30.0, span.left - 20.0, 32.0, !logo};
    p.fade = true;
    return p;
}

Placement place_narrow(double w, double h, ScreenKind kind, const Measures &m)
{
    Placement p;
    p.wide = false;
    const bool logo = is_logo_kind(kind);
    p.logo = {40.0, w - 40.0, 76.0, logo};
    p.top_bar = {32.0, w - 32.0, NARROW_TOP_BAR_TOP, !logo};
    if (logo) {
        p.card = fit_card_now(w, h, m.content_needed, m.header_needed);
        p.fade = true;
        return p;
    }
    double rise = kind == ScreenKind::Child ? 0.44 * h : 0.475 * h;
    if (kind == ScreenKind::About) {
        const double c = std::max(m.content_height, m.content_needed);
        rise = std::max(NARROW_CARD_MIN, c + m.header_needed + NARROW_CARD_EXTRA);
    } else if (kind == ScreenKind::Parent) {
        // A long tab takes the height it needs instead of scrolling in the
        // lower half while the window has room above it. The child's card
        // keeps its share: the island above it is what the child plays for.
        rise = std::max(rise, m.content_needed + m.header_needed + NARROW_CARD_EXTRA);
    }
    double top_free = NARROW_TOP_FREE;
    if (m.top_bar_needed > 0)
        top_free = std::max(top_free, NARROW_TOP_BAR_TOP + m.top_bar_needed + NARROW_BAR_GAP);
    rise = std::min(rise, h - top_free);
    const Span span = card_span(w, h, kind);
    p.card = {span.left, h - rise, span.right, h - 20.0};
    // The about pages are read while they grow; a fade on every re-fit would
    // flicker.
    p.fade = kind != ScreenKind::About;
    return p;
}

} // namespace

bool is_wide(double w, double h)
{
    return w >= WIDE_RATIO * h;
}

Span card_span(double w, double h, ScreenKind kind)
{
    if (is_wide(w, h)) {
        const double cw = std::min(WIDE_CARD_MAX, WIDE_CARD_SHARE * w);
        return {w - cw - WIDE_MARGIN, w - WIDE_MARGIN};
    }
    if (is_logo_kind(kind))
        return {24.0, w - 24.0};
    return {20.0, w - 20.0};
}

Edges fit_card_now(double w, double h, double content_needed, double header_needed, double logo_bottom)
{
    const double need = content_needed + header_needed + CARD_PADDING_TOTAL;
    const double gap = bottom_gap(h);
    double height = std::min(std::max(need, NARROW_CARD_MIN), NARROW_CARD_SHARE * h);
    if (logo_bottom > 0)
        height = std::min(height, h - gap - logo_bottom - LOGO_CARD_GAP);
    return {24.0, h - (height + gap), w - 24.0, h - gap};
}

Placement place(double w, double h, ScreenKind kind, const Measures &m)
{
    return is_wide(w, h) ? place_wide(w, h, kind, m) : place_narrow(w, h, kind, m);
}

double overlay_scale(double short_side_dp)
{
    constexpr double CANVAS_UNITS = 540;
    if (!(short_side_dp > 0))
        return 1;
    return std::min(1.0, short_side_dp / CANVAS_UNITS);
}

} // namespace host_layout
