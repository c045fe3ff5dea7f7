#pragma once

// Pieces both sides show of a child's stars, drawn the same way on the
// child's dashboard and on a parent's family tab.

#include "family/child_client_model.h"

#include <QList>

class QWidget;
class RoundedPanel;
class QColor;

namespace stars {

// The chores and school balances as two chips with a star, captioned
// "Дела" and "Школа".
QList<QWidget *> balance_chips(qint64 chores, qint64 school);
// The same two chips side by side from the left, or one under the other
// where the width does not hold both (a phone's card), so no caption is
// shortened.
QWidget *balance_row(qint64 chores, qint64 school);

// A bar of the share of the goal's cost that `balance` (the goal's own
// domain's) holds; its accessible name says how many stars of how many.
QWidget *goal_bar(const client::ChildGoal &goal, qint64 balance);

// "5 из 20 за дела" (or "за учёбу"): the goal's balance against its cost.
QString goal_saved_text(const client::ChildGoal &goal, qint64 balance);

// A soft card in `bg`, the look of the dashboards' task and history cards;
// `side` is the room left and right of its content.
RoundedPanel *tinted_card(const QColor &bg, int side = 22);

} // namespace stars
