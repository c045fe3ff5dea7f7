/*
 * Draws and measures the kit's widgets over plain Qt ones. The styled widgets hold shared KitStyle
 * pointers, pick one by their state at paint time and draw the box themselves before the text.
 * Measuring and painting go through the same layout helpers, so the size a widget asks of its
 * layout matches the lines it later draws. Labels and buttons keep their text clear of the outline
 * or the shadow's room, which lies inside the widget's rectangle. Results that are kept, such as a
 * label's lines or a field's placeholder colours, have to be renewed when the text, font or
 * palette they came from changes.
 */
#include "kit/ui_kit_widgets.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <numbers>

#include "kit/ui_kit.h"
#include "kit/ui_kit_access.h"

namespace {

// Transparent backgrounds keep Qt's own painting from covering the box drawn underneath. The
// disabled group gets the same ink, so a disabled field does not turn grey by itself.
void set_colors(QWidget *w, const QColor &text, const QColor &placeholder)
{
    QPalette pal = w->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, Qt::transparent);
        pal.setColor(group, QPalette::Window, Qt::transparent);
        pal.setColor(group, QPalette::Button, Qt::transparent);
        pal.setColor(group, QPalette::Text, text);
        pal.setColor(group, QPalette::ButtonText, text);
        pal.setColor(group, QPalette::WindowText, text);
        pal.setColor(group, QPalette::PlaceholderText, placeholder);
    }
    w->setPalette(pal);
}

} // namespace

// ---------------------------------------------------------------- panel

RoundedPanel::RoundedPanel(KitStylePtr style, QWidget *parent)
    : QWidget(parent), _style(std::move(style)), _content(new QVBoxLayout(this))
{
    kit_access::install();
    // The widget's contents margins already hold the padding; margins on the layout would be added
    // to them.
    _content->setContentsMargins(0, 0, 0, 0);
    _content->setSpacing(0);
    _apply_margins();
}

void RoundedPanel::set_kit_style(KitStylePtr style)
{
    if (!style)
        return;
    // The new style may have another shadow or padding, so the margins follow it before the
    // repaint.
    _style = std::move(style);
    _apply_margins();
    update();
}

void RoundedPanel::_apply_margins()
{
    // The layout has to stay clear of both the shadow's room and the padding: room of 6, 2, 6, 10
    // and a padding of 8 give margins of 14, 10, 14 and 18.
    setContentsMargins(_style ? _style->shadow_margins() + _style->padding : QMargins());
}

QRect RoundedPanel::box_rect() const
{
    // Gives the box without the shadow's room; the padding stays inside it.
    return _style ? rect().marginsRemoved(_style->shadow_margins()) : rect();
}

void RoundedPanel::paintEvent(QPaintEvent *)
{
    if (!_style)
        return;
    QPainter p(this);
    _style->paint(p, box_rect());
}

// ---------------------------------------------------------------- label

KitLabel::KitLabel(const QString &text, int font_size, const QColor &color, bool bold, bool wrap, QWidget *parent)
    : QWidget(parent),
      _text(text),
      _font_size(font_size),
      _color(color),
      _outline(bold ? outline_for(font_size) : 0),
      _wrap(wrap)
{
    kit_access::install();
    // A label laid over a button lets clicks and hovering through to that button.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFont(UIKit::font(font_size));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask heightForWidth() just when the policy says so, and a label that does not wrap
    // has one height at any width.
    policy.setHeightForWidth(wrap);
    setSizePolicy(policy);
}

int KitLabel::outline_for(int font_size)
{
    // Sizes up to 26 get 2; 27 gets 3 and 45 gets 5.
    return std::max(2, font_size / 9);
}

void KitLabel::setText(const QString &text)
{
    // Setting the same text again costs no new layout pass.
    if (text == _text)
        return;
    _text = text;
    // An invalid size means "not measured yet". Both this and the lines depend on the text, so
    // they are dropped together.
    _natural = QSize();
    _cache_valid = false;
    updateGeometry();
    update();
}

