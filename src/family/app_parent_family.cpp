// A child as the family tab shows it (balances, what waits for a parent,
// the goal, keys) and the child's history opened from there.
#include "family/app.h"
#include "family/button_pair.h"
#include "family/history_list.h"
#include "family/star_widgets.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"
#include "platform/json_util.h"

#include <QBoxLayout>
#include <QLabel>

namespace json = platform::json;

namespace {
// A label showing `text` as given: names and titles are the family's own.
KitLabel *family_text(const QString &text, FontRole role, const QColor &ink, bool bold)
{
    // Made empty and filled afterwards, because a text handed to UIKit::label is looked up in the
    // dictionaries: a name that matches one of the app's own texts would come out translated.
    // Callers with the app's own wording translate it themselves before passing it in.
    KitLabel *label = UIKit::label(QString(), role, ink, bold, true);
    label->setText(text);
    return label;
}

// "на проверке: 2 · ждут выдачи: 1", or that nothing waits.
QString waiting_text(qint64 tasks, qint64 orders)
{
    // Zero counts leave no part behind, so 2 tasks and 0 orders give "на проверке: 2" without a
    // separator.
    QStringList parts;
    if (tasks > 0)
        parts.append(AppI18n::format(QStringLiteral("на проверке: %d"), {tasks}));
    if (orders > 0)
        parts.append(AppI18n::format(QStringLiteral("ждут выдачи: %d"), {orders}));
    if (parts.isEmpty())
        return AppI18n::t(QStringLiteral("ничего не ждёт"));
    return parts.join(QStringLiteral(" · "));
}
} // namespace

// Builds one child's card from its dashboard entry. Apart from the key line, which depends on
// child_keys, what it shows comes from that entry, so a changed balance or goal appears after a
// reload and rebuild.
QWidget *App::_child_card(const QJsonObject &child)
{
    const qint64 id = json::integer(child, QStringLiteral("id"), 0);
    const QString child_name = json::str(child, QStringLiteral("name"));
    const qint64 chores = json::integer(child, QStringLiteral("balance"), 0);
    const qint64 school = json::integer(child, QStringLiteral("school_balance"), 0);
    // Narrow sides: the key buttons stand side by side on a tall phone.
    RoundedPanel *card = stars::tinted_card(UIKit::CARD_SOFT, 12);
    card->content()->setSpacing(8);

    card->content()->addWidget(family_text(child_name, FontRole::item, UIKit::INK, true));
    card->content()->addWidget(stars::balance_row(chores, school));

    // Negative counts are raised to 0 before they are added below: 3 tasks and -3 orders would
    // otherwise sum to 0 and show the line as if nothing waited.
    const qint64 tasks = qMax<qint64>(0, json::integer(child, QStringLiteral("waiting_tasks"), 0));
    const qint64 orders = qMax<qint64>(0, json::integer(child, QStringLiteral("waiting_orders"), 0));
    card->content()->addWidget(family_text(waiting_text(tasks, orders), FontRole::fine,
                                           tasks + orders > 0 ? UIKit::INK_ON_AMBER : UIKit::INK_SOFT,
                                           tasks + orders > 0));

    if (const std::optional<client::ChildGoal> goal = client::read_goal(child.value(QStringLiteral("goal")))) {
        // The goal is measured against the stars of its own kind. With 40 for chores and 12 for
        // school, a "school" goal gets 12; any other domain gets 40.
        const qint64 balance = goal->domain == QLatin1String("school") ? school : chores;
        card->content()->addWidget(family_text(AppI18n::format(QStringLiteral("Цель: %s"), {goal->title}),
                                               FontRole::fine, UIKit::INK, true));
        card->content()->addWidget(stars::goal_bar(*goal, balance));
        // The shortfall is taken from the goal as read, not worked out from the balance here: 5
        // gives "не хватает 5", 0 or less gives "хватает на награду".
        const QString rest = goal->missing > 0 ? AppI18n::format(QStringLiteral("не хватает %d"), {goal->missing})
                                               : AppI18n::t(QStringLiteral("хватает на награду"));
        card->content()->addWidget(family_text(stars::goal_saved_text(*goal, balance) + QStringLiteral(" · ") + rest,
                                               FontRole::fine, UIKit::INK, false));
    } else {
        card->content()->addWidget(UIKit::label(QStringLiteral("цель не выбрана"), FontRole::fine, UIKit::INK_SOFT,
                                                false, true));
    }

    // Off while the data is not current, like every call of the tab: a
    // reload comes first. A failed load keeps the tab as it is.
    if (id > 0)
        card->content()->addWidget(_service_button(QStringLiteral("История звёзд"), ButtonKind::lilac,
                                                   [this, id, child_name] { _open_child_history(id, child_name); }, 60));
    // The id and name are captured by value, since the buttons are pressed long after this call
    // and its JSON entry are gone.
    card->content()->addWidget(new ButtonPair(
        _service_button(QStringLiteral("Ключ"), ButtonKind::cool, [this, id] { _invite(id); }, 60),
        _service_button(QStringLiteral("Отключить"), ButtonKind::neutral,
                        [this, id, child_name] { _revoke(id, child_name); }, 60),
        10));
    // Checked on every build, so a key from _invite appears with the next refresh and a dropped
    // one disappears the same way.
    if (child_keys.count(id))
        card->content()->addWidget(_key_line(id));
    return card;
}

