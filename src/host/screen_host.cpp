#include "host/screen_host.h"

#include "island/diorama.h"
#include "island/island_view.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"
#include "platform/frame_clock.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGraphicsOpacityEffect>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int LAYOUT_DELAY_FRAMES = 3;
constexpr int FADE_MSEC = 220;
constexpr int CARD_RADIUS = UIKit::RADIUS + 4;
constexpr int CARD_PADDING = 26;
// The card column: header, then the scroll area; the gap only shows when the
// header holds something (an empty header is hidden).
constexpr int CARD_HEADER_GAP = 12;
const char *const REMOVED_PROPERTY = "_zelmora_removed";

const QColor LOGO_TITLE{0x2e, 0x4a, 0x56};
const QColor LOGO_TAGLINE{0x4c, 0x6a, 0x76};

QList<QWidget *> live_children(const QWidget *node)
{
    QList<QWidget *> out;
    if (!node)
        return out;
    for (QObject *child : node->children()) {
        auto *w = qobject_cast<QWidget *>(child);
        if (w && !w->isWindow() && !ScreenHost::is_removed(w))
            out.append(w);
    }
    return out;
}

// Height a container asks for at a given width; 0 without a layout.
double needed_height(const QWidget *w, int width)
{
    if (!w || !w->layout())
        return 0;
    QLayout *layout = w->layout();
    const int hint = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width) : layout->sizeHint().height();
    return std::max(hint, layout->minimumSize().height());
}

QRect to_rect(const host_layout::Edges &e)
{
    const int x = qRound(e.left);
    const int y = qRound(e.top);
    return QRect(x, y, qRound(e.right) - x, qRound(e.bottom) - y);
}

bool is_field(const QWidget *w)
{
    return qobject_cast<const QLineEdit *>(w) || qobject_cast<const QPlainTextEdit *>(w) ||
           qobject_cast<const QTextEdit *>(w) || qobject_cast<const QAbstractSpinBox *>(w) ||
           qobject_cast<const QComboBox *>(w);
}

QVariant value_of(const QWidget *w)
{
    if (auto *e = qobject_cast<const QLineEdit *>(w))
        return e->text();
    if (auto *e = qobject_cast<const QPlainTextEdit *>(w))
        return e->toPlainText();
    if (auto *e = qobject_cast<const QTextEdit *>(w))
        return e->toPlainText();
    if (auto *s = qobject_cast<const QSpinBox *>(w))
        return s->value();
    if (auto *s = qobject_cast<const QDoubleSpinBox *>(w))
        return s->value();
    if (auto *c = qobject_cast<const QComboBox *>(w))
        return c->currentIndex();
    return {};
}

// Puts a value into a field of whatever kind now stands at its position; a
// value that does not convert leaves the field as the rebuild made it.
void restore_value(QWidget *w, const QVariant &value)
{
    if (auto *e = qobject_cast<QLineEdit *>(w)) {
        e->setText(value.toString());
    } else if (auto *e = qobject_cast<QPlainTextEdit *>(w)) {
        e->setPlainText(value.toString());
    } else if (auto *e = qobject_cast<QTextEdit *>(w)) {
        e->setPlainText(value.toString());
    } else if (auto *s = qobject_cast<QSpinBox *>(w)) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok)
            s->setValue(int(std::clamp<double>(std::round(number), s->minimum(), s->maximum())));
    } else if (auto *s = qobject_cast<QDoubleSpinBox *>(w)) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        if (ok)
            s->setValue(number);
    } else if (auto *c = qobject_cast<QComboBox *>(w)) {
        bool ok = false;
        const int index = int(std::round(value.toDouble(&ok)));
        if (ok && index >= -1 && index < c->count())
            c->setCurrentIndex(index);
    }
}

void add_to(QWidget *container, QWidget *child)
{
    container->layout()->addWidget(child);
}

} // namespace

ScreenHost::ScreenHost(World world, QWidget *parent) : QWidget(parent), _world(world)
{
    connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this, &ScreenHost::_on_frame);
}

ScreenHost::~ScreenHost() = default;

void ScreenHost::start()
{
    if (_started)
        return;
    _started = true;
    AppI18n::initialize();
    _before_world();
    _build_world();
    _build_hud();
    _first_screen();
}