void KitLabel::changeEvent(QEvent *event)
{
    // Glyph runs and sizes belong to the old font and cannot be used with the new one.
    if (event->type() == QEvent::FontChange) {
        _natural = QSize();
        _cache_valid = false;
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

void KitLabel::set_color(const QColor &color)
{
    _color = color;
    // Colour plays no part in the layout, so the kept lines stay good and a repaint is enough.
    update();
}

void KitLabel::set_shrink_to_fit(bool shrink)
{
    // Wrapping wins over shrinking: a label that wraps ignores the request.
    _shrink = shrink && !_wrap;
    // The kept lines may have been shortened with an ellipsis, which a shrinking label must not
    // have. The natural size does not depend on shrinking and stays.
    _cache_valid = false;
    updateGeometry();
    update();
}

void KitLabel::setAlignment(Qt::Alignment align)
{
    _align = align;
    update();
}

// Breaks the text into lines for `width`, which excludes the outline. Just the last width is
// remembered, and the result holds glyph runs ready to draw, so paintEvent() needs no text layout
// of its own as long as the width stays the same.
QList<KitLabel::Line> KitLabel::_lines_for(qreal width) const
{
    // Layouts ask for the same widths over and over while a screen settles.
    if (_cache_valid && _cache_width == width)
        return _cache_lines;
    QString text = _text;
    if (!_wrap && !_shrink) {
        // A label that does not wrap but gets less room than its text ends
        // its lines with an ellipsis, so it reads as shortened rather than
        // cut off mid-letter under its neighbour.
        const QFontMetricsF fm(font());
        QStringList parts = text.split(QLatin1Char('\n'));
        for (QString &part : parts)
            if (fm.horizontalAdvance(part) > width)
                part = fm.elidedText(part, Qt::ElideRight, std::max<qreal>(0.0, width));
        text = parts.join(QLatin1Char('\n'));
    }
    // QTextLayout does not break a line at '\n', but does at the Unicode line separator.
    text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(_wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::ManualWrap);
    layout.setTextOption(option);
    QList<Line> lines;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // At least 1 px, as a layout may ask with no width at all while it settles.
        if (_wrap)
            line.setLineWidth(std::max<qreal>(1.0, width));
        else
            line.setNumColumns(text.size());
        // Every line is laid at the origin, because paintEvent() adds the alignment and the line's
        // height itself.
        line.setPosition(QPointF(0, 0));
        lines.append({line.glyphRuns(), line.naturalTextWidth()});
    }
    layout.endLayout();
    // At least one line is returned, so heightForWidth() does not fall below one line's height.
    if (lines.isEmpty())
        lines.append({{}, 0.0});
    _cache_valid = true;
    _cache_width = width;
    _cache_lines = lines;
    return lines;
}

QSize KitLabel::_natural_size() const
{
    if (_natural.isValid())
        return _natural;
    const QFontMetricsF fm(font());
    qreal w = 0;
    qsizetype count = 0;
    const QStringList parts = _text.split(QLatin1Char('\n'));
    for (const QString &part : parts) {
        w = std::max(w, fm.horizontalAdvance(part));
        ++count;
    }
    // The outline sticks out by half its width on each side, so it is added once per direction.
    // Parts of 80.2 and 95.6 px with a line spacing of 20 and an outline of 2 give 98 by 42.
    _natural = QSize(int(std::ceil(w)) + _outline, int(std::ceil(fm.lineSpacing() * count)) + _outline);
    return _natural;
}

int KitLabel::heightForWidth(int width) const
{
    if (!_wrap)
        return _natural_size().height();
    const QFontMetricsF fm(font());
    // paintEvent() takes the same outline off its area, so the lines counted here are the lines
    // drawn.
    const auto lines = _lines_for(width - _outline);
    return int(std::ceil(fm.lineSpacing() * lines.size())) + _outline;
}

QSize KitLabel::sizeHint() const
{
    const QSize natural = _natural_size();
    if (!_wrap)
        return natural;
    // Wide enough for a short text on one line; long texts get the width
    // of the column they stand in.
    const int w = std::min(natural.width(), _font_size * 16);
    // At font size 20 the width asked for stops at 320, while a text 150 px wide asks for 150.
    return {w, heightForWidth(w)};
}

QSize KitLabel::minimumSizeHint() const
{
    // Shrinking goes down to half the natural width as far as layouts are concerned; the height
    // asked for stays whole.
    if (_shrink)
        return {_natural_size().width() / 2, _natural_size().height()};
    if (!_wrap)
        return _natural_size();
    const int w = std::min(_natural_size().width(), _font_size * 2);
    // The height is counted at the present width when that is larger. Counted at the small minimum
    // width it would be that of a tall column of single words.
    return {w, heightForWidth(std::max(w, width()))};
}

void KitLabel::paintEvent(QPaintEvent *)
{
    if (_text.isEmpty())
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    const QFontMetricsF fm(font());
    const qreal half = _outline / 2.0;
    QRectF area = QRectF(rect()).adjusted(half, half, -half, -half);
    if (_shrink) {
        // Drawn at its natural size, scaled about the area's centre.
        const qreal natural = _natural_size().width() - _outline;
        // Scales down but not up. A text of 200 px in 150 is drawn at 0.75, and the area is
        // widened to 200 because it is now measured in unscaled units.
        if (natural > area.width() && natural > 0) {
            const qreal scale = area.width() / natural;
            const QPointF centre = area.center();
            p.translate(centre);
            p.scale(scale, scale);
            p.translate(-centre);
            area = QRectF(centre.x() - natural / 2.0, area.top(), natural, area.height());
        }
    }
    // Asked for after the area is final: the width given here must be the one the text is drawn
    // in.
    const auto lines = _lines_for(area.width());
    const qreal block = fm.lineSpacing() * lines.size();

    qreal y = area.top();
    if (_align & Qt::AlignVCenter)
        y += (area.height() - block) / 2.0;
    else if (_align & Qt::AlignBottom)
        y += area.height() - block;

    // The outline thickens the glyphs in their own colour, as a stroke of
    // the outline's width centred on the glyph edges would. Drawing the
    // text again around a circle of half that width gives the same shape
    // from cached glyphs, far cheaper than stroking glyph paths.
    QList<QPointF> offsets{QPointF(0, 0)};
    if (_outline > 0) {
        // About one copy per pixel of the circle, and at least 8: an outline of 2 gives 8 copies,
        // one of 6 gives 19.
        const int steps = std::max(8, int(std::ceil(2.0 * std::numbers::pi * half)));
        for (int i = 0; i < steps; ++i) {
            const qreal a = 2.0 * std::numbers::pi * i / steps;
            offsets << QPointF(std::cos(a) * half, std::sin(a) * half);
        }
        // On a wide outline a thin stroke could leave a gap between the middle copy and the
        // circle. A second ring at half the distance, turned by half a step, fills it.
        if (half >= 2.5)
            for (int i = 0; i < 8; ++i) {
                const qreal a = 2.0 * std::numbers::pi * (i + 0.5) / 8;
                offsets << QPointF(std::cos(a) * half / 2.0, std::sin(a) * half / 2.0);
            }
    }
    p.setPen(_color);
    // Each line is aligned by its own width, so centred lines of different lengths share one
    // middle.
    for (const Line &line : lines) {
        qreal x = area.left();
        if (_align & Qt::AlignHCenter)
            x += (area.width() - line.width) / 2.0;
        else if (_align & Qt::AlignRight)
            x += area.width() - line.width;
        for (const QGlyphRun &run : line.runs)
            for (const QPointF &o : offsets)
                p.drawGlyphRun(QPointF(x, y) + o, run);
        y += fm.lineSpacing();
    }
}

// ---------------------------------------------------------------- button

KitButton::KitButton(const QString &caption, Looks looks, int font_size, QWidget *parent)
    : QPushButton(caption, parent), _looks(std::move(looks)), _font_size(font_size)
{
    kit_access::install();
    // Makes Qt repaint when the pointer enters or leaves, which the hovered look from state()
    // needs.
    setAttribute(Qt::WA_Hover);
    setFont(UIKit::font(font_size));
    // Takes the largest shadow room of all the looks, so the box and its caption do not jump when
    // the state changes.
    for (const auto *s : {&_looks.normal, &_looks.hovered, &_looks.pressed})
        if (*s)
            _frame = max_margins(_frame, (*s)->shadow_margins());
    // A layout put on the button (a card of lines over a button) fills
    // the box, not the shadow's room.
    setContentsMargins(_frame);
    // A click does not move the focus to the button; it is reached with the keyboard.
    setFocusPolicy(Qt::TabFocus);
    // A push button keeps at least its caption's size. It may grow taller
    // when lines laid over it wrap (see heightForWidth), and a card of lines
    // may narrow down to its layout's minimum instead of pushing the column
    // wider than the screen.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
}

// The order of the tests decides: a disabled button shows no press, and a checked tab keeps its
// pressed look under the pointer.
KitButton::State KitButton::state() const
{
    if (!isEnabled())
        return State::disabled;
    if (isDown() || isChecked())
        return State::pressed;
    if (underMouse())
        return State::hovered;
    return State::normal;
}

// Looks that were not given fall back to the normal one, which may itself be null, so callers test
// the result. A disabled button keeps the normal box and differs in its ink.
const KitStylePtr &KitButton::style_for(State state) const
{
    switch (state) {
    case State::hovered:
        return _looks.hovered ? _looks.hovered : _looks.normal;
    case State::pressed:
        return _looks.pressed ? _looks.pressed : _looks.normal;
    case State::normal:
    case State::disabled:
        break;
    }
    return _looks.normal;
}

// Colours have no fallback, unlike the styles: each state's ink is taken as it was given.
QColor KitButton::ink_for(State state) const
{
    switch (state) {
    case State::hovered:
        return _looks.ink_hovered;
    case State::pressed:
        return _looks.ink_pressed;
    case State::disabled:
        return _looks.ink_disabled;
    case State::normal:
        break;
    }
    return _looks.ink;
}

QRect KitButton::box_rect() const
{
    return rect().marginsRemoved(_frame);
}

QRect KitButton::caption_rect(State state) const
{
    // The padding is that of the state's own style, so a pressed look can shift its caption by
    // padding it differently. Sizes are measured with the normal look's padding instead.
    const KitStylePtr &s = style_for(state);
    return s ? box_rect().marginsRemoved(s->padding) : box_rect();
}

QMargins KitButton::_padding() const
{
    return _looks.normal ? _looks.normal->padding : QMargins();
}

// Tabs, buttons with an icon and buttons that carry a layout keep their caption on one line.
bool KitButton::_caption_wraps() const
{
    return !isCheckable() && icon().isNull() && !layout() && !text().isEmpty();
}

int KitButton::_caption_area(int width) const
{
    const QMargins pad = _padding();
    return std::max(0, width - _frame.left() - _frame.right() - pad.left() - pad.right());
}

int KitButton::_caption_room(int width) const
{
    // A caption a little wider than the room inside the padding may use
    // most of the side padding.
    const QMargins pad = _padding();
    const int box = std::max(0, width - _frame.left() - _frame.right());
    // Keeps at most 8 px of padding per side. At width 200 with a frame of 6 and a padding of 20
    // on each side the room is 172, while _caption_area() gives 148.
    return std::max(0, box - 2 * std::min((pad.left() + pad.right()) / 2, 8));
}

QFont KitButton::_fitted_font(int width) const
{
    const QFont base = font();
    if (text().isEmpty() || !icon().isNull())
        return base;
    // What must stand on one line: the longest word of a caption that
    // wraps, the whole caption otherwise.
    const QFontMetricsF fm(base);
    qreal needed = fm.horizontalAdvance(text());
    const int room = _caption_room(width);
    if (_caption_wraps() && needed > room) {
        needed = 0;
        for (const QString &word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            needed = std::max(needed, fm.horizontalAdvance(word));
    }
    if (needed <= room || needed <= 0)
        return base;
    const int size = base.pixelSize();
    QFont smaller = base;
    // Shrinks in proportion, but not below three quarters of the size, rounded up. At size 20 a
    // caption of 100 px in a room of 90 gets 18; in a room of 50 it stops at 15, and
    // _caption_layout() wraps or shortens the rest.
    smaller.setPixelSize(std::max({1, (size * 3 + 3) / 4, int(std::floor(size * room / needed))}));
    return smaller;
}

// Gives the font and lines for a button `width` px wide. heightForWidth() and paintEvent() both
// use it and must go on doing so, or the lines drawn would not fit the height asked for. There is
// at least one line, even for an empty caption, and paintEvent() relies on that.
KitButton::CaptionLayout KitButton::_caption_layout(int width) const
{
    const QString caption = text();
    if (caption.isEmpty() || !icon().isNull())
        return {font(), {caption}};
    const QFont face = _fitted_font(width);
    const QFontMetrics fm(face);
    const int room = _caption_room(width);
    if (fm.horizontalAdvance(caption) <= room)
        return {face, {caption}};
    QStringList lines;
    if (_caption_wraps()) {
        QTextLayout layout(caption, face);
        QTextOption option;
        // Words are not split here; one that is too wide stays whole and is shortened below.
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            // Lines break at the full padding but are shortened only past the larger room, so a
            // word that runs a little into the padding stays whole.
            line.setLineWidth(std::max(1, _caption_area(width)));
            // The space at the break belongs to the line before it and would push that line off
            // centre.
            lines.append(caption.mid(line.textStart(), line.textLength()).trimmed());
        }
        layout.endLayout();
    } else {
        lines.append(caption);
    }
    for (QString &line : lines)
        if (fm.horizontalAdvance(line) > room)
            line = fm.elidedText(line, Qt::ElideRight, room);
    return {face, lines};
}

QSize KitButton::_caption_hint() const
{
    const QFontMetrics fm(font());
    int w = fm.horizontalAdvance(text());
    int h = fm.height();
    if (!icon().isNull()) {
        // The gap of 8 stands between icon and text, so an icon alone goes without it.
        w += iconSize().width() + (text().isEmpty() ? 0 : 8);
        h = std::max(h, iconSize().height());
    }
    const QMargins pad = _padding();
    w += pad.left() + pad.right() + _frame.left() + _frame.right();
    // The size for a single line at the full font size: a caption of 100 by 24 with padding 20 at
    // the sides and 10 above and below, and a frame of 6, 2, 6, 10, gives 152 by 56.
    h += pad.top() + pad.bottom() + _frame.top() + _frame.bottom();
    return QSize(w, h).expandedTo(minimumSize());
}

QSize KitButton::sizeHint() const
{
    const QSize hint = _caption_hint();
    // The layout's total size already counts the contents margins, which hold the frame, so the
    // frame is not added again.
    return layout() ? hint.expandedTo(layout()->totalSizeHint()) : hint;
}

QSize KitButton::minimumSizeHint() const
{
    // A one-line caption never shrinks; a wrapping one down to its widest
    // word, and content laid over the button down to its own minimum.
    QSize hint = _caption_hint();
    if (_caption_wraps()) {
        const QFontMetrics fm(font());
        int widest = 0;
        for (const QString &word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts))
            widest = std::max(widest, fm.horizontalAdvance(word));
        const QMargins pad = _padding();
        // Setting the width drops the minimum that _caption_hint() had applied, so minimumWidth()
        // is brought in again.
        hint.setWidth(std::max(minimumWidth(), widest + pad.left() + pad.right() + _frame.left() + _frame.right()));
    }
    return layout() ? hint.expandedTo(layout()->totalMinimumSize()) : hint;
}

