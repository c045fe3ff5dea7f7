#pragma once

// The offline demo board's state and its moves: three fixed tasks, one
// prize, a star balance. Everything lives in memory and starts afresh with
// every run; the screen host draws it and plays the island's reactions.

#include <QList>
#include <QString>
#include <array>

struct DemoTask {
    const char *title; // Russian source text, UTF-8
    int reward;
};

// A task's id is its position in this list.
inline constexpr std::array<DemoTask, 3> DEMO_TASKS{{
    {"Убрать игрушки", 10},
    {"Помочь с ужином", 20},
    {"Почитать 20 минут", 15},
}};

inline constexpr int DEMO_PRIZE_COST = 35;

class DemoBoard {
public:
    // Each move answers whether it changed anything; a move that changed
    // nothing is not followed by a rebuild.
    [[nodiscard]] bool submit(int id);
    [[nodiscard]] bool approve(int id);
    // Buying changes the board either way (a purchase or the shortfall told).
    [[nodiscard]] bool redeem();
    void deliver_prize();
    void toggle_mode();

    static QString task_title(int id);
    static int task_reward(int id);
    static bool valid_task(int id);

    int balance = 0;
    QList<int> pending;   // submitted, awaiting approval, in submission order
    QList<int> completed; // approved, in approval order
    bool parent_mode = false;
    bool prize_requested = false;
    // Russian source text, translated when shown; the shortfall message is
    // the exception: it is stored already in the language of its moment.
    QString feedback = QStringLiteral("Выбери дело — остров ждёт приключений!");
};
