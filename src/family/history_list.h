#pragma once

// The list of a child's history entries, newest first, as both the child's
// "Мои звёзды" and a parent's view of one child show it: a card per entry
// (what it was, the stars it moved, who acted and why, the balance after
// it) and, under the cards, one button for what comes next: "Показать ещё"
// while older entries are left, "Загружаю ещё…" (off) while a page is on its
// way, or "Повторить" under the failure of the last page. The list asks for
// the next page when its scroll area is scrolled near its end; the button is
// the way for the keyboard and for a list too short to scroll.

#include "family/history_pages.h"

#include <QPointer>
#include <QWidget>

class KitButton;
class KitLabel;
class QBoxLayout;
class QScrollArea;
class QVBoxLayout;

class HistoryList : public QWidget {
    Q_OBJECT
public:
    // `scroll` is the area the list is shown in (it may be null: then only
    // the button asks). `empty_text` (a Russian source) stands in for the
    // cards while there is no entry. `child_name` names the child on what it
    // did itself ("" where the child reads its own list).
    HistoryList(QScrollArea *scroll, const QString &empty_text, const QString &child_name,
                QWidget *parent = nullptr);

    // Shows `pages`: cards are added for the entries not shown yet, the ones
    // shown stay (so the reader keeps their place), and what follows the
    // cards matches the fetch state. `pages` holds the entries shown before
    // and maybe more after them: a list started over gets a new HistoryList.
    void show_pages(const client::HistoryPages &pages);

    // Cards shown.
    int entries_shown() const { return _shown; }

    // Scrolled this close to the end of its area, in pixels (about two
    // cards), the list asks for the next page, so it is there before the
    // reader reaches the end.
    static constexpr int NEAR_END = 240;

signals:
    // The reader wants older entries: scrolled near the end, or pressed
    // "Показать ещё" or "Повторить". Sent only while a page may be asked for.
    void more_wanted();

private:
    // On a move of the scroll bar towards the end (not when a shorter
    // content pulls it back).
    void _check_scroll();
    void _ask();

    QPointer<QScrollArea> _scroll;
    QString _empty_text;
    QString _child_name;
    QVBoxLayout *_cards = nullptr;
    QPointer<QWidget> _empty_note;
    QBoxLayout *_end = nullptr; // the cards' column, then the failure and the button
    QPointer<KitLabel> _failure;
    QPointer<KitButton> _button;
    int _shown = 0;
    int _last_value = 0;
    client::HistoryPages::Fetch _fetch = client::HistoryPages::Fetch::Idle;
    bool _may_ask = false;
};