bool KitButton::hasHeightForWidth() const
{
    return _caption_wraps() || (layout() && layout()->hasHeightForWidth());
}

int KitButton::heightForWidth(int width) const
{
    // Qt reads -1 as "the height does not depend on the width".
    if (!hasHeightForWidth())
        return -1;
    // The height starts from that of one line, so a caption drawn in a smaller font does not make
    // the button lower.
    int h = std::max(_caption_hint().height(), minimumHeight());
    if (layout())
        return std::max(h, layout()->totalHeightForWidth(width));
    const CaptionLayout caption = _caption_layout(width);
    const qsizetype lines = caption.lines.size();
    if (lines > 1) {
        const QFontMetrics fm(caption.font);
        const QMargins pad = _padding();
        // The same block height as in paintEvent(): one full line, then one line spacing for each
        // further line.
        h = std::max(h, int(fm.height() + fm.lineSpacing() * (lines - 1)) + pad.top() + pad.bottom()
                            + _frame.top() + _frame.bottom());
    }
    return h;
}

void KitButton::paintEvent(QPaintEvent *)
{
    // Read once, so that box, padding and ink all come from the same state.
    const State st = state();
    QPainter p(this);
    if (const KitStylePtr &s = style_for(st))
        s->paint(p, box_rect());
    // The flag is set by the focus and key handlers, so a focus that came by other means shows no
    // ring until a key is pressed.
    if (hasFocus() && _keyboard_focus)
        paint_focus_ring(p, box_rect(), _looks.normal ? _looks.normal->radius : 0);

    const QRect area = caption_rect(st);
    const CaptionLayout caption_layout = _caption_layout(width());
    const QFont &face = caption_layout.font;
    const QFontMetrics fm(face);
    const QStringList &lines = caption_layout.lines;
    if (!icon().isNull()) {
        const QString &caption = lines.first();
        const int text_w = caption.isEmpty() ? 0 : fm.horizontalAdvance(caption);
        const QSize is = iconSize();
        const int gap = text().isEmpty() ? 0 : 8;
        const int total = is.width() + gap + text_w;
        // QRect::center() rounds down, hence the 1: in an area of 100 starting at 0 the centre is
        // 49, and content of 40 starts at 50 - 20 = 30.
        const int left = area.center().x() + 1 - total / 2;
        const QPixmap pm = icon().pixmap(is, isEnabled() ? QIcon::Normal : QIcon::Disabled);
        p.drawPixmap(QRect(QPoint(left, area.center().y() + 1 - is.height() / 2), is), pm);
        if (!caption.isEmpty()) {
            p.setRenderHint(QPainter::TextAntialiasing, true);
            p.setPen(ink_for(st));
            p.setFont(font());
            // Two spare pixels keep the last letter from being clipped where it reaches past its
            // measured width.
            p.drawText(QRect(left + is.width() + gap, area.top(), text_w + 2, area.height()),
                       Qt::AlignLeft | Qt::AlignVCenter, caption);
        }
        return;
    }
    if (text().isEmpty())
        return;
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setPen(ink_for(st));
    p.setFont(face);
    if (lines.size() == 1) {
        const int text_w = fm.horizontalAdvance(lines.first());
        p.drawText(QRect(area.center().x() + 1 - text_w / 2, area.top(), text_w + 2, area.height()),
                   Qt::AlignLeft | Qt::AlignVCenter, lines.first());
        return;
    }
    // The lines stand centred as one block in the caption's place.
    const int block = fm.height() + fm.lineSpacing() * int(lines.size() - 1);
    int top = area.center().y() + 1 - block / 2;
    for (const QString &line : lines) {
        const int text_w = fm.horizontalAdvance(line);
        const int x = area.center().x() + 1 - text_w / 2;
        p.drawText(QRect(x, top, text_w + 2, fm.height()), Qt::AlignLeft | Qt::AlignVCenter, line);
        top += fm.lineSpacing();
    }
}