void ScreenHost::_first_screen()
{
    _layout_screen(ScreenKind::Start);
    _refresh();
}

double ScreenHost::card_opacity() const
{
    return _card_fade ? _card_fade->opacity() : 1.0;
}

void ScreenHost::remove_later(QWidget *widget)
{
    if (!widget || is_removed(widget))
        return;
    if (QWidget *parent = widget->parentWidget(); parent && parent->layout())
        parent->layout()->removeWidget(widget);
    widget->setProperty(REMOVED_PROPERTY, true);
    // Hiding the focused widget would hand the focus on as a Tab press does,
    // and the next widget in the chain (often the language button) would
    // show the keyboard's focus ring after a tap. The window keeps it
    // instead; a rebuild that restores a field's focus does so after this.
    if (QWidget *focus = QApplication::focusWidget(); focus && (focus == widget || widget->isAncestorOf(focus)))
        widget->window()->setFocus(Qt::OtherFocusReason);
    widget->hide();
    widget->deleteLater();
}

bool ScreenHost::is_removed(const QWidget *widget)
{
    return widget && widget->property(REMOVED_PROPERTY).toBool();
}

// --- building ---------------------------------------------------------------

void ScreenHost::_build_world()
{
    if (_world == World::NoIsland || island_view)
        return;
    // The view builds the island from WARM_NOON and runs its idle motion on
    // the frame clock; it stays the bottom child, under every overlay widget.
    auto *view = new IslandView(this);
    island_view = view;
    diorama = view->diorama();
    view->setGeometry(rect());
    view->lower();
    view->show();
}

void ScreenHost::_build_hud()
{
    if (bottom_card)
        return;
    logo_box = UIKit::column(6);
    logo_box->setParent(this);
    logo_box->layout()->setAlignment(Qt::AlignVCenter);
    // The logo is decoration: taps go through it to what lies beneath.
    logo_box->setAttribute(Qt::WA_TransparentForMouseEvents);

    auto *button = UIKit::button(QString(), ButtonKind::cool, [this] { _cycle_language(); }, 56);
    button->setParent(this);
    language_button = button;

    top_bar = UIKit::row(14);
    top_bar->setParent(this);
    top_bar->layout()->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);

    _build_card();

    // Overlay order: logo, language button, top bar, card; the language
    // button is then drawn above all of them.
    logo_box->show();
    top_bar->show();
    bottom_card->show();
    language_button->raise();
    language_button->show();

    _place_fixed();
    _place_strip(logo_box, {40.0, width() - 40.0, 76.0, true});
    _place_strip(top_bar, {32.0, width() - 32.0, host_layout::NARROW_TOP_BAR_TOP, true});
    _update_language_button();
}

// The card: one column with the header on top and the scroll area holding
// `content` below it, taking all the height the header leaves.
void ScreenHost::_build_card()
{
    auto *card = new RoundedPanel(UIKit::panel_style(UIKit::CARD_BG, CARD_RADIUS, true, CARD_PADDING), this);
    bottom_card = card;
    card->content()->setSpacing(CARD_HEADER_GAP);

    card_header = UIKit::column(8);
    card->content()->addWidget(card_header);
    card_header->hide();

    card_scroll = new QScrollArea;
    card_scroll->setObjectName(QStringLiteral("card_scroll"));
    card_scroll->setFrameShape(QFrame::NoFrame);
    card_scroll->setWidgetResizable(true);
    card_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    card_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    card_scroll->setAutoFillBackground(false);
    card_scroll->viewport()->setAutoFillBackground(false);
    card_scroll->viewport()->setObjectName(QStringLiteral("card_viewport"));
    // The thin bar is styled on the bar alone: a style sheet on the scroll
    // area would cascade into every widget of the card, and the kit's text
    // fields would then paint a square white panel over their rounded box.
    card_scroll->verticalScrollBar()->setStyleSheet(QStringLiteral(
        "QScrollBar:vertical { background: transparent; width: 8px; margin: 0; }"
        "QScrollBar::handle:vertical { background: rgba(61, 67, 86, 70); border-radius: 4px; min-height: 48px; }"
        "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
        "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }"));
    // A finger drags the card's content; the mouse keeps its wheel and bar.
    QScroller::grabGesture(card_scroll->viewport(), QScroller::TouchGesture);

    // `content` keeps the height it needs (a stretch below takes the rest of
    // the viewport), so its current height is a measure, not the viewport's.
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("card_page"));
    page->setAutoFillBackground(false);
    // The page always takes the viewport's width, also when a caption asks
    // for more (long German captions in a narrow window): text wraps or
    // tightens inside the card instead of the card's right side being cut.
    page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *page_layout = new QVBoxLayout(page);
    page_layout->setContentsMargins(0, 0, 0, 0);
    page_layout->setSpacing(0);
    content = UIKit::column(14);
    content->setAutoFillBackground(false);
    // Nor does the content ask for more: a line wider than the viewport
    // would make the page measure the content's height at that width, then
    // lay it out narrower, squeezing its rows and leaving empty room below.
    content->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    UIKit::handle_form_keys(content);
    page_layout->addWidget(content);
    page_layout->addStretch(1);
    card_scroll->setWidget(page);
    // setWidget turns the page's own fill on; the card's colour shows
    // through instead.
    page->setAutoFillBackground(false);
    card->content()->addWidget(card_scroll, 1);
}

