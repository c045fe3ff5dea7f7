/*
 * Builds the client's styled widgets: a maker picks palette colours, sizes and a KitStyle,
 * translates its text through AppI18n::t and returns a new widget for the caller to place. Panel
 * and button styles come from one process-wide cache keyed by a string of their inputs, while the
 * other makers create their styles afresh. Fonts are loaded on the first request and the outcome
 * is remembered in file-level variables for the rest of the process. The tab bar is the most
 * involved part: a TabStrip scrolls the row of buttons, and an EdgeFade laid over its viewport
 * follows the same scroll bar to show where tabs continue.
 */
#include "kit/ui_kit.h"

#include <QFontDatabase>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHash>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "kit/language_service.h"
#include "platform/resource_tree.h"

namespace {

// The first family name that registered; empty while no font has loaded, which makes font() use
// the system default. It can be set although g_fonts_ok is false, when only one of the two files
// loaded.
QString g_family;
bool g_fonts_tried = false;
bool g_fonts_ok = false;

// Keeps a factor outside 0-1 from pushing a component out of range, which would make QColor
// invalid.
double channel(double c)
{
    return std::clamp(c, 0.0, 1.0);
}

// Takes colour parts on the 0-1 scale but alpha as 0-255, passed through unrounded. Rounding to
// the nearest step means 0.5 gives 128, not 127.
QColor from_unit(double r, double g, double b, int alpha)
{
    return QColor(qRound(channel(r) * 255.0), qRound(channel(g) * 255.0), qRound(channel(b) * 255.0), alpha);
}

// Each kit widget gets its own copy of these; only panel and button
// styles are shared.
KitStylePtr own_style(const QColor &bg, int radius, QMargins padding, QMargins border = {},
                      const QColor &border_color = {})
{
    KitStyle s;
    s.bg = bg;
    s.radius = radius;
    s.padding = padding;
    s.border = border;
    s.border_color = border_color;
    return make_style(s);
}

// The common box of the inputs: corner radius 20 + 2 = 22 and a 2 px border. Focus styles are
// derived from it by changing the border colour alone, so gaining focus does not alter these
// measures.
KitStylePtr field_style(QMargins padding)
{
    return own_style(UIKit::FIELD_BG, UIKit::RADIUS_SMALL + 2, padding, QMargins(2, 2, 2, 2), UIKit::FIELD_BORDER);
}

constexpr int TRACK_RADIUS = 24; // the tab bar's track

QString flag(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Over the ends of a sliding tab row: the track's colour fading in towards
// an end the row continues past, and on it a small white badge with a
// chevron pointing that way, so a title running out there (or a row ending
// just at the edge with more tabs past it) reads as "more this way" rather
// than as cut or as all there is. Drawn within the track's rounded box; it
// takes no taps, which reach the tab beneath.
class EdgeFade : public QWidget {
public:
    // Must stay wide enough for the badge, which ends 6 + 26 = 32 px from the edge. TabStrip also
    // uses it as the margin that keeps the pressed tab out from under the fade.
    static constexpr int WIDTH = 40;
    static constexpr int BADGE = 26; // the badge's diameter

    // As a child of the viewport it stays put while the row slides beneath it, and is deleted
    // together with the scroll area. Both signals are needed: the value changes on scrolling, the
    // range when the row or the viewport changes its width.
    EdgeFade(QScrollBar *bar, QWidget *viewport) : QWidget(viewport), _bar(bar)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(bar, &QScrollBar::valueChanged, this, qOverload<>(&QWidget::update));
        connect(bar, &QScrollBar::rangeChanged, this, qOverload<>(&QWidget::update));
    }

    // The centre of the badge over the end at `side` (left or right).
    static QPointF badge_centre(const QRect &area, Qt::Edge side)
    {
        // The badge keeps 6 px from the edge, so its centre lies 6 + 13 = 19 px in. QRect::right()
        // is the last pixel inside, hence the + 1: in an area 300 px wide starting at 0 the
        // centres are at x = 19 and x = 281.
        const qreal inset = 6 + BADGE / 2.0;
        return {side == Qt::LeftEdge ? area.left() + inset : area.right() + 1 - inset, area.center().y() + 0.5};
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Tabs are hidden on the left once the bar has left its minimum, and on the right until it
        // reaches its maximum. A row that fits has equal ends, so nothing is painted.
        const bool before = _bar->value() > _bar->minimum();
        const bool after = _bar->value() < _bar->maximum();
        if (!before && !after)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        QPainterPath box;
        // Without this clip the square fade would spill over the track's rounded corners.
        box.addRoundedRect(QRectF(rect()), TRACK_RADIUS, TRACK_RADIUS);
        p.setClipPath(box);
        // The track's own colour at zero alpha, so the gradient changes only in opacity and not in
        // hue.
        QColor clear = UIKit::PILL_TRACK;
        clear.setAlpha(0);
        QColor cover = UIKit::PILL_TRACK;
        cover.setAlpha(235);
        if (before) {
            QLinearGradient g(0, 0, WIDTH, 0);
            g.setColorAt(0.0, cover);
            g.setColorAt(1.0, clear);
            p.fillRect(QRect(0, 0, WIDTH, height()), g);
            _paint_badge(p, Qt::LeftEdge);
        }
        if (after) {
            // Mirror image of the left fade: in a strip 300 px wide it runs from clear at x = 260
            // to covering at x = 300.
            QLinearGradient g(width() - WIDTH, 0, width(), 0);
            g.setColorAt(0.0, clear);
            g.setColorAt(1.0, cover);
            p.fillRect(QRect(width() - WIDTH, 0, WIDTH, height()), g);
            _paint_badge(p, Qt::RightEdge);
        }
    }

private:
    void _paint_badge(QPainter &p, Qt::Edge side) const
    {
        const QPointF c = badge_centre(rect(), side);
        const qreal r = BADGE / 2.0;
        p.setPen(Qt::NoPen);
        // The badge's soft shadow, 1 px larger and 1.5 px lower. It has to be drawn before the
        // white disc, which covers all but its rim.
        p.setBrush(QColor::fromRgbF(0.2f, 0.24f, 0.36f, 0.14f));
        p.drawEllipse(c + QPointF(0, 1.5), r + 1, r + 1);
        p.setBrush(UIKit::TAB_ACTIVE);
        p.drawEllipse(c, r, r);
        // The sign flips the chevron. Pointing right, the tip lies 3.5 px right of the centre and
        // the arms end 6 px behind it, 2.5 px left of the centre, which leaves the arrow nearly
        // centred in the badge.
        const qreal dir = side == Qt::RightEdge ? 1.0 : -1.0;
        QPen pen(UIKit::INK_SOFT, 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        const QPointF tip = c + QPointF(dir * 3.5, 0);
        p.drawPolyline(QPolygonF{tip + QPointF(-dir * 6, -6), tip, tip + QPointF(-dir * 6, 6)});
    }

private:
    // Borrowed from the scroll area, which also owns the viewport this widget lives in.
    QScrollBar *_bar;
};

// The tabs' row inside the track. Every tab keeps its caption's width; when
// the titles are wider than the track (four German titles in a phone-width
// card) the row slides sideways under a finger or the wheel instead of any
// title being shrunk or cut, and the pressed tab is kept in view, clear of
// the fades.
class TabStrip : public QScrollArea {
public:
    // The scroll bar and viewport already exist here because the QScrollArea base is constructed
    // before the members.
    TabStrip() : _fade(new EdgeFade(horizontalScrollBar(), viewport()))
    {
        setObjectName(QStringLiteral("tab_strip"));
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // Lets the row grow to the viewport's width when it is narrower; a row whose minimum is
        // wider keeps that minimum and becomes scrollable.
        setWidgetResizable(true);
        setAutoFillBackground(false);
        viewport()->setAutoFillBackground(false);
        // The horizontal size hint is ignored so that long titles cannot widen the card around the
        // strip; the height is set by tab_bar once the tabs exist.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        // Only touch drags the row. Mouse presses are left to the buttons, and the wheel is
        // handled in wheelEvent.
        QScroller::grabGesture(viewport(), QScroller::TouchGesture);
        // The row's width is known once it is laid out; the range changes then.
        connect(horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { show_pressed(); });
    }

    // Runs when the scroll range changes and whenever a tab is toggled. It does nothing before
    // setWidget has been called. Should several tabs be checked, they are brought into view in
    // turn and the last one in the row has the final say.
    void show_pressed()
    {
        if (!widget())
            return;
        for (auto *tab : widget()->findChildren<KitButton *>())
            if (tab->isChecked())
                ensureWidgetVisible(tab, EdgeFade::WIDTH, 0);
        // setWidget puts the row into the viewport after the fade, so the fade would otherwise lie
        // beneath the tabs.
        _fade->raise();
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        // The base class goes first so that the scroll area has handled its new size before the
        // fade is fitted to the viewport.
        QScrollArea::resizeEvent(event);
        _fade->setGeometry(viewport()->rect());
        _fade->raise();
    }

    // A plain mouse wheel turns vertically; here it moves the row.
    void wheelEvent(QWheelEvent *event) override
    {
        // A row that fits leaves the event to its parent, so the page around it can still scroll
        // while the pointer is over the tabs.
        if (horizontalScrollBar()->maximum() <= 0) {
            event->ignore();
            return;
        }
        const QPoint delta = event->angleDelta();
        // The axis with the larger movement wins, vertical on a tie. A usual notch of -120 (wheel
        // towards the user) moves the row on by 60 px; setValue stops at the ends of the range.
        const int step = qAbs(delta.x()) > qAbs(delta.y()) ? delta.x() : delta.y();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - step / 2);
        event->accept();
    }

private:
    EdgeFade *_fade;
};

} // namespace