// ---------------------------------------------------------------- fields

KitField::KitField(KitStylePtr normal, KitStylePtr focused, int font_size, QWidget *parent)
    : QLineEdit(parent), _normal(std::move(normal)), _focused(std::move(focused))
{
    setFrame(false);
    setFont(UIKit::font(font_size));
    set_colors(this, UIKit::INK, UIKit::INK_MUTED);
    if (_normal)
        setTextMargins(_normal->padding);
    // Comes after set_colors(), so the colours kept are the kit's own.
    _keep_hint_colors();
}

const KitStylePtr &KitField::current_style() const
{
    // Without a focused style the field looks the same with and without the focus.
    return hasFocus() && _focused ? _focused : _normal;
}

QRect KitField::_line_rect() const
{
    // The style is asked for the contents area, so the hint is measured and drawn where QLineEdit
    // puts its own text.
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
    // QLineEdit keeps two more pixels free on either side of its text.
    return contents.marginsRemoved(textMargins()).adjusted(2, 0, -2, 0);
}

namespace {
// `text` broken at word boundaries into lines no wider than `room` in
// `face`, or nothing when a word alone is wider.
QStringList wrapped(const QString &text, const QFont &face, qreal room)
{
    QStringList lines;
    QTextLayout layout(text, face);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(room);
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    const QFontMetricsF fm(face);
    // A line too wide at this point is a single word that could not be broken. The empty result
    // tells _hint_layout() to try a smaller size.
    for (const QString &line : lines)
        if (fm.horizontalAdvance(line) > room)
            return {};
    return lines;
}
} // namespace

