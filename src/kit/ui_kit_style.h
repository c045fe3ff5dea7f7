#pragma once

#include <QColor>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <memory>

class QPainter;

// A soft drop shadow: colour (with alpha), blur size and offset in px.
struct KitShadow {
    QColor color;
    int size = 0;
    QPoint offset;
};

// A flat rounded style: background, one radius for all corners, an optional
// border (width per side), inner padding and an optional soft shadow.
// Shared styles are handed out as KitStylePtr and never changed afterwards;
// to vary one, copy it.
struct KitStyle {
    QColor bg;
    int radius = 0;
    QMargins border;
    QColor border_color;
    QMargins padding;
    bool has_shadow = false;
    KitShadow shadow;

    // Room the shadow needs around the box. A widget cannot draw outside its
    // own rectangle, so kit widgets keep this room inside it and draw the
    // box in the rest.
    QMargins shadow_margins() const;

    // Paints shadow, background and border for a box; the shadow falls
    // outside `box` (within the room above).
    void paint(QPainter &painter, const QRectF &box) const;

    KitStyle with_border_color(const QColor &c) const;
    KitStyle with_bg(const QColor &c) const;
};

using KitStylePtr = std::shared_ptr<const KitStyle>;

inline KitStylePtr make_style(KitStyle style)
{
    return std::make_shared<const KitStyle>(std::move(style));
}

// The keyboard focus mark of the kit's widgets: a 3 px ring in FOCUS_RING
// along the inside of `box`, following its corners, so it needs no room
// outside the box and shows on any background of the palette.
inline const QColor FOCUS_RING{0x2f, 0x6f, 0xb5};
void paint_focus_ring(QPainter &painter, const QRectF &box, qreal radius);

// The union of two margins (the larger value per side).
QMargins max_margins(const QMargins &a, const QMargins &b);
