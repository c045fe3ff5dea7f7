#pragma once

// The offline demo board as a screen set of its own on the screen host:
// the board's state, the screens it draws and the island's reactions to its
// moves. It is what the host shows when no family client runs (`zelmora
// --demo`, or a scene whose root is "main").

#include "host/demo_board.h"
#include "host/screen_host.h"

class DemoHost : public ScreenHost {
    Q_OBJECT
public:
    explicit DemoHost(World world = World::Island, QWidget *parent = nullptr);

    const DemoBoard &demo() const { return _demo; }

protected:
    void _refresh() override;

private:
    void _show_demo_board();
    QWidget *_task_button(int id);
    QWidget *_done_row(int id);
    QWidget *_wait_row(int id);

    // The board's moves, each followed by a rebuild when it changed something.
    void _submit(int id);
    void _approve(int id);
    void _redeem();
    void _deliver_prize();
    void _toggle_mode();
    void _celebrate();

    DemoBoard _demo;
};

// The demo board as a program of its own (`zelmora --demo`): a window with
// the island and the board, the frame clock driven at display rate. Returns
// the event loop's exit code.
int run_demo(const QStringList &arguments);