// Finds how the placeholder fits, in order of preference: as it is, smaller on one line, on two
// lines, and last at the smallest size with an ellipsis. `overflows` is false in the first case
// alone, where QLineEdit can draw the hint itself.
KitField::HintLayout KitField::_hint_layout() const
{
    const QString hint = placeholderText();
    const QFont base = font();
    const QRect line = _line_rect();
    const qreal room = line.width();
    if (hint.isEmpty() || QFontMetricsF(base).horizontalAdvance(hint) <= room)
        return {base, {hint}, false};
    // Size by size from the field's down to the floor: hinting keeps widths
    // from scaling exactly with the size.
    const bool pixels = base.pixelSize() > 0;
    const qreal size = pixels ? base.pixelSize() : base.pointSizeF();
    const qreal floor = std::max<qreal>(1.0, std::ceil(size * HINT_FLOOR));
    const auto sized = [&](qreal step) {
        QFont face = base;
        pixels ? face.setPixelSize(int(step)) : face.setPointSizeF(step);
        return face;
    };
    // All sizes are tried on one line before two lines are considered, so a small single line wins
    // over two larger ones. From size 20 the first try is 19.
    for (qreal step = std::floor(size - 1.0); step >= floor; step -= 1.0) {
        const QFont face = sized(step);
        if (QFontMetricsF(face).horizontalAdvance(hint) <= room)
            return {face, {hint}, true};
    }
    for (qreal step = std::floor(size - 1.0); step >= floor; step -= 1.0) {
        const QFont face = sized(step);
        const QStringList lines = wrapped(hint, face, room);
        const QFontMetricsF fm(face);
        // The two lines must fit the height of the field's text area as well.
        if (lines.size() == 2 && fm.height() + fm.lineSpacing() <= line.height())
            return {face, lines, true};
    }
    const QFont face = sized(floor);
    return {face, {QFontMetricsF(face).elidedText(hint, Qt::ElideRight, std::max<qreal>(0.0, room))}, true};
}

