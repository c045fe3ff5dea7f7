/*
 * Runs the demo's rules in memory: a task moves from pending to completed, approval pays its
 * reward, and the balance buys the prize. Moves also set the feedback line that tells the outcome.
 */
#include "host/demo_board.h"

#include "kit/language_service.h"

QString DemoBoard::task_title(int id)
{
    return valid_task(id) ? QString::fromUtf8(DEMO_TASKS[size_t(id)].title) : QString();
}

int DemoBoard::task_reward(int id)
{
    return valid_task(id) ? DEMO_TASKS[size_t(id)].reward : 0;
}

bool DemoBoard::valid_task(int id)
{
    return id >= 0 && size_t(id) < DEMO_TASKS.size();
}

bool DemoBoard::submit(int id)
{
    // Completed ids are not taken out again by these moves, so a task pays once per run.
    if (!valid_task(id) || pending.contains(id) || completed.contains(id))
        return false;
    pending.append(id);
    feedback = QStringLiteral("Дело отправлено на проверку. Отличная работа!");
    return true;
}

bool DemoBoard::approve(int id)
{
    if (!pending.contains(id))
        return false;
    // Membership in pending is the only check, as submit has already refused unknown ids.
    pending.removeAll(id);
    completed.append(id);
    balance += task_reward(id);
    feedback = QStringLiteral("Подтверждено! Купюры летят в кошелёк.");
    return true;
}

bool DemoBoard::redeem()
{
    if (prize_requested)
        return false;
    // Rewards of 10 and 20 make 30, so the message names 5 missing stars; with 15 more, the
    // purchase leaves 10.
    if (balance < DEMO_PRIZE_COST) {
        // Filled in now, in the language of this moment, and kept so.
        feedback = AppI18n::format(QStringLiteral("До награды осталось %d звёзд."),
                                   {DEMO_PRIZE_COST - balance});
        return true;
    }
    balance -= DEMO_PRIZE_COST;
    prize_requested = true;
    feedback = QStringLiteral("Запрос отправлен родителю. Скоро будет семейный фильм!");
    return true;
}

void DemoBoard::deliver_prize()
{
    prize_requested = false;
    feedback = QStringLiteral("Награда выдана. Приятного просмотра!");
}

void DemoBoard::toggle_mode()
{
    parent_mode = !parent_mode;
    feedback = parent_mode ? QStringLiteral("Подтвердите выполненные дела.")
                           : QStringLiteral("Выбери следующее приключение!");
}
