/*
 * Draws a board of tasks and a reward shop on the screen host's card and turns button taps into
 * changes of the board's state. Each rebuild empties the card and fills it again from _demo, so
 * the widgets keep no state of their own. A button's handler changes _demo and then calls
 * _refresh(), which the base class also calls for the first screen and after a change of language.
 */
#include "host/demo_host.h"

#include "island/diorama.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"
#include "platform/frame_clock.h"

#include <QApplication>
#include <QLayout>

namespace {

void add_to(QWidget *container, QWidget *child)
{
    container->layout()->addWidget(child);
}

} // namespace

// --- the demo board -------------------------------------------------------------

DemoHost::DemoHost(World world, QWidget *parent) : ScreenHost(world, parent)
{
}

void DemoHost::_refresh()
{
    // Null until start() has built the card; before that there is nothing to fill.
    if (!bottom_card)
        return;
    // The button whose tap led here can be among the widgets cleared. They are hidden at once but
    // deleted only when control is back in the event loop, so a running click handler keeps its
    // button.
    _clear_content();
    // Only stores the kind and starts a three-frame countdown; a later frame measures and places
    // the card, once the content added below is complete.
    _layout_screen(ScreenKind::Start);
    _show_logo(QStringLiteral("ЗЕЛЬМОРА"), QStringLiteral("Маленькие дела — большие открытия"));
    _set_top_chips({});
    _show_demo_board();
    _fit_card();
}

void DemoHost::_show_demo_board()
{
    add_to(content, UIKit::body(_demo.feedback, FontRole::body));
    add_to(content, UIKit::spacer(6));

    if (_demo.parent_mode) {
        add_to(content, UIKit::header(QStringLiteral("На проверке"), FontRole::title));
        if (_demo.pending.isEmpty())
            add_to(content, UIKit::body(QStringLiteral("Пока нет выполненных дел."), FontRole::compact));
        for (int id : std::as_const(_demo.pending)) {
            // Composed first, then looked up whole by the kit.
            const QString caption = AppI18n::fill(QStringLiteral("%s  +%d"),
                                                  {DemoBoard::task_title(id), DemoBoard::task_reward(id)});
            add_to(content, UIKit::button(caption, ButtonKind::primary, [this, id] { _approve(id); }, 68));
        }
        if (_demo.prize_requested) {
            add_to(content, UIKit::body(QStringLiteral("Награда ожидает выдачи: семейный фильм"), FontRole::compact));
            add_to(content, UIKit::button(QStringLiteral("Награда выдана"), ButtonKind::primary,
                                          [this] { _deliver_prize(); }, 68));
        }
    } else {
        add_to(content, UIKit::header(QStringLiteral("Доска заданий"), FontRole::title));
        for (int id = 0; id < int(DEMO_TASKS.size()); ++id) {
            // Completed is tested first, so an id found in both sets would show as done; an id in
            // neither gets a button.
            if (_demo.completed.contains(id))
                add_to(content, _done_row(id));
            else if (_demo.pending.contains(id))
                add_to(content, _wait_row(id));
            else
                add_to(content, _task_button(id));
        }
        add_to(content, UIKit::hline());
        add_to(content, UIKit::header(QStringLiteral("Магазин наград"), FontRole::title));
        // While a prize is requested, a line of text replaces the button, so the board offers no
        // second request.
        if (_demo.prize_requested) {
            add_to(content, UIKit::body(QStringLiteral("Семейный фильм — ждёт выдачи"), FontRole::compact));
        } else {
            const QString caption = AppI18n::format(QStringLiteral("Семейный фильм    %d"), {DEMO_PRIZE_COST});
            add_to(content, UIKit::button(caption, ButtonKind::accent, [this] { _redeem(); }, 68));
        }
    }

    add_to(content, UIKit::spacer(4));
    const QString mode = _demo.parent_mode ? QStringLiteral("Открыть режим ребёнка")
                                           : QStringLiteral("Открыть режим родителя");
    add_to(content, UIKit::button(mode, ButtonKind::cool, [this] { _toggle_mode(); }, 68));
}

QWidget *DemoHost::_task_button(int id)
{
    const QString caption =
        AppI18n::fill(QStringLiteral("%s   +%d"), {DemoBoard::task_title(id), DemoBoard::task_reward(id)});
    return UIKit::button(caption, ButtonKind::primary, [this, id] { _submit(id); }, 74);
}

QWidget *DemoHost::_done_row(int id)
{
    const QString text =
        AppI18n::format(QStringLiteral("%s — выполнено"), {AppI18n::t(DemoBoard::task_title(id))});
    return UIKit::icon_row(UIKit::check_icon(26), text, FontRole::compact, UIKit::TICK);
}

QWidget *DemoHost::_wait_row(int id)
{
    const QString text =
        AppI18n::format(QStringLiteral("%s — ждёт родителя"), {AppI18n::t(DemoBoard::task_title(id))});
    return UIKit::icon_row(UIKit::star_icon(22, UIKit::AMBER), text, FontRole::compact, UIKit::INK_ON_AMBER);
}

void DemoHost::_submit(int id)
{
    if (!_demo.submit(id))
        return;
    // Null with World::NoIsland; the board then works on without a reaction.
    if (diorama)
        diorama->react(QStringLiteral("happy"));
    _refresh();
}

void DemoHost::_approve(int id)
{
    if (!_demo.approve(id))
        return;
    _celebrate();
    _refresh();
}

void DemoHost::_celebrate()
{
    if (diorama)
        diorama->celebrate(QStringLiteral("chores"));
}

void DemoHost::_redeem()
{
    if (!_demo.redeem())
        return;
    _refresh();
}

void DemoHost::_deliver_prize()
{
    _demo.deliver_prize();
    _refresh();
}

void DemoHost::_toggle_mode()
{
    _demo.toggle_mode();
    _refresh();
}

// --- the program ------------------------------------------------------------------

int run_demo(const QStringList &arguments)
{
    // The caller must already have created the QApplication, since widgets need one and this
    // function only runs its event loop.
    UIKit::install_fonts();
    DemoHost window(ScreenHost::World::Island);
    window.setWindowTitle(QStringLiteral("Zelmora"));
    // A tall phone shape on request; otherwise a desktop window. Both can be
    // resized freely and the card follows.
    if (arguments.contains(QStringLiteral("--phone")))
        window.resize(540, 1170);
    else
        window.resize(1280, 760);
    // Takes the first positions from the size set above: 1280 x 760 is wide, as 1280 >= 1.1 * 760
    // = 836, while 540 x 1170 is narrow, as 540 < 1287. It ends in the virtual _refresh(), which a
    // call from the base constructor would not bring to DemoHost.
    window.start();
    window.show();
    auto &clock = platform::FrameClock::instance();
    // The layout countdown advances on this clock's frames, so without it the card would never get
    // its final place. The clock is a shared instance and may already be running.
    if (!clock.running())
        clock.start();
    return QApplication::exec();
}