void KitField::_keep_hint_colors()
{
    const QPalette pal = palette();
    // Kept because _refit_hint() makes the palette's own entry transparent, and paintEvent() still
    // needs the real colour.
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        _hint_colors[group] = pal.color(QPalette::ColorGroup(group), QPalette::PlaceholderText);
}

void KitField::_refit_hint()
{
    const bool overflows = _hint_layout().overflows;
    // Acts on a change alone, which spares a palette change at each resize.
    if (overflows == _draws_hint)
        return;
    _draws_hint = overflows;
    QPalette pal = palette();
    // While the field draws the hint, QLineEdit's own placeholder is made transparent so the two
    // do not show on top of each other.
    for (int group = 0; group < QPalette::NColorGroups; ++group)
        pal.setColor(QPalette::ColorGroup(group), QPalette::PlaceholderText,
                     overflows ? QColor(Qt::transparent) : _hint_colors[group]);
    // setPalette() calls changeEvent() before it returns. Without the flag the transparent colour
    // would be kept there as the real one.
    _setting_palette = true;
    setPalette(pal);
    _setting_palette = false;
}

void KitField::resizeEvent(QResizeEvent *event)
{
    QLineEdit::resizeEvent(event);
    _refit_hint();
}

void KitField::changeEvent(QEvent *event)
{
    QLineEdit::changeEvent(event);
    switch (event->type()) {
    case QEvent::PaletteChange:
        if (_setting_palette)
            break;
        // A palette set from outside brings its own placeholder colours.
        _keep_hint_colors();
        // The new palette shows QLineEdit's placeholder again. If the flag stayed true,
        // _refit_hint() would see no change and both hints would be drawn.
        _draws_hint = false;
        _refit_hint();
        break;
    case QEvent::FontChange:
    case QEvent::StyleChange:
        _refit_hint();
        break;
    default:
        break;
    }
}