void ScreenHost::_place_fixed()
{
    if (island_view)
        island_view->setGeometry(rect());
    // 141 x 56 in the top-right corner; the kit button keeps its shadow's
    // room around that box.
    if (KitButton *button = language_button)
        button->setGeometry(QRect(width() - 165, 22, 141, 56).marginsAdded(button->frame_margins()));
    // Until the first layout the card stands along the bottom edge at its
    // minimum height.
    if (bottom_card && _layouts_applied == 0) {
        const int h = bottom_card->minimumSizeHint().height();
        bottom_card->setGeometry(0, height() - h, width(), h);
    }
}

void ScreenHost::_place_strip(QWidget *strip, const host_layout::Strip &at)
{
    if (!strip)
        return;
    const int left = qRound(at.left);
    const int w = std::max(0, qRound(at.right) - left);
    const int h = qRound(needed_height(strip, w));
    strip->setGeometry(left, qRound(at.top), w, h);
    strip->setVisible(at.shown);
}

// --- layout -----------------------------------------------------------------

void ScreenHost::_layout_screen(ScreenKind kind)
{
    _screen_kind = kind;
    _fit_frames = LAYOUT_DELAY_FRAMES;
}

void ScreenHost::_fit_card()
{
    _fit_frames = LAYOUT_DELAY_FRAMES;
}

void ScreenHost::_on_viewport_resized()
{
    _fit_card();
}

void ScreenHost::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    _place_fixed();
    if (bottom_card)
        _on_viewport_resized();
}

void ScreenHost::_on_frame(double)
{
    if (_fit_frames <= 0)
        return;
    --_fit_frames;
    if (_fit_frames == 0)
        _apply_layout();
}

host_layout::Measures ScreenHost::_measure(double content_width) const
{
    const int cw = std::max(0, qRound(content_width));
    host_layout::Measures m;
    m.content_needed = needed_height(content, cw);
    m.content_height = content ? content->height() : 0;
    m.header_needed = live_children(card_header).isEmpty() ? 0 : needed_height(card_header, cw);
    // At the narrow top bar's width; a wide window does not ask for it.
    m.top_bar_needed = live_children(top_bar).isEmpty() ? 0 : needed_height(top_bar, std::max(0, width() - 64));
    return m;
}

void ScreenHost::_apply_layout()
{
    if (!bottom_card)
        return;
    const ScreenKind kind = _screen_kind;
    const double w = width();
    const double h = height();
    const bool wide = host_layout::is_wide(w, h);
    if (diorama)
        diorama->set_wide_layout(wide);

    // The header's gap only shows when a screen put something into it.
    card_header->setVisible(!live_children(card_header).isEmpty());

    const auto span = host_layout::card_span(w, h, kind);
    const auto placement =
        host_layout::place(w, h, kind, _measure(span.right - span.left - host_layout::CARD_PADDING_TOTAL));
    ++_layouts_applied;

    _place_strip(logo_box, placement.logo);
    _place_strip(top_bar, placement.top_bar);
    if (!wide && is_logo_kind(kind)) {
        _fit_card_now();
    } else {
        const auto *card = static_cast<RoundedPanel *>(bottom_card);
        bottom_card->setGeometry(to_rect(placement.card).marginsAdded(card->kit_style()->shadow_margins()));
    }
    if (placement.fade)
        _slide_card();
}

