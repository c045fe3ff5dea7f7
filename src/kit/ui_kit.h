#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

#include "kit/ui_kit_style.h"
#include "kit/ui_kit_widgets.h"

class KitCheck;
class QWidget;

// What a button does on its screen; each kind has its own background and
// caption ink (UIKit::button). `plain` is the soft card colour.
enum class ButtonKind { primary, accent, amber, cool, school, lilac, neutral, plain };

// Text sizes by role; the value is the size in overlay pixels.
enum class FontRole : int {
    fallback = 16, // widgets the kit does not make
    pill = 20,     // status pills, the smallest chips
    fine = 21,     // small print under a card's title, licence names
    small = 22,    // notes, version lines, long licence texts
    compact = 23,  // body text of the dense screens, chips
    body = 24,     // body text
    lead = 25,     // a card's title beside a chip, the first line of a page
    item = 26,     // button captions, a task's title
    section = 27,  // a section's header
    subtitle = 28, // a sub-page's header
    title = 30,    // a screen's header
    headline = 34, // the header of a page shown on its own
    display = 56,  // the logo's title
};

constexpr int pixel_size(FontRole role)
{
    return int(role);
}

// The tab bar's parts: the track panel and its toggle buttons in title order.
// The buttons stand in a row that scrolls sideways inside the track when the
// titles are wider than it; no title is ever shrunk or shortened.
struct KitTabBar {
    RoundedPanel *track = nullptr;
    QList<KitButton *> buttons;
};

// The widget factory of the client: palette, radii, the shared style cache
// and one maker per kind of widget. Every text a maker puts into a widget
// passes through AppI18n::t when the widget is made; a caller that needs a
// text untranslated makes the widget empty and sets the text afterwards.
// Makers return new parentless widgets that the caller places.
class UIKit {
public:
    UIKit() = delete;

    // Palette.
    static inline const QColor INK{0x3d, 0x43, 0x56};
    static inline const QColor INK_SOFT{0x6e, 0x76, 0x86};
    static inline const QColor INK_ON_GREEN{0x1f, 0x4d, 0x2e};
    static inline const QColor INK_ON_CORAL{0x5c, 0x2a, 0x1b};
    static inline const QColor INK_ON_AMBER{0x6b, 0x4a, 0x1c};
    static inline const QColor INK_ON_COOL{0x27, 0x4b, 0x63};
    static inline const QColor INK_ON_LILAC{0x46, 0x3a, 0x63};
    static inline const QColor INK_MUTED{0xa9, 0xa4, 0x9b};
    static inline const QColor CARD_BG{0xff, 0xf8, 0xea};
    static inline const QColor CARD_SOFT{0xf7, 0xee, 0xda};
    static inline const QColor PILL_TRACK{0xf1, 0xe7, 0xd2};
    static inline const QColor FIELD_BG{0xff, 0xff, 0xff};
    static inline const QColor FIELD_BORDER{0xe8, 0xdf, 0xcb};
    static inline const QColor LINE{0xe9, 0xdf, 0xc8};
    static inline const QColor GREEN{0x8f, 0xd2, 0x8b};
    static inline const QColor CORAL{0xf4, 0x9b, 0x77};
    static inline const QColor AMBER{0xf6, 0xc6, 0x78};
    static inline const QColor COOL{0xcb, 0xe2, 0xf0};
    static inline const QColor SCHOOL{0xc7, 0xdc, 0xf2};
    static inline const QColor LILAC{0xd8, 0xce, 0xef};
    static inline const QColor NEUTRAL{0xe9, 0xdc, 0xd6};
    static inline const QColor GOLD{0xff, 0xd3, 0x6e};
    // Refusals and limits: readable on the card and on the soft panels.
    static inline const QColor ERROR_INK{0xb3, 0x26, 0x1e};

    // Fixed colours of the makers.
    static inline const QColor FOCUS_BORDER{0xb9, 0xd3, 0xa9};
    static inline const QColor TICK{0x4d, 0x9b, 0x58};
    static inline const QColor INK_ON_NEUTRAL{0x6e, 0x5a, 0x52};
    static inline const QColor TAB_ACTIVE{0xff, 0xff, 0xff};
    static inline const QColor WHITE{0xff, 0xff, 0xff};