void KitField::paintEvent(QPaintEvent *event)
{
    {
        // This painter must end before QLineEdit opens its own, as two cannot be active on one
        // widget; the braces see to that.
        QPainter p(this);
        if (const KitStylePtr &s = current_style())
            s->paint(p, rect());
    }
    QLineEdit::paintEvent(event);

    // QLineEdit shows its placeholder while the field is empty, except in a
    // focused field centring its text.
    if (!text().isEmpty() || placeholderText().isEmpty() || ((alignment() & Qt::AlignHCenter) && hasFocus()))
        return;
    const HintLayout hint = _hint_layout();
    if (hint.overflows != _draws_hint) {
        // The placeholder changed since the last resize (setPlaceholderText
        // sends no event): the palette follows after this paint.
        QMetaObject::invokeMethod(this, &KitField::_refit_hint, Qt::QueuedConnection);
    }
    // Goes by the flag, not by the fresh layout: until the queued call has changed the palette,
    // QLineEdit's own placeholder is still visible.
    if (!_draws_hint)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    p.setFont(hint.font);
    p.setPen(_hint_colors[palette().currentColorGroup()]);
    const QRect line = _line_rect();
    // The clip takes in the two pixels that _line_rect() left out on each side, so letters
    // reaching past their width are not cut.
    p.setClipRect(line.adjusted(-2, 0, 2, 0));
    p.drawText(line, int(QStyle::visualAlignment(layoutDirection(), alignment())),
               hint.lines.join(QLatin1Char('\n')));
}

KitNumberField::KitNumberField(KitStylePtr normal, KitStylePtr focused, int font_size, QWidget *parent)
    : QSpinBox(parent), _field(new KitField(std::move(normal), std::move(focused), font_size))
{
    // The spin box takes ownership of the field, which is why it was made without a parent.
    setLineEdit(_field);
    _field->setFrame(false);
    setFrame(false);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    // A spin box takes the focus from a passing wheel by default; the wheel
    // belongs to the card here.
    setFocusPolicy(Qt::StrongFocus);
    setFont(UIKit::font(font_size));
    set_colors(this, UIKit::INK, UIKit::INK_MUTED);
}

// Leaves the verdict to QSpinBox and reports the limit that was passed. With a range of 1 to 50,
// "75" emits 50 and "0" emits 1. Digits too many for a 64-bit number count as above the maximum.
QValidator::State KitNumberField::validate(QString &input, int &pos) const
{
    const QValidator::State state = QSpinBox::validate(input, pos);
    if (state == QValidator::Acceptable)
        return state;
    const QString digits = input.trimmed();
    bool whole = false;
    const qlonglong typed = digits.toLongLong(&whole);
    const bool too_long = !whole && !digits.isEmpty()
                          && std::all_of(digits.begin(), digits.end(), [](QChar c) { return c.isDigit(); });
    if (too_long || (whole && typed > maximum()))
        emit beyond_range(maximum());
    else if (whole && typed < minimum())
        emit beyond_range(minimum());
    return state;
}

void KitNumberField::wheelEvent(QWheelEvent *event)
{
    // An ignored wheel event goes on to the parent, so the card scrolls and the value stays.
    event->ignore();
}

KitOption::KitOption(KitStylePtr normal, KitStylePtr pressed, int font_size, QWidget *parent)
    : QComboBox(parent), _normal(std::move(normal)), _pressed(std::move(pressed))
{
    setFont(UIKit::font(font_size));
    set_colors(this, UIKit::INK, UIKit::INK_MUTED);
    setFocusPolicy(Qt::TabFocus);
}

const KitStylePtr &KitOption::current_style() const
{
    return is_pressed() && _pressed ? _pressed : _normal;
}

QSize KitOption::sizeHint() const
{
    const QFontMetrics fm(font());
    int w = 0;
    // All items are measured, so the width does not change with the choice. A widest item of 120,
    // a padding of 12 per side and a font height of 24 give 120 + 24 + 24 + 8 = 176.
    for (int i = 0; i < count(); ++i)
        w = std::max(w, fm.horizontalAdvance(itemText(i)));
    const QMargins pad = _normal ? _normal->padding : QMargins();
    const int arrow = fm.height();
    return QSize(w + pad.left() + pad.right() + arrow + 8, fm.height() + pad.top() + pad.bottom())
        .expandedTo(minimumSize());
}

QSize KitOption::minimumSizeHint() const
{
    const QFontMetrics fm(font());
    const QMargins pad = _normal ? _normal->padding : QMargins();
    // May get much narrower than its items, since paintEvent() shortens the text with an ellipsis.
    return QSize(pad.left() + pad.right() + fm.height() * 3, fm.height() + pad.top() + pad.bottom())
        .expandedTo(minimumSize());
}

void KitOption::showPopup()
{
    _open = true;
    update();
    QComboBox::showPopup();
}

void KitOption::hidePopup()
{
    QComboBox::hidePopup();
    _open = false;
    update();
}

void KitOption::mousePressEvent(QMouseEvent *event)
{
    _held = true;
    update();
    QComboBox::mousePressEvent(event);
}

void KitOption::mouseReleaseEvent(QMouseEvent *event)
{
    _held = false;
    update();
    QComboBox::mouseReleaseEvent(event);
}

void KitOption::wheelEvent(QWheelEvent *event)
{
    // Scrolling past must not change the choice; the parent gets the event instead.
    event->ignore();
}