void ScreenHost::_fit_card_now()
{
    if (!bottom_card || !content || !logo_box || logo_box->isHidden())
        return;
    const double w = width();
    const double h = height();
    if (host_layout::is_wide(w, h))
        return;
    const auto span = host_layout::card_span(w, h, _screen_kind);
    const auto m = _measure(span.right - span.left - host_layout::CARD_PADDING_TOTAL);
    const double logo_bottom = logo_box->geometry().bottom() + 1;
    const auto edges = host_layout::fit_card_now(w, h, m.content_needed, m.header_needed, logo_bottom);
    const auto *card = static_cast<RoundedPanel *>(bottom_card);
    bottom_card->setGeometry(to_rect(edges).marginsAdded(card->kit_style()->shadow_margins()));
}

void ScreenHost::_slide_card()
{
    if (!bottom_card)
        return;
    if (!_card_fade) {
        _card_fade = new QGraphicsOpacityEffect(bottom_card);
        bottom_card->setGraphicsEffect(_card_fade);
    }
    // A new fade restarts from transparent; the card never moves.
    if (_fade_animation)
        _fade_animation->stop();
    _card_fade->setOpacity(0.0);
    auto *fade = new QPropertyAnimation(_card_fade, "opacity", this);
    fade->setStartValue(0.0);
    fade->setEndValue(1.0);
    fade->setDuration(FADE_MSEC);
    fade->setEasingCurve(QEasingCurve::Linear);
    _fade_animation = fade;
    fade->start(QAbstractAnimation::DeleteWhenStopped);
}

// --- card contents ------------------------------------------------------------

void ScreenHost::_show_logo(const QString &title_text, const QString &tagline)
{
    if (!logo_box)
        return;
    for (QWidget *child : live_children(logo_box))
        remove_later(child);
    auto *title = UIKit::label(title_text, FontRole::display, LOGO_TITLE, true);
    title->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    title->set_shrink_to_fit(true);
    // The tagline wraps, each line centred: on a phone-width window a
    // one-line tagline is wider than the logo box and would be cut on both
    // sides, and the box may not grow past its margins.
    auto *line = UIKit::label(tagline, FontRole::lead, LOGO_TAGLINE, false, true);
    line->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    add_to(logo_box, title);
    add_to(logo_box, line);
}

void ScreenHost::_clear_content()
{
    for (QWidget *child : live_children(content))
        remove_later(child);
    for (QWidget *child : live_children(card_header))
        remove_later(child);
}

void ScreenHost::_set_top_chips(const QList<QWidget *> &chips)
{
    if (!top_bar)
        return;
    for (QWidget *child : live_children(top_bar))
        remove_later(child);
    for (QWidget *chip : chips)
        add_to(top_bar, chip);
}

// --- language -----------------------------------------------------------------

void ScreenHost::_update_language_button()
{
    if (!language_button)
        return;
    // The code is shown as it is, never looked up.
    language_button->setText(AppI18n::language().toUpper());
    language_button->setIcon(QIcon(QPixmap::fromImage(AppI18n::flag_icon())));
    language_button->setIconSize(QSize(48, 32));
}

void ScreenHost::_cycle_language()
{
    const QVariantList values = _form_values();
    AppI18n::cycle();
    _update_language_button();
    _refresh();
    _restore_form_values(values);
}

void ScreenHost::_collect_fields(QWidget *node, QList<QWidget *> &fields)
{
    for (QWidget *child : live_children(node)) {
        if (is_field(child))
            fields.append(child); // a spin box's own line edit is not looked into
        else
            _collect_fields(child, fields);
    }
}

QVariantList ScreenHost::_form_values() const
{
    QList<QWidget *> fields;
    _collect_fields(content, fields);
    QVariantList values;
    for (const QWidget *field : fields)
        values.append(value_of(field));
    return values;
}

void ScreenHost::_restore_form_values(const QVariantList &values)
{
    QList<QWidget *> fields;
    _collect_fields(content, fields);
    const qsizetype n = std::min(fields.size(), values.size());
    for (qsizetype i = 0; i < n; ++i)
        restore_value(fields[i], values[i]);
}