    static constexpr int RADIUS = 30;
    static constexpr int RADIUS_SMALL = 20;
    // Room on either side of a tab's caption, inside its pill.
    static constexpr int TAB_PADDING = 18;

    // Derived colours on 0-1 sRGB values, alpha kept: darkened multiplies
    // by (1 - f), lightened moves towards 1 by f.
    static QColor darkened(const QColor &c, double f);
    static QColor lightened(const QColor &c, double f);
    // Eight lower-case hex digits rrggbbaa (the style cache's colour form).
    static QString hex_rgba(const QColor &c);

    // Registers the embedded UI fonts (fonts/ui-regular.ttf, ui-bold.ttf)
    // once; later calls do nothing. font() calls it on first use, the app
    // calls it at start. False when the fonts could not be loaded (the
    // system's default family is used then).
    static bool install_fonts();
    static QString font_family();
    // The UI font at a pixel size (sizes in the kit are overlay pixels).
    static QFont font(int pixel_size, bool bold_face = false);
    static QFont font(FontRole role, bool bold_face = false);

    // Shared styles from the process-wide cache: one object per key, never
    // changed or dropped, so widgets asking for the same key share it.
    static KitStylePtr panel_style(const QColor &bg, int radius = RADIUS, bool shadow = true, int pad = 24);
    static KitStylePtr button_style(const QColor &bg, const QColor &ink, bool pressed = false);

    static KitLabel *label(const QString &text_value, FontRole role, const QColor &color, bool bold = false,
                           bool wrap = false);
    static KitLabel *header(const QString &text_value, FontRole role = FontRole::title);
    static KitLabel *body(const QString &text_value, FontRole role = FontRole::body);
    // The callback runs on every activation.
    static KitButton *button(const QString &text_value, ButtonKind kind, std::function<void()> callback,
                             int min_height = 76);
    // `icon` (optional) becomes the chip's first child.
    static RoundedPanel *chip(const QString &text_value, const QColor &bg, const QColor &ink,
                              FontRole role = FontRole::compact, QWidget *icon = nullptr);
    // A chip with its caption centred under it, so a child can tell the
    // two balances apart: "Дела" under the chores stars, "Школа" under the
    // school stars. The caption is translated, the value shown as given.
    static QWidget *captioned_chip(RoundedPanel *chip, const QString &caption, const QColor &ink);
    static RoundedPanel *status_pill(const QString &text_value, const QColor &bg, const QColor &ink);
    static KitField *field(const QString &placeholder, bool secret = false);
    // Whole numbers 1..10000; `value` is clamped into the range.
    static KitNumberField *number_field(int value);
    // Empty; callers add (and translate) the items.
    static KitOption *option();
    static KitTextArea *text_area(const QString &placeholder);
    // A yes/no choice; `on_toggle` runs with the new state on every change
    // the user makes (not for `checked` itself).
    static KitCheck *check(const QString &caption, bool checked, std::function<void(bool)> on_toggle);
    static ColorRect *hline();
    static QWidget *spacer(int height);
    // The first tab starts pressed without calling on_change. Tabs are not
    // exclusive: the caller marks the current tab after each rebuild; the
    // pressed tab is scrolled into view.
    static KitTabBar tab_bar(const QStringList &titles, std::function<void(int)> on_change);
    static StarIcon *star_icon(double dot_size = 26.0, const QColor &color = GOLD);
    static CheckIcon *check_icon(double dot_size = 26.0, const QColor &color = TICK);
    // `icon` centred beside a non-wrapping label.
    static QWidget *icon_row(QWidget *icon, const QString &text_value, FontRole role, const QColor &color,
                             bool bold = false);

    // Return in a field under `form` moves on to the field after it, and in
    // the last field presses the button that follows (the form's main
    // button). Text areas keep Return for new lines. Once per form.
    static void handle_form_keys(QWidget *form);

    // Plain containers: children side by side / one under another, `gap`
    // apart, no margins. The layout is container->layout().
    static QWidget *row(int gap);
    static QWidget *column(int gap);

private:
    struct KindColors {
        QColor bg;
        QColor ink;
    };
    // Button kind -> background and caption ink.
    static KindColors _kind_colors(ButtonKind kind);
    static KitStylePtr _cached_style(const QString &key, const std::function<KitStyle()> &factory);
    static QWidget *_centered(QWidget *widget);
};
