#pragma once

// Test helpers for the screen host: a host without the island whose screens
// the test builds, and an animation driver whose time the test advances.

#include "host/screen_host.h"
#include "kit/ui_kit.h"
#include "manual_animation_driver.h"
#include "platform/frame_clock.h"

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QCoreApplication>
#include <QLayout>
#include <QPushButton>
#include <QStringList>
#include <functional>
#include <ostream>

// Opens the protected host operations to the tests. `screen` builds the
// current screen on every _refresh.
class ProbeHost : public ScreenHost {
public:
    explicit ProbeHost(World world = World::NoIsland) : ScreenHost(world) {}

    using ScreenHost::_apply_layout;
    using ScreenHost::_clear_content;
    using ScreenHost::_collect_fields;
    using ScreenHost::_cycle_language;
    using ScreenHost::_fit_card;
    using ScreenHost::_fit_card_now;
    using ScreenHost::_form_values;
    using ScreenHost::_layout_screen;
    using ScreenHost::_restore_form_values;
    using ScreenHost::_set_top_chips;
    using ScreenHost::_show_logo;
    using ScreenHost::_slide_card;

    std::function<void(ProbeHost &)> screen;
    int refreshes = 0;

protected:
    void _first_screen() override { _refresh(); }
    void _refresh() override
    {
        ++refreshes;
        if (!bottom_card || !screen)
            return;
        screen(*this);
    }
};

inline void step_frames(int n)
{
    for (int i = 0; i < n; ++i)
        platform::FrameClock::instance().step();
}

// Deferred deletions and layout requests, as the end of a frame runs them.
inline void end_of_frame()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

// Where the card's box stands in the host (its rectangle less the shadow).
inline QRect card_box(const ScreenHost &host)
{
    auto *card = static_cast<RoundedPanel *>(host.bottom_card);
    return card->box_rect().translated(card->pos());
}

inline QRect button_box(const ScreenHost &host)
{
    return host.language_button->box_rect().translated(host.language_button->pos());
}

// Animations start their timers through the event loop (two queued steps).
inline void start_animations()
{
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

// What the card shows, in order: a label's or button's text, "hline",
// "spacer", and icon rows as their label's text after "tick " or "star ".
inline QStringList card_items(const ScreenHost &host)
{
    QStringList out;
    for (QObject *o : host.content->children()) {
        auto *w = qobject_cast<QWidget *>(o);
        if (!w || ScreenHost::is_removed(w))
            continue;
        if (auto *l = qobject_cast<KitLabel *>(w))
            out << l->text();
        else if (auto *b = qobject_cast<QPushButton *>(w))
            out << b->text();
        else if (qobject_cast<ColorRect *>(w))
            out << QStringLiteral("hline");
        else if (auto *label = w->findChild<KitLabel *>())
            out << (w->findChild<CheckIcon *>() ? QStringLiteral("tick ") : QStringLiteral("star ")) + label->text();
        else
            out << QStringLiteral("spacer");
    }
    return out;
}

// Readable QString values in GoogleTest messages.
inline void PrintTo(const QString &s, std::ostream *os)
{
    *os << '"' << s.toStdString() << '"';
}
