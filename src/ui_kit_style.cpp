/*
 * Paints a box style in three passes, each over the last: a soft shadow, a border ring, then the
 * background. The shadow margins give the room the shadow takes outside the box, and max_margins
 * joins two sets of margins side by side. The with_ functions return changed copies and leave
 * their source as it was.
 */
#include "ui_kit_style.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

QPainterPath rounded(const QRectF &r, qreal radius)
{
    QPainterPath path;
    // A radius beyond half the shorter side is cut to it: 20 on a 100 by 24 box becomes 12.
    const qreal rr = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2.0);
    if (rr <= 0.0)
        path.addRect(r);
    else
        path.addRoundedRect(r, rr, rr);
    return path;
}

} // namespace

QMargins KitStyle::shadow_margins() const
{
    if (!has_shadow || shadow.size <= 0)
        return {};
    const int s = shadow.size;
    // The offset moves room from one side to the other: size 8 with offset (0, 4) gives left 8,
    // top 4, right 8, bottom 12.
    const int dx = shadow.offset.x();
    const int dy = shadow.offset.y();
    return {std::max(0, s - dx), std::max(0, s - dy), std::max(0, s + dx), std::max(0, s + dy)};
}

void KitStyle::paint(QPainter &painter, const QRectF &box) const
{
    if (box.width() <= 0 || box.height() <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);

    if (has_shadow && shadow.size > 0 && shadow.color.alpha() > 0) {
        // A soft edge from layered rounded rectangles, widest first: each
        // layer adds the same share, so the inner part reaches the shadow's
        // alpha and the outer edge fades to nothing.
        const int s = shadow.size;
        const double a = shadow.color.alphaF();
        // Solves 1 - (1 - layer)^s = a: for a = 0.5 and s = 4 each layer gets about 0.159. The
        // 0.999 cap keeps an opaque colour from making every layer opaque, which would lose the
        // soft edge.
        const double layer = 1.0 - std::pow(1.0 - std::min(a, 0.999), 1.0 / s);
        QColor c = shadow.color;
        c.setAlphaF(layer);
        const QRectF base = box.translated(shadow.offset);
        for (int k = s; k >= 1; --k) {
            const QRectF r = base.adjusted(-k, -k, k, k);
            painter.fillPath(rounded(r, radius + k), c);
        }
    }

    const QRectF inner = box.adjusted(border.left(), border.top(), -border.right(), -border.bottom());
    const int border_max = std::max({border.left(), border.top(), border.right(), border.bottom()});
    if (border_max > 0 && border_color.alpha() > 0) {
        QPainterPath ring = rounded(box, radius);
        ring.addPath(rounded(inner, radius - border_max));
        // Odd-even filling leaves the inner shape as a hole, so a translucent background does not
        // mix with the border colour.
        ring.setFillRule(Qt::OddEvenFill);
        painter.fillPath(ring, border_color);
    }
    if (bg.alpha() > 0)
        painter.fillPath(rounded(border_max > 0 ? inner : box, radius - border_max), bg);
    painter.restore();
}

KitStyle KitStyle::with_border_color(const QColor &c) const
{
    KitStyle s = *this;
    s.border_color = c;
    return s;
}

KitStyle KitStyle::with_bg(const QColor &c) const
{
    KitStyle s = *this;
    s.bg = c;
    return s;
}

QMargins max_margins(const QMargins &a, const QMargins &b)
{
    return {std::max(a.left(), b.left()), std::max(a.top(), b.top()), std::max(a.right(), b.right()),
            std::max(a.bottom(), b.bottom())};
}