void KitOption::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    const KitStylePtr &s = current_style();
    if (s)
        s->paint(p, rect());
    if (hasFocus() && _keyboard_focus)
        paint_focus_ring(p, rect(), s ? s->radius : 0);
    const QRect area = s ? rect().marginsRemoved(s->padding) : rect();
    const QFontMetrics fm(font());
    // For a font height of 24 this is 12, and the chevron is 12 wide and 6 high.
    const int arrow = fm.height() / 2;

    // A small chevron at the end of the line marks the drop-down.
    const QPointF c(area.right() - arrow / 2.0, area.center().y() + 1);
    QPainterPath chevron;
    chevron.moveTo(c + QPointF(-arrow / 2.0, -arrow / 4.0));
    chevron.lineTo(c + QPointF(0, arrow / 4.0));
    chevron.lineTo(c + QPointF(arrow / 2.0, -arrow / 4.0));
    p.setPen(QPen(UIKit::INK_SOFT, 2.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(chevron);

    p.setPen(UIKit::INK);
    p.setFont(font());
    // Keeps the text 8 px clear of the chevron.
    const QRect text_area = area.adjusted(0, 0, -(arrow + 8), 0);
    p.drawText(text_area, Qt::AlignLeft | Qt::AlignVCenter,
               fm.elidedText(currentText(), Qt::ElideRight, text_area.width()));
}

KitTextArea::KitTextArea(KitStylePtr normal, KitStylePtr focused, int font_size, QWidget *parent)
    : QPlainTextEdit(parent), _normal(std::move(normal)), _focused(std::move(focused))
{
    setFrameShape(QFrame::NoFrame);
    setFont(UIKit::font(font_size));
    set_colors(this, UIKit::INK, UIKit::INK_MUTED);
    // The viewport is a widget of its own that draws the text, so it needs the colours too.
    set_colors(viewport(), UIKit::INK, UIKit::INK_MUTED);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
    // The padding set as viewport margins is then the whole distance between box and text.
    document()->setDocumentMargin(0);
    if (_normal)
        setViewportMargins(_normal->padding);
}

const KitStylePtr &KitTextArea::current_style() const
{
    return hasFocus() && _focused ? _focused : _normal;
}

bool KitTextArea::event(QEvent *event)
{
    // The area around the viewport is the box; the viewport itself is
    // transparent, so the style shows behind the text.
    if (event->type() == QEvent::Paint) {
        QPainter p(this);
        if (const KitStylePtr &s = current_style())
            s->paint(p, rect());
        // Paint events of the viewport come by another way, so the text is still drawn by
        // QPlainTextEdit.
        return true;
    }
    return QPlainTextEdit::event(event);
}

void KitTextArea::focusInEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusInEvent(event);
    // The style depends on the focus and is painted around the viewport, so the whole box is
    // repainted.
    update();
}

void KitTextArea::focusOutEvent(QFocusEvent *event)
{
    QPlainTextEdit::focusOutEvent(event);
    update();
}

// ---------------------------------------------------------------- shapes

ColorRect::ColorRect(const QColor &c, QWidget *parent) : QWidget(parent), color(c) {}

void ColorRect::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), color);
}

StarIcon::StarIcon(QWidget *parent) : QWidget(parent), color(UIKit::GOLD)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Ten corners, every other one at 0.46 of the radius, starting straight up because y grows
// downwards. In a 40 by 40 area the first point is (20, 0) and the inner ones lie 9.2 from the
// centre.
QPolygonF StarIcon::outline(const QSizeF &size)
{
    const qreal r = std::min(size.width(), size.height()) / 2.0;
    const QPointF c(size.width() / 2.0, size.height() / 2.0);
    QPolygonF poly;
    for (int i = 0; i < 10; ++i) {
        const qreal a = qDegreesToRadians(-90.0 + 36.0 * i);
        const qreal d = (i % 2 == 0) ? r : 0.46 * r;
        poly << c + QPointF(std::cos(a) * d, std::sin(a) * d);
    }
    return poly;
}

void StarIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawPolygon(outline(size()));
}

CheckIcon::CheckIcon(QWidget *parent) : QWidget(parent), color(UIKit::TICK)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QPolygonF CheckIcon::polyline(const QSizeF &s)
{
    const qreal w = s.width();
    const qreal h = s.height();
    // Shares of the size, from the left end over the low corner to the right tip: at 50 by 50 they
    // are (8, 27), (20, 39) and (43, 11).
    return QPolygonF({QPointF(0.16 * w, 0.54 * h), QPointF(0.40 * w, 0.78 * h), QPointF(0.86 * w, 0.22 * h)});
}

qreal CheckIcon::line_width(const QSizeF &s)
{
    // A width of 50 gives 7, while 20 would give 2.8 and gets 3, so a small tick stays readable.
    return std::max<qreal>(3.0, 0.14 * s.width());
}

void CheckIcon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setPen(QPen(color, line_width(size()), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(polyline(size()));
}