// Nothing on screen changes until the reply is in; all the history's state is then set together,
// ahead of the refresh that shows it.
void App::_open_child_history(qint64 id, const QString &name)
{
    const client::HistoryRequest first{id, 0};
    _request(client::history_path(first, history_page), client::Method::Get, {},
             [this, first, name](const QJsonObject &reply) {
                 // Saved on entry but not when the reload button fetches a history already shown:
                 // status_text then holds the history's own line, and closing would put that back.
                 // Has to run before the flag and token below are set, as they decide the answer.
                 if (!_child_history_shown())
                     _status_before_history = status_text;
                 // Starting from a fresh history keeps a repeated opening from adding the first
                 // page to entries already collected.
                 child_history = client::fresh_history(first.child_id);
                 client::take_history_page(child_history, first, reply);
                 child_history_name = name;
                 child_history_open = true;
                 _child_history_token = parent_token;
                 status_text = QStringLiteral("Откуда пришли и куда ушли звёзды ребёнка");
                 _refresh();
             });
}

// Leaves the history without a request: the dashboard data is still held, so the refresh can draw
// the tab from it.
void App::_close_child_history()
{
    child_history_open = false;
    child_history = {};
    status_text = _status_before_history;
    _refresh();
}

bool App::_child_history_shown() const
{
    // The token ties the history to the sign-in it was opened under. After a sign-out or under
    // another token it stops showing even with the flag still set. The empty check is needed
    // because two empty tokens would compare equal.
    return child_history_open && !parent_token.isEmpty() && _child_history_token == parent_token;
}

void App::_show_child_history()
{
    _add(family_text(AppI18n::format(QStringLiteral("Звёзды: %s"), {child_history_name}), FontRole::section,
                     UIKit::INK, true));
    // The balances now, from the dashboard, above the entries that led there.
    for (const QJsonValue &entry : json::array(parent_data, QStringLiteral("children"))) {
        const QJsonObject child = entry.toObject();
        // Matched by id, since two children may share a name. If the dashboard no longer lists the
        // child, the balance row is left out and the entries still show.
        if (json::integer(child, QStringLiteral("id"), 0) != child_history.child_id)
            continue;
        _add(stars::balance_row(json::integer(child, QStringLiteral("balance"), 0),
                                json::integer(child, QStringLiteral("school_balance"), 0)));
    }
    // A plain kit button, as going back makes no call to the service and must work with data that
    // is not current.
    _add(UIKit::button(QStringLiteral("К списку детей"), ButtonKind::plain, [this] { _close_child_history(); }, 60));
    _add(_history_list_of(child_history, QStringLiteral("Записей пока нет."), child_history_name));
}
