/*
 * Paints the flat rounded boxes the kit's widgets stand on. KitStyle::paint lays down the shadow
 * first, then the border ring, then the background inside it, and leaves the painter as it found
 * it. Shadows come from small images kept in one cache shared by all styles and stretched to each
 * box. shadow_margins gives the room the shadow takes outside the box, which the caller must have
 * left free around the `box` it passes in.
 */
#include "kit/ui_kit_style.h"

#include <QHash>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

namespace {

// A radius past half the shorter side is cut to that half, and a negative one, as `radius -
// border_max` can be, gives square corners.
QPainterPath rounded(const QRectF &r, qreal radius)
{
    QPainterPath path;
    const qreal rr = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2.0);
    if (rr <= 0.0)
        path.addRect(r);
    else
        path.addRoundedRect(r, rr, rr);
    return path;
}

// The soft edge drawn once per colour, size and corner radius into a small
// image: layered rounded rectangles, widest first, each adding the same
// share, so the inside reaches the shadow's alpha and the rim fades out.
// Widgets then stretch it over their box as nine patches, which keeps a
// screen of shadowed buttons cheap to paint.
const QImage &shadow_patch(const QColor &color, int size, int radius)
{
    // The reference returned points into this hash and holds until the next insertion, so a caller
    // must finish with it before asking for another patch.
    static QHash<QString, QImage> cache;
    const QString key = QStringLiteral("%1|%2|%3").arg(color.rgba()).arg(size).arg(radius);
    auto it = cache.find(key);
    if (it != cache.end())
        return *it;
    // Two corners and a 2 px strip between them that can be stretched. Size 6 and radius 10 give
    // an inner box of 22 and an image of 34.
    const int inner = 2 * radius + 2;
    QImage img(inner + 2 * size, inner + 2 * size, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    // With an alpha of exactly 1 each layer would be opaque and the rim would not fade at all.
    const double a = std::min(color.alphaF(), 0.999f);
    QColor layer = color;
    // The share is chosen so that `size` layers together give `a`: for 0.36 in two layers each has
    // 0.2, as 1 - 0.8 * 0.8 = 0.36.
    layer.setAlphaF(float(1.0 - std::pow(1.0 - a, 1.0 / size)));
    const QRectF base(size, size, inner, inner);
    for (int k = size; k >= 1; --k)
        p.fillPath(rounded(base.adjusted(-k, -k, k, k), radius + k), layer);
    p.end();
    return *cache.insert(key, img);
}

void paint_shadow(QPainter &painter, const QRectF &box, const KitStyle &style)
{
    const int s = style.shadow.size;
    // Whole pixels, and at most half the shorter side, so that opposite corner patches cannot
    // overlap: a 30 by 15 box with radius 20 gets 7.
    const int r = int(std::clamp<qreal>(style.radius, 0.0, std::floor(std::min(box.width(), box.height()) / 2.0)));
    const QImage &img = shadow_patch(style.shadow.color, s, r);
    const QRectF t = box.translated(style.shadow.offset).adjusted(-s, -s, s, s);
    const qreal c = s + r;       // corner patch, in the image and on screen
    const qreal m = 2.0;         // the stretchable middle strip of the image
    // These cuts must match the image made by shadow_patch: for size 6 and radius 10 they are 0,
    // 16, 18 and 34.
    const qreal xs[] = {0, c, c + m, 2 * c + m};
    const qreal ys[] = {0, c, c + m, 2 * c + m};
    const qreal xt[] = {t.left(), t.left() + c, t.right() - c, t.right()};
    const qreal yt[] = {t.top(), t.top() + c, t.bottom() - c, t.bottom()};
    // The middle is hidden by an opaque box whose corners cover the offset.
    const QPoint off = style.shadow.offset;
    const bool skip_middle = style.bg.alpha() == 255 && r >= std::abs(off.x()) && r >= std::abs(off.y());
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (row == 1 && col == 1 && skip_middle)
                continue;
            const QRectF target(QPointF(xt[col], yt[row]), QPointF(xt[col + 1], yt[row + 1]));
            // A box just two radii wide or high has no strip between its corners.
            if (target.width() <= 0 || target.height() <= 0)
                continue;
            const QRectF source(QPointF(xs[col], ys[row]), QPointF(xs[col + 1], ys[row + 1]));
            painter.drawImage(target, img, source);
        }
    }
}

} // namespace

QMargins KitStyle::shadow_margins() const
{
    if (!has_shadow || shadow.size <= 0)
        return {};
    const int s = shadow.size;
    const int dx = shadow.offset.x();
    const int dy = shadow.offset.y();
    // The offset takes room from one side and gives it to the other: size 6 with offset (0, 4)
    // needs 6, 2, 6 and 10. An offset larger than the size leaves 0, not a negative margin.
    return {std::max(0, s - dx), std::max(0, s - dy), std::max(0, s + dx), std::max(0, s + dy)};
}

void KitStyle::paint(QPainter &painter, const QRectF &box) const
{
    if (box.width() <= 0 || box.height() <= 0)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(Qt::NoPen);

    if (has_shadow && shadow.size > 0 && shadow.color.alpha() > 0)
        paint_shadow(painter, box, *this);

    const QRectF inner = box.adjusted(border.left(), border.top(), -border.right(), -border.bottom());
    const int border_max = std::max({border.left(), border.top(), border.right(), border.bottom()});
    if (border_max > 0 && border_color.alpha() > 0) {
        // The odd-even rule leaves the inner path as a hole, so a translucent border does not mix
        // with the background.
        QPainterPath ring = rounded(box, radius);
        ring.addPath(rounded(inner, radius - border_max));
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

void paint_focus_ring(QPainter &painter, const QRectF &box, qreal radius)
{
    constexpr qreal WIDTH = 3.0;
    // The pen is centred on its path, so moving in by half its width puts the ring's outer edge on
    // the box's edge.
    const QRectF ring = box.adjusted(WIDTH / 2, WIDTH / 2, -WIDTH / 2, -WIDTH / 2);
    if (ring.width() <= 0 || ring.height() <= 0)
        return;
    const qreal r = std::clamp(radius - WIDTH / 2, 0.0, std::min(ring.width(), ring.height()) / 2);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(FOCUS_RING, WIDTH));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(ring, r, r);
    painter.restore();
}

QMargins max_margins(const QMargins &a, const QMargins &b)
{
    return {std::max(a.left(), b.left()), std::max(a.top(), b.top()), std::max(a.right(), b.right()),
            std::max(a.bottom(), b.bottom())};
}
