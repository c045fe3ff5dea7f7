/*
 * Builds a check box row whose caption is a child label, while the box, tick and focus ring are
 * painted by hand. The layout keeps the left margin free for the box and supplies the size hints
 * and the height for a given width. UIKit::check() translates the caption and sets the state
 * before attaching the callback.
 */
#include "kit/kit_check.h"

#include "kit/ui_kit.h"
#include "kit/language_service.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

KitCheck::KitCheck(const QString &caption, QWidget *parent)
    : QCheckBox(caption, parent),
      _caption(new KitLabel(caption, pixel_size(FontRole::body), UIKit::INK, false, true))
{
    auto *layout = new QHBoxLayout(this);
    // The caption stands right of the box; the box itself is painted.
    layout->setContentsMargins(BOX + GAP, 10, 0, 10);
    layout->addWidget(_caption);
    setFont(UIKit::font(FontRole::body));
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QRect KitCheck::box_rect() const
{
    // One line: the box centred on the row; more: beside the first line.
    const int line = QFontMetrics(_caption->font()).height();
    // The 10 is the layout's top margin. A row 60 high puts the box at (60 - 40) / 2 = 10; a
    // taller row with a 24-pixel line puts it at 10 + 12 - 20 = 2. The lower bound of 0 keeps
    // small fonts from pushing it above the row.
    const int top = height() <= MIN_HEIGHT ? (height() - BOX) / 2 : std::max(0, 10 + line / 2 - BOX / 2);
    return QRect(0, top, BOX, BOX);
}

QSize KitCheck::sizeHint() const
{
    const QSize inner = layout()->sizeHint();
    return {inner.width(), std::max(MIN_HEIGHT, inner.height())};
}

QSize KitCheck::minimumSizeHint() const
{
    return {BOX + GAP + 80, MIN_HEIGHT};
}

int KitCheck::heightForWidth(int width) const
{
    return std::max(MIN_HEIGHT, layout()->heightForWidth(width));
}

bool KitCheck::hitButton(const QPoint &pos) const
{
    return rect().contains(pos);
}

void KitCheck::focusInEvent(QFocusEvent *event)
{
    const Qt::FocusReason r = event->reason();
    // Any other reason, a mouse click included, clears the flag, so paintEvent() draws no ring.
    _keyboard_focus = r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::ShortcutFocusReason;
    QCheckBox::focusInEvent(event);
}

void KitCheck::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    // The inset is half the 3-pixel pen, so the stroke's outer edge stays within the 40-pixel box.
    const QRectF box = QRectF(box_rect()).adjusted(1.5, 1.5, -1.5, -1.5);
    const bool on = isChecked();
    QColor fill = on ? UIKit::GREEN : UIKit::FIELD_BG;
    // The empty box stands out from the card as a control should (3:1 at least).
    QColor border = on ? UIKit::darkened(UIKit::GREEN, 0.18) : UIKit::INK_SOFT;
    if (isDown())
        fill = UIKit::darkened(fill, 0.06);
    // Comes last so that the disabled colours override the checked and pressed ones.
    if (!isEnabled()) {
        fill = UIKit::CARD_SOFT;
        border = UIKit::LINE;
    }
    p.setPen(QPen(border, 3));
    p.setBrush(fill);
    p.drawRoundedRect(box, 11, 11);
    // The ring goes round the whole row, as the row is what a tap toggles.
    if (hasFocus() && _keyboard_focus)
        paint_focus_ring(p, rect(), UIKit::RADIUS_SMALL);
    if (!on)
        return;
    const QRectF tick = box.adjusted(6, 6, -6, -6);
    QPolygonF line = CheckIcon::polyline(tick.size());
    line.translate(tick.topLeft());
    p.setPen(QPen(UIKit::INK_ON_GREEN, CheckIcon::line_width(tick.size()), Qt::SolidLine, Qt::RoundCap,
                  Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
}

KitCheck *UIKit::check(const QString &caption, bool checked, std::function<void(bool)> on_toggle)
{
    auto *c = new KitCheck(AppI18n::t(caption));
    // Set before connecting, so the initial state does not reach on_toggle.
    c->setChecked(checked);
    if (on_toggle)
        QObject::connect(c, &QCheckBox::toggled, c, std::move(on_toggle));
    return c;
}