// With f = 0.08, as for pressed buttons, a component of 143 becomes 143 * 0.92, rounded to 132.
QColor UIKit::darkened(const QColor &c, double f)
{
    return from_unit(c.redF() * (1.0 - f), c.greenF() * (1.0 - f), c.blueF() * (1.0 - f), c.alpha());
}

// Closes the fraction f of the gap to full brightness: with f = 0.05 a component of 143 becomes
// 143 + 112 * 0.05, rounded to 149. White stays white.
QColor UIKit::lightened(const QColor &c, double f)
{
    const auto up = [f](double v) { return v + (1.0 - v) * f; };
    return from_unit(up(c.redF()), up(c.greenF()), up(c.blueF()), c.alpha());
}

// INK gives "3d4356ff". The zero padding keeps the width fixed, and the alpha is included so that
// colours differing only in opacity get separate cache entries.
QString UIKit::hex_rgba(const QColor &c)
{
    return QString::asprintf("%02x%02x%02x%02x", c.red(), c.green(), c.blue(), c.alpha());
}

bool UIKit::install_fonts()
{
    if (g_fonts_tried)
        return g_fonts_ok;
    // Set before the loading starts, so a failure is remembered too and later calls return it
    // without reading the files again.
    g_fonts_tried = true;
    bool all = true;
    for (const char *path : {"fonts/ui-regular.ttf", "fonts/ui-bold.ttf"}) {
        // A file that cannot be read gets the same id, -1, that Qt returns for font data it
        // rejects, so both failures end in the branch below. The loop then goes on, since one
        // usable face is better than none.
        const auto data = platform::ResourceTree::read(QString::fromLatin1(path));
        const int id = data ? QFontDatabase::addApplicationFontFromData(*data) : -1;
        const QStringList families = id >= 0 ? QFontDatabase::applicationFontFamilies(id) : QStringList();
        if (families.isEmpty()) {
            all = false;
            continue;
        }
        // The regular file is tried first, so its family normally wins. font() asks for the bold
        // face through setBold under this one name, which relies on both files carrying the same
        // family name.
        if (g_family.isEmpty())
            g_family = families.first();
    }
    g_fonts_ok = all && !g_family.isEmpty();
    // Widgets the kit does not make (drop-down lists, scroll areas) follow
    // the same family.
    if (!g_family.isEmpty() && qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Starts from the present application font so that only the family changes and its size
        // and weight are kept.
        QFont app = QGuiApplication::font();
        app.setFamily(g_family);
        QGuiApplication::setFont(app);
    }
    return g_fonts_ok;
}

// Empty when neither file could be registered; callers must not take it for a usable name
// unchecked.
QString UIKit::font_family()
{
    install_fonts();
    return g_family;
}

QFont UIKit::font(int pixel_size, bool bold_face)
{
    install_fonts();
    QFont f = g_family.isEmpty() ? QFont() : QFont(g_family);
    // QFont refuses pixel sizes of zero or less, so the smallest size is 1.
    f.setPixelSize(std::max(1, pixel_size));
    f.setBold(bold_face);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

QFont UIKit::font(FontRole role, bool bold_face)
{
    return font(pixel_size(role), bold_face);
}

// Looks up `key` and runs `factory` only on a miss, before returning, which is why callers'
// lambdas may capture their arguments by reference. The key has to contain every input that
// affects the result; otherwise the first style made would be handed out for a different request.
// The table has no lock, so it belongs to one thread.
KitStylePtr UIKit::_cached_style(const QString &key, const std::function<KitStyle()> &factory)
{
    // Process-wide and never emptied: screens are rebuilt on every change,
    // and the same few styles are asked for over and over.
    static QHash<QString, KitStylePtr> cache;
    const auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    KitStylePtr made = make_style(factory());
    cache.insert(key, made);
    return made;
}

KitStylePtr UIKit::panel_style(const QColor &bg, int radius, bool shadow, int pad)
{
    // The default card style has the key "panel|fff8eaff|30|true|24". A new parameter that changes
    // the look must be added here as well.
    const QString key = QStringLiteral("panel|%1|%2|%3|%4").arg(hex_rgba(bg)).arg(radius).arg(flag(shadow)).arg(pad);
    return _cached_style(key, [&] {
        KitStyle s;
        s.bg = bg;
        s.radius = radius;
        s.padding = QMargins(pad, pad, pad, pad);
        if (shadow) {
            s.has_shadow = true;
            s.shadow = {QColor::fromRgbF(0.16f, 0.2f, 0.32f, 0.2f), 12, QPoint(0, 5)};
        }
        return s;
    });
}

KitStylePtr UIKit::button_style(const QColor &bg, const QColor &ink, bool pressed)
{
    // The colour passed in is the resting one; the darker pressed tone is worked out inside, so
    // the pressed flag has to be part of the key.
    const QString key = QStringLiteral("button|%1|%2|%3").arg(hex_rgba(bg), hex_rgba(ink), flag(pressed));
    return _cached_style(key, [&] {
        KitStyle s;
        s.bg = pressed ? darkened(bg, 0.08) : bg;
        s.radius = RADIUS;
        // Pressed trades the vertical padding, so the caption sits 4 px
        // higher while the shadow is gone.
        s.padding = pressed ? QMargins(22, 12, 22, 16) : QMargins(22, 16, 22, 12);
        if (!pressed) {
            s.has_shadow = true;
            s.shadow = {QColor::fromRgbF(0.2f, 0.24f, 0.36f, 0.22f), 7, QPoint(0, 4)};
        }
        return s;
    });
}

// `plain` leaves the switch and gets the colours at the end. Having no default label lets the
// compiler warn when a new kind is not handled.
UIKit::KindColors UIKit::_kind_colors(ButtonKind kind)
{
    switch (kind) {
    case ButtonKind::primary:
        return {GREEN, INK_ON_GREEN};
    case ButtonKind::accent:
        return {CORAL, INK_ON_CORAL};
    case ButtonKind::amber:
        return {AMBER, INK_ON_AMBER};
    case ButtonKind::cool:
        return {COOL, INK_ON_COOL};
    case ButtonKind::school:
        return {SCHOOL, INK_ON_COOL};
    case ButtonKind::lilac:
        return {LILAC, INK_ON_LILAC};
    case ButtonKind::neutral:
        return {NEUTRAL, INK_ON_NEUTRAL};
    case ButtonKind::plain:
        break;
    }
    return {CARD_SOFT, INK};
}

// The single place where label texts are translated; header, body, chip, captioned_chip,
// status_pill and icon_row pass their source text on untouched. The lookup happens once, so a
// label keeps its language until its screen is rebuilt.
KitLabel *UIKit::label(const QString &text_value, FontRole role, const QColor &color, bool bold, bool wrap)
{
    return new KitLabel(AppI18n::t(text_value), pixel_size(role), color, bold, wrap);
}

KitLabel *UIKit::header(const QString &text_value, FontRole role)
{
    return label(text_value, role, INK, true, false);
}

KitLabel *UIKit::body(const QString &text_value, FontRole role)
{
    return label(text_value, role, INK_SOFT, false, true);
}

KitButton *UIKit::button(const QString &text_value, ButtonKind kind, std::function<void()> callback,
                         int min_height)
{
    // The pressed style gets the plain background because button_style darkens it by itself; the
    // second style is a slightly lighter version of the first.
    const KindColors k = _kind_colors(kind);
    KitButton::Looks looks{
        button_style(k.bg, k.ink, false),
        button_style(lightened(k.bg, 0.05), k.ink, false),
        button_style(k.bg, k.ink, true),
        k.ink,
        k.ink,
        k.ink,
        INK_MUTED,
    };
    auto *b = new KitButton(AppI18n::t(text_value), std::move(looks), pixel_size(FontRole::item));
    // `min_height` counts only what lies inside the frame margins, so they are added on top; the
    // default 76 therefore gives a minimum of 76 plus the top and bottom margins.
    const QMargins fm = b->frame_margins();
    b->setMinimumHeight(min_height + fm.top() + fm.bottom());
    // The callback is moved into the connection and lives as long as the button. The check is
    // needed because calling an empty std::function throws, so a button may be made without an
    // action.
    QObject::connect(b, &QPushButton::clicked, b, [cb = std::move(callback)] {
        if (cb)
            cb();
    });
    return b;
}

RoundedPanel *UIKit::chip(const QString &text_value, const QColor &bg, const QColor &ink, FontRole role,
                          QWidget *icon)
{
    auto *panel = new RoundedPanel(own_style(bg, 999, QMargins(20, 8, 20, 10)));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (icon)
        row->addWidget(icon);
    row->addWidget(label(text_value, role, ink, true));
    panel->content()->addLayout(row);
    // Never wider than its content asks for, so a chip does not stretch to fill a row.
    panel->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return panel;
}

// Takes over the chip, which becomes a child of the returned box. The cast below depends on
// column() creating a QVBoxLayout, needed here for adding widgets with an alignment.
QWidget *UIKit::captioned_chip(RoundedPanel *chip, const QString &caption, const QColor &ink)
{
    QWidget *box = column(2);
    box->setObjectName(QStringLiteral("captioned_chip"));
    auto *layout = static_cast<QVBoxLayout *>(box->layout());
    layout->addWidget(chip, 0, Qt::AlignHCenter);
    KitLabel *under = label(caption, FontRole::pill, ink, true);
    under->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    layout->addWidget(under, 0, Qt::AlignHCenter);
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    return box;
}

RoundedPanel *UIKit::status_pill(const QString &text_value, const QColor &bg, const QColor &ink)
{
    auto *panel = new RoundedPanel(own_style(bg, 999, QMargins(16, 5, 16, 7)));
    // Wraps where a phone's card is narrower than the pill's words, and
    // then stands as high as its lines (a fixed height would clip them).
    panel->content()->addWidget(label(text_value, FontRole::pill, ink, true, true));
    QSizePolicy policy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    // Layouts ask a widget for its height at a given width only when its policy says so; without
    // this the wrapped lines would not make the pill taller.
    policy.setHeightForWidth(true);
    panel->setSizePolicy(policy);
    return panel;
}

KitField *UIKit::field(const QString &placeholder, bool secret)
{
    const KitStylePtr normal = field_style(QMargins(22, 2, 22, 2));
    auto *f = new KitField(normal, make_style(normal->with_border_color(FOCUS_BORDER)), pixel_size(FontRole::lead));
    f->setPlaceholderText(AppI18n::t(placeholder));
    // The placeholder is the field's only label; a screen reader reads it
    // as the name also once the field holds text.
    f->setAccessibleName(f->placeholderText());
    if (secret)
        f->setEchoMode(QLineEdit::Password);
    f->setMinimumHeight(70);
    return f;
}

KitNumberField *UIKit::number_field(int value)
{
    const KitStylePtr normal = field_style(QMargins(22, 2, 22, 2));
    auto *f = new KitNumberField(normal, make_style(normal->with_border_color(FOCUS_BORDER)),
                                 pixel_size(FontRole::lead));
    // Range first, so the value is clamped into it.
    f->setRange(1, 10000);
    f->setSingleStep(1);
    // For example, 0 becomes 1 and 20000 becomes 10000.
    f->setValue(value);
    f->setMinimumHeight(70);
    return f;
}

KitOption *UIKit::option()
{
    const KitStylePtr normal = field_style(QMargins(22, 10, 22, 10));
    // Unlike the text inputs, the second style changes the background and leaves the border as it
    // is.
    auto *o = new KitOption(normal, make_style(normal->with_bg(CARD_SOFT)), pixel_size(FontRole::body));
    o->setMinimumHeight(70);
    return o;
}

KitTextArea *UIKit::text_area(const QString &placeholder)
{
    const KitStylePtr normal = field_style(QMargins(20, 14, 20, 14));
    auto *a = new KitTextArea(normal, make_style(normal->with_border_color(FOCUS_BORDER)),
                              pixel_size(FontRole::body));
    a->setPlaceholderText(AppI18n::t(placeholder));
    // Only the first line serves as the name, so a hint of several lines is not read out whole:
    // "A\nB" gives "A".
    a->setAccessibleName(a->placeholderText().section(QLatin1Char('\n'), 0, 0));
    a->setMinimumHeight(150);
    return a;
}

ColorRect *UIKit::hline()
{
    auto *r = new ColorRect(LINE);
    r->setMinimumHeight(2);
    r->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    r->setFixedHeight(2);
    return r;
}

QWidget *UIKit::spacer(int height)
{
    auto *w = new QWidget;
    w->setAttribute(Qt::WA_TransparentForMouseEvents);
    // A negative height is treated as zero, as Qt does not accept negative sizes.
    w->setFixedHeight(std::max(0, height));
    w->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    return w;
}

// Builds the tabs in a row, puts the row into a TabStrip and the strip into the track. The first
// tab is checked last, when the strip already holds the row and can bring the tab into view.
KitTabBar UIKit::tab_bar(const QStringList &titles, std::function<void(int)> on_change)
{
    KitTabBar bar;
    bar.track = new RoundedPanel(own_style(PILL_TRACK, TRACK_RADIUS, QMargins()));
    auto *strip = new TabStrip;
    auto *tabs = new QWidget;
    tabs->setObjectName(QStringLiteral("tab_row"));
    auto *row = new QHBoxLayout(tabs);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    // The side padding keeps the pressed pill's edge clear of its caption.
    const QMargins tab_padding(TAB_PADDING, 0, TAB_PADDING, 0);
    KitStyle active;
    active.bg = TAB_ACTIVE;
    active.radius = 20;
    active.padding = tab_padding;
    active.has_shadow = true;
    active.shadow = {QColor::fromRgbF(0.2f, 0.24f, 0.36f, 0.16f), 5, QPoint(0, 2)};
    // Shared by the tabs of this bar only; these styles do not go through the cache.
    const KitStylePtr active_style = make_style(active);
    const KitStylePtr idle_style = own_style(QColor(0, 0, 0, 0), 20, tab_padding);

    // One callable shared by the buttons' handlers. Copying the std::function into each handler
    // would give every tab its own copy of any state the callback keeps.
    auto shared_change = std::make_shared<std::function<void(int)>>(std::move(on_change));
    for (int i = 0; i < titles.size(); ++i) {
        KitButton::Looks looks{idle_style, idle_style, active_style, INK_SOFT, INK_SOFT, INK, INK_MUTED};
        auto *b = new KitButton(AppI18n::t(titles.at(i)), std::move(looks), pixel_size(FontRole::compact));
        b->setCheckable(true);
        const QMargins fm = b->frame_margins();
        b->setMinimumHeight(62 + fm.top() + fm.bottom());
        // Keeps a tab at the width its caption needs. A policy that could shrink would squeeze the
        // titles instead of letting the row overflow and scroll.
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        // Only a user's click or an explicit click() reaches the callback; setChecked does not
        // emit clicked, so callers can mark a tab without causing a change. Clicking the pressed
        // tab runs it as well, after the button has unchecked itself.
        QObject::connect(b, &QPushButton::clicked, b, [shared_change, i] {
            if (*shared_change)
                (*shared_change)(i);
        });
        // toggled, unlike clicked, also fires for setChecked, so a tab marked by the caller
        // scrolls into view too.
        QObject::connect(b, &QPushButton::toggled, strip, [strip] { strip->show_pressed(); });
        row->addWidget(b);
        bar.buttons.append(b);
    }
    // Takes up the spare width, so a few short tabs stay together at the left.
    row->addStretch(1);
    strip->setWidget(tabs);
    tabs->setAutoFillBackground(false); // setWidget turned it on
    // Must follow the loop, because the hint is that of the finished row. The strip does not
    // scroll vertically by bar, so it is made exactly as high as the row.
    strip->setFixedHeight(tabs->sizeHint().height());
    bar.track->content()->addWidget(strip);
    // first() may not be called on an empty list, so a bar without titles is returned with no
    // buttons.
    if (!bar.buttons.isEmpty())
        bar.buttons.first()->setChecked(true);
    return bar;
}

StarIcon *UIKit::star_icon(double dot_size, const QColor &color)
{
    auto *s = new StarIcon;
    s->color = color;
    // Rounds up so that a fractional size is not cut: 25.2 gives a 26 px square, and a negative
    // size gives 0.
    const int side = int(std::ceil(std::max(0.0, dot_size)));
    s->setMinimumSize(side, side);
    s->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    // Gives the icon its size at once, so it is also usable where no layout ever sizes it.
    s->resize(side, side);
    return s;
}

CheckIcon *UIKit::check_icon(double dot_size, const QColor &color)
{
    auto *c = new CheckIcon;
    c->color = color;
    // Same rule as for the star, so both icons take equal room at equal `dot_size`.
    const int side = int(std::ceil(std::max(0.0, dot_size)));
    c->setMinimumSize(side, side);
    c->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    c->resize(side, side);
    return c;
}

// The row owns the icon through its wrapper. With a null icon the label stands alone and no gap is
// left before it.
QWidget *UIKit::icon_row(QWidget *icon, const QString &text_value, FontRole role, const QColor &color, bool bold)
{
    QWidget *r = row(10);
    if (icon)
        r->layout()->addWidget(_centered(icon));
    r->layout()->addWidget(label(text_value, role, color, bold, false));
    return r;
}

// Widgets added to this layout become children of the returned container and are deleted with it.
QWidget *UIKit::row(int gap)
{
    auto *w = new QWidget;
    auto *l = new QHBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(gap);
    return w;
}

QWidget *UIKit::column(int gap)
{
    auto *w = new QWidget;
    auto *l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(gap);
    return w;
}

// `widget` must not be null and becomes a child of the wrapper. The alignment keeps it at its own
// size in the middle instead of stretching it to the row's height.
QWidget *UIKit::_centered(QWidget *widget)
{
    auto *box = new QWidget;
    auto *l = new QHBoxLayout(box);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(0);
    l->addWidget(widget, 0, Qt::AlignCenter);
    // As wide as the widget, so a row's text follows right after it.
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    return box;
}
