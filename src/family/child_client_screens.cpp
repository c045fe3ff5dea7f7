// The child's screens: the connect screen, the child dashboard with its task
// and reward cards, and the requests behind them.
#include "family/child_client.h"
#include "family/child_client_model.h"
#include "family/client_notices.h"
#include "family/star_widgets.h"
#include "family/title_row.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"
#include "platform/clock.h"
#include "platform/json_util.h"

#include <QBoxLayout>
#include <QJsonValue>

using client::ChildReward;
using client::ChildTask;
using client::Method;

namespace {
const QString TITLE = QStringLiteral("ЗЕЛЬМОРА");

// Task and reward titles are typed by a parent and may be long: on every card
// they wrap rather than lose their end, and the card grows to hold them.

// The inner lines of a pressable card take no presses: a tap anywhere on the
// card reaches the button beneath.
QWidget *pressable_lines(KitButton *button, const QMargins &inset)
{
    auto *lines = UIKit::column(4);
    lines->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Constructing the layout with the button installs it there, and adding the column makes the
    // button its parent, so the lines live and move with the button. The inset becomes the padding
    // around them.
    auto *box = new QVBoxLayout(button);
    box->setContentsMargins(inset);
    box->setSpacing(0);
    box->addWidget(lines);
    return lines;
}

// Works for containers with a box layout, such as the rows and columns of UIKit; for another
// layout it adds nothing.
void add_to(QWidget *container, QWidget *child, int stretch = 0)
{
    if (auto *box = qobject_cast<QBoxLayout *>(container->layout()))
        box->addWidget(child, stretch);
}

// Uses the true minus sign U+2212 rather than a hyphen. The cost is passed as a positive number:
// 50 is shown as −50.
QString text_with_minus(qint64 cost)
{
    return AppI18n::format(QStringLiteral("\u2212%d"), {cost});
}
} // namespace

// The two fields are kept in members because _pair reads them when the button is pressed. The
// address starts with the current server_url, so a device that was disconnected need not have it
// typed again.
void ChildClient::_show_connect()
{
    _set_top_chips({});
    _show_logo(TITLE, QStringLiteral("Твой остров ждёт тебя"));
    _add(_status_line(FontRole::body));
    _add(UIKit::spacer(4));
    server_input = UIKit::field(QStringLiteral("Адрес сервера"));
    server_input->setText(server_url);
    _add(server_input);
    key_input = UIKit::field(QStringLiteral("Ключ от родителя"));
    _add(key_input);
    _add(UIKit::button(QStringLiteral("Подключиться"), ButtonKind::primary, [this] { _pair(); }));
    _add(_back_button());
    _fit_card();
}

KitButton *ChildClient::_back_button()
{
    return UIKit::button(QStringLiteral("Выбор входа"), ButtonKind::cool,
                         [this] {
                             // Only a paired device has something to lose.
                             if (child_token.isEmpty()) {
                                 _drop_pairing();
                                 return;
                             }
                             // The empty lists are the values for the placeholders of the title
                             // and of the text, and these two strings have none. _reward_card
                             // fills the same slots with a title and with two numbers.
                             _ask_first({QStringLiteral("Отключить это устройство?"),
                                         {},
                                         QStringLiteral("Остров ребёнка на этом устройстве отключится от семьи. "
                                                        "Чтобы подключить его снова, понадобится новый ключ от родителя."),
                                         {},
                                         QStringLiteral("Отключить"),
                                         [this] { _drop_pairing(); }});
                         },
                         64);
}

void ChildClient::_drop_pairing()
{
    // Cleared first, so the save, the forgetting of the dashboard and the redraw that follow all
    // run with the device unpaired.
    child_token.clear();
    _save_session();
    _forget_dashboard();
    _after_back();
}

void ChildClient::_after_back()
{
    // Set before _refresh, since the screen takes its status line from this text while it is being
    // built.
    status_text = QStringLiteral("Родитель выдаст ключ подключения.");
    _refresh();
}

void ChildClient::_pair()
{
    // Without the address field the earlier server_url stays in use, while a missing key field
    // counts as an empty key and ends in the refusal below. The typed address is stored before it
    // is checked, so it is kept even when refused.
    if (server_input)
        server_url = client::typed_address(server_input->text());
    const QString key = key_input ? key_input->text().trimmed() : QString();
    if (!client::is_service_address(server_url) || key.isEmpty()) {
        _refuse(QStringLiteral("Укажите адрес сервера и ключ"));
        return;
    }
    _request(QStringLiteral("/api/pair"), Method::Post, {{QStringLiteral("key"), key}},
             [this](const QJsonObject &reply) {
                 const std::optional<QString> token = client::reply_text(reply, QStringLiteral("token"));
                 if (!token) {
                     // A reply without a token leaves child_token and the saved session as they
                     // were.
                     _reply_lacks_field(reply);
                     return;
                 }
                 // The token is in place before the session is saved and the dashboard requested,
                 // as both belong to the newly paired child.
                 child_token = *token;
                 _save_session();
                 status_text = QStringLiteral("Профиль подключён!");
                 // KeepAction leaves the success text standing when the dashboard arrives; Prompt
                 // would replace it with the call to choose a task.
                 _load_dashboard(DashboardStatus::KeepAction);
             });
}

// The one place in these screens where a fresh dashboard comes in. The reply replaces the old one
// whole, gets its time of arrival, is kept, is offered to the notices and only then drawn. All of
// this happens in the reply handler, so until the answer comes the old data stays on screen.
void ChildClient::_load_dashboard(DashboardStatus status)
{
    _request(QStringLiteral("/api/child/dashboard"), Method::Get, {}, [this, status](const QJsonObject &reply) {
        dashboard = reply;
        dashboard_received_at = platform::Clock::unix_seconds();
        // Has to come before _child_dashboard_arrived, which passes on only Live data, and before
        // _refresh, which enables the buttons by this value.
        dashboard_source = client::DashboardSource::Live;
        _keep_dashboard();
        _child_dashboard_arrived();
        if (status == DashboardStatus::Prompt)
            status_text = QStringLiteral("Выбери дело и отправь его родителю");
        _refresh();
    });
}

// Like the other actions below, it changes no local data: once the service accepts the request, a
// status text is set and the dashboard loaded again, so the cards show what the service holds.
// Only the island's reaction comes at once, before any answer.
void ChildClient::_submit_remote(qint64 id)
{
    _island_react(QStringLiteral("happy"));
    _request(QStringLiteral("/api/tasks/%1/submit").arg(id), Method::Post, {},
             [this](const QJsonObject &) {
                 status_text = QStringLiteral("Дело отправлено на проверку");
                 _load_dashboard(DashboardStatus::KeepAction);
             });
}

void ChildClient::_withdraw_remote(qint64 id)
{
    // Told before the request goes out, so the notices hear of the withdrawal ahead of the
    // dashboard that the reload brings them.
    notices().withdrawn_here(id);
    _request(QStringLiteral("/api/tasks/%1/withdraw").arg(id), Method::Post, {},
             [this](const QJsonObject &) {
                 status_text = QStringLiteral("Отправка отменена");
                 _load_dashboard(DashboardStatus::KeepAction);
             });
}

// Takes the number of the order, not of the reward; _reward_card offers the button only when that
// number is above 0.
void ChildClient::_cancel_order_remote(qint64 redemption_id)
{
    _request(QStringLiteral("/api/redemptions/%1/cancel").arg(redemption_id), Method::Post, {},
             [this](const QJsonObject &) {
                 status_text = QStringLiteral("Заказ отменён, звёзды вернулись");
                 _load_dashboard(DashboardStatus::KeepAction);
             });
}

void ChildClient::_set_goal_remote(qint64 reward_id)
{
    // Zero or less means "no goal" and is sent as JSON null: 7 sends reward_id 7, while the 0 from
    // the goal card's remove button sends null.
    const QJsonValue goal = reward_id > 0 ? QJsonValue(reward_id) : QJsonValue(QJsonValue::Null);
    _request(QStringLiteral("/api/child/goal"), Method::Post, {{QStringLiteral("reward_id"), goal}},
             [this, reward_id](const QJsonObject &) {
                 // The number is captured along with this, because the same reply handler serves
                 // both choosing and removing a goal.
                 status_text = reward_id > 0 ? QStringLiteral("Цель выбрана") : QStringLiteral("Цель убрана");
                 _load_dashboard(DashboardStatus::KeepAction);
             });
}

// Runs after the child confirms the question asked in _reward_card. Only the reward's id is sent,
// without price or balance; the new balance arrives with the reload.
void ChildClient::_redeem_remote(qint64 id)
{
    _request(QStringLiteral("/api/rewards/%1/redeem").arg(id), Method::Post, {},
             [this](const QJsonObject &) {
                 status_text = QStringLiteral("Награда заказана!");
                 _load_dashboard(DashboardStatus::KeepAction);
             });
}

QString ChildClient::_period_title(const QString &cadence)
{
    return client::period_title(cadence);
}

// Builds the screen from the stored dashboard without asking the service. Both balances are read
// once and handed to the chips, the goal card and the reward cards, so all of them count from the
// same numbers. The data may be Live or Kept, and _needs_service and _kind_while turn that into
// buttons that can or cannot be pressed.
void ChildClient::_show_dashboard()
{
    namespace json = platform::json;
    if (dashboard_source == client::DashboardSource::None) {
        // Nothing received yet: no zeros or empty lists that would read as
        // the child's own.
        _set_top_chips({});
        _add(_status_line(FontRole::compact));
        _add(UIKit::body(QStringLiteral("Звёзды, дела и награды появятся, как только будет связь с сервером."),
                         FontRole::compact));
        _add(UIKit::spacer(6));
        // Not wrapped in _needs_service: a successful load is what turns the source to Live, so
        // this button must work without a connection.
        _add(UIKit::button(QStringLiteral("Обновить"), ButtonKind::cool, [this] { _load_dashboard(); }, 64));
        _fit_card();
        return;
    }
    const qint64 chores = json::integer(dashboard, QStringLiteral("balance"), 0);
    const qint64 school = json::integer(dashboard, QStringLiteral("school_balance"), 0);

    _set_top_chips(stars::balance_chips(chores, school));
    _add(_status_line(FontRole::compact));
    // Only kept data gets the line with its time; a Live dashboard is current and needs none.
    if (dashboard_source == client::DashboardSource::Kept)
        _add(_offline_line(dashboard_received_at));
    const std::optional<client::ChildGoal> goal = client::read_goal(dashboard.value(QStringLiteral("goal")));
    if (goal)
        _add(_goal_card(*goal, chores, school));

    const QList<client::TaskGroup> groups =
        client::group_tasks(json::array(dashboard, QStringLiteral("tasks")));
    for (const client::TaskGroup &group : groups) {
        _add(_section(_period_title(group.cadence), FontRole::section));
        // The whole card goes through _needs_service, so an open task, which is itself a button,
        // cannot be submitted from kept data.
        for (const ChildTask &task : group.tasks)
            _add(_needs_service(_child_task_card(task), dashboard_source));
    }
    // group_tasks drops empty groups, so an empty list here means that there is no task at all,
    // not just none for one period.
    if (groups.isEmpty())
        _add(UIKit::body(QStringLiteral("Дел пока нет — родитель скоро их назначит."), FontRole::compact));

    _add(UIKit::spacer(6));
    _add(_section(QStringLiteral("Магазин наград"), FontRole::title));
    const QJsonArray rewards = json::array(dashboard, QStringLiteral("rewards"));
    if (rewards.isEmpty())
        _add(UIKit::body(QStringLiteral("Награды ещё не появились."), FontRole::compact));
    for (const QJsonValue &reward : rewards)
        _add(_needs_service(_reward_card(client::read_reward(reward.toObject()), chores, school), dashboard_source));

    _add(UIKit::spacer(6));
    // The history is fetched from the service when pressed, so the button follows the source. The
    // notices switch and the reload button below stay usable with kept data.
    _add(_needs_service(UIKit::button(QStringLiteral("Мои звёзды"), _kind_while(ButtonKind::lilac, dashboard_source),
                                      [this] { _load_history(true); }, 64),
                        dashboard_source));
    _add(_notices_switch(client::NoticeSide::Child));
    _add(UIKit::button(QStringLiteral("Обновить"), ButtonKind::cool, [this] { _load_dashboard(); }, 64));
    _fit_card();
}

QWidget *ChildClient::_goal_card(const client::ChildGoal &goal, qint64 chores_balance, qint64 school_balance)
{
    const bool school = goal.domain == QLatin1String("school");
    // The same rule as in judge_reward: "school" counts school stars, everything else chores
    // stars. The bar and the saved text must get the balance of the goal's own domain.
    const qint64 balance = school ? school_balance : chores_balance;
    RoundedPanel *card = _tinted_card(QColor(0xee, 0xe6, 0xfb));
    card->content()->addWidget(UIKit::label(AppI18n::t(QStringLiteral("Моя цель")), FontRole::fine, UIKit::INK_SOFT));
    card->content()->addWidget(_card_title(goal.title));
    card->content()->addWidget(stars::goal_bar(goal, balance));
    const QString saved = stars::goal_saved_text(goal, balance);
    // The shortfall is the one received with the goal, not worked out from the balance here. With
    // 20 missing the line ends in "не хватает 20"; with 0 it says that the reward can be ordered.
    const QString rest = goal.missing > 0 ? AppI18n::format(QStringLiteral("не хватает %d"), {goal.missing})
                                          : AppI18n::t(QStringLiteral("хватает — можно заказать!"));
    card->content()->addWidget(UIKit::label(saved + QStringLiteral(" · ") + rest, FontRole::fine, UIKit::INK, false, true));
    card->content()->addWidget(_needs_service(
        UIKit::button(QStringLiteral("Убрать цель"), _kind_while(ButtonKind::plain, dashboard_source),
                      [this] { _set_goal_remote(0); }, 52),
        dashboard_source));
    return card;
}

QWidget *ChildClient::_offline_line(qint64 received_at)
{
    // The present time is read when the line is drawn, so the choice between a bare time and a
    // time with a date is made at each redraw.
    const QString at = client::received_text(received_at, platform::Clock::unix_seconds());
    return UIKit::label(AppI18n::format(QStringLiteral("Нет связи — данные от %s"), {at}), FontRole::compact,
                        UIKit::ERROR_INK, true, true);
}

// Only ever disables, so a reward card switched off for its price stays off while Live. Given a
// container, it disables the buttons inside too, as Qt passes the state to child widgets. The same
// widget is returned so that the call can be nested in an add.
QWidget *ChildClient::_needs_service(QWidget *button, client::DashboardSource source)
{
    if (source != client::DashboardSource::Live)
        button->setEnabled(false);
    return button;
}

// Changes the look only; the disabling is done by _needs_service, so callers use the two together
// with the same source.
ButtonKind ChildClient::_kind_while(ButtonKind kind, client::DashboardSource source)
{
    // The kit keeps a disabled button's look: an action that cannot reach
    // the service is drawn in the neutral kind, so it does not read as
    // pressable.
    return source == client::DashboardSource::Live ? kind : ButtonKind::neutral;
}

// A waiting task gets a panel with a cancel button, a finished one a panel without actions, and an
// open one is a single large button that submits it.
QWidget *ChildClient::_child_task_card(const ChildTask &task)
{
    switch (client::task_look(task.status)) {
    case client::TaskLook::Waiting: {
        RoundedPanel *card = _tinted_card(QColor(0xfb, 0xee, 0xcd));
        auto *pill_row = UIKit::row(8);
        add_to(pill_row, UIKit::status_pill(QStringLiteral("ждёт родителя"), UIKit::AMBER, UIKit::INK_ON_AMBER));
        // The stretch takes up the spare width, which keeps the pill at the left edge at its own
        // size.
        qobject_cast<QBoxLayout *>(pill_row->layout())->addStretch(1);
        card->content()->addWidget(pill_row);
        card->content()->addWidget(_card_title(task.title));
        card->content()->addWidget(_card_sub(task.creator_name));
        // The id is copied for the handler: the task belongs to a list local to _show_dashboard
        // and is gone by the time the button is pressed.
        const qint64 id = task.id;
        card->content()->addWidget(_needs_service(
            UIKit::button(QStringLiteral("Отменить"), _kind_while(ButtonKind::plain, dashboard_source),
                          [this, id] { _withdraw_remote(id); }, 52),
            dashboard_source));
        return card;
    }
    case client::TaskLook::Done: {
        RoundedPanel *card = _tinted_card(QColor(0xe3, 0xf2, 0xdf));
        auto *pill_row = UIKit::row(8);
        add_to(pill_row, UIKit::check_icon(26));
        add_to(pill_row, UIKit::status_pill(QStringLiteral("выполнено"), QColor(0xcd, 0xeb, 0xc6),
                                            QColor(0x2e, 0x5c, 0x38)));
        qobject_cast<QBoxLayout *>(pill_row->layout())->addStretch(1);
        card->content()->addWidget(pill_row);
        card->content()->addWidget(_card_title(task.title));
        card->content()->addWidget(_card_sub(task.creator_name));
        return card;
    }
    case client::TaskLook::Open:
        break;
    }

    const qint64 id = task.id;
    // The button has no text of its own; the lines laid over it carry the title, the points and
    // the action.
    KitButton *card = UIKit::button(QString(), _kind_while(ButtonKind::primary, dashboard_source),
                                    [this, id] { _submit_remote(id); }, 100);
    QWidget *lines = pressable_lines(card, QMargins(24, 14, 24, 14));
    add_to(lines, new TitleRow(UIKit::label(task.title, FontRole::item, UIKit::INK_ON_GREEN, true, true),
                               UIKit::chip(AppI18n::format(QStringLiteral("+%d"), {task.points}), UIKit::WHITE,
                                           UIKit::INK_ON_GREEN, FontRole::small, UIKit::star_icon(26, UIKit::GOLD)),
                               10));
    const QString action = AppI18n::t(QStringLiteral("отправить на проверку"));
    // With an author the line reads "name · action"; without one the separator is dropped as well.
    const QString line = task.creator_name.isEmpty() ? action : task.creator_name + QStringLiteral(" · ") + action;
    add_to(lines, UIKit::label(line, FontRole::fine, QColor(0x3f, 0x6c, 0x49), false, true));
    // Present when a parent sent the task back with a reason; the card stays pressable so that it
    // can be submitted again.
    if (!task.reason.isEmpty())
        add_to(lines, UIKit::label(AppI18n::format(QStringLiteral("Вернули: %s"), {task.reason}), FontRole::fine,
                                   UIKit::INK_ON_GREEN, false, true));
    return card;
}

QWidget *ChildClient::_reward_card(const ChildReward &reward, qint64 chores_balance, qint64 school_balance)
{
    const client::RewardJudgement judged = client::judge_reward(reward, chores_balance, school_balance);
    // Comes before any look at the price: an ordered reward shows as waiting whether or not the
    // balance would still cover it.
    if (judged.requested) {
        RoundedPanel *card = _tinted_card(QColor(0xfb, 0xee, 0xcd));
        auto *pill_row = UIKit::row(8);
        add_to(pill_row, UIKit::status_pill(QStringLiteral("ждёт выдачи"), UIKit::AMBER, UIKit::INK_ON_AMBER));
        qobject_cast<QBoxLayout *>(pill_row->layout())->addStretch(1);
        card->content()->addWidget(pill_row);
        card->content()->addWidget(_card_title(reward.title));
        // With no known order number there is nothing to name in the cancel request, so the card
        // shows only its state.
        if (reward.redemption_id > 0) {
            const qint64 order = reward.redemption_id;
            card->content()->addWidget(_needs_service(
                UIKit::button(QStringLiteral("Отменить заказ"), _kind_while(ButtonKind::plain, dashboard_source),
                              [this, order] { _cancel_order_remote(order); }, 52),
                dashboard_source));
        }
        return card;
    }

    // Id, title and cost are copied because the handler outlives the reward, which is a temporary
    // in _show_dashboard.
    const qint64 id = reward.id;
    const QString title = reward.title;
    const qint64 cost = reward.cost;
    // The balance after the purchase, for the question: 80 stars and a cost of 30 leave 50. It is
    // negative when the reward is too dear, but then the card is disabled and the question is not
    // asked.
    const qint64 left = (judged.school ? school_balance : chores_balance) - reward.cost;
    const bool school = judged.school;
    KitButton *card = UIKit::button(QString(),
                                    _kind_while(judged.affordable ? ButtonKind::accent : ButtonKind::neutral,
                                                dashboard_source),
                                    [this, id, title, cost, left, school] {
                                        // A press only asks; the order is sent from the confirming
                                        // action. The values fill the placeholders in order, the
                                        // cost first and then what is left.
                                        _ask_first({QStringLiteral("Заказать награду «%s»?"),
                                                    {title},
                                                    school ? QStringLiteral("Цена за учёбу: %d · останется: %d")
                                                           : QStringLiteral("Цена за дела: %d · останется: %d"),
                                                    {cost, left},
                                                    QStringLiteral("Заказать"),
                                                    [this, id] { _redeem_remote(id); }});
                                    },
                                    96);
    // Set by price alone. The caller's _needs_service may still disable the card for lack of a
    // connection, but does not enable it again.
    card->setEnabled(judged.affordable);
    QWidget *lines = pressable_lines(card, QMargins(24, 12, 24, 12));
    const QColor ink = judged.affordable ? UIKit::INK_ON_CORAL : UIKit::INK;
    add_to(lines, new TitleRow(UIKit::label(reward.title, FontRole::lead, ink, true, true),
                               UIKit::chip(text_with_minus(reward.cost), UIKit::WHITE, ink, FontRole::small,
                                           UIKit::star_icon(26, judged.school ? QColor(0x6f, 0xa8, 0xdc)
                                                                              : UIKit::GOLD)),
                               10));
    if (judged.affordable)
        add_to(lines, UIKit::label(judged.school ? QStringLiteral("за учёбу") : QStringLiteral("за дела"), FontRole::fine,
                                   QColor(0x8a, 0x62, 0x48), false, true));
    else
        add_to(lines, UIKit::label(AppI18n::format(QStringLiteral("не хватает %d"), {judged.missing}), FontRole::fine,
                                   UIKit::INK_MUTED, false, true));

    // The goal choice sits under the card: a button inside the pressable
    // card would take its presses.
    const std::optional<client::ChildGoal> goal = client::read_goal(dashboard.value(QStringLiteral("goal")));
    // The reward that is already the goal gets no button to choose it; the goal card at the top
    // has the one that removes it.
    if (goal && goal->reward_id == id)
        return card;
    auto *with_goal = UIKit::column(4);
    add_to(with_goal, card);
    auto *goal_row = UIKit::row(8);
    qobject_cast<QBoxLayout *>(goal_row->layout())->addStretch(1);
    // A sibling of the card and not its child, so it stays pressable under a reward that is still
    // too dear, which is when a goal is of use.
    add_to(goal_row, _needs_service(UIKit::button(QStringLiteral("Моя цель"),
                                                  _kind_while(ButtonKind::plain, dashboard_source),
                                                  [this, id] { _set_goal_remote(id); }, 48),
                                    dashboard_source));
    add_to(with_goal, goal_row);
    return with_goal;
}

RoundedPanel *ChildClient::_tinted_card(const QColor &bg)
{
    return stars::tinted_card(bg);
}

KitLabel *ChildClient::_section(const QString &title, FontRole role)
{
    // Wraps, as the parent's section headers do; a header of one word
    // (German "Belohnungsladen") cannot wrap and is drawn smaller where a
    // phone's card is narrower than it.
    const bool one_word = !AppI18n::t(title).trimmed().contains(QLatin1Char(' '));
    KitLabel *header = UIKit::label(title, role, UIKit::INK, true, !one_word);
    // Exactly one of wrapping and shrinking is on. The test uses the translated title, as a header
    // of two words in Russian may be one word in another language.
    header->set_shrink_to_fit(one_word);
    return header;
}

KitLabel *ChildClient::_card_title(const QString &title)
{
    return UIKit::label(title, FontRole::lead, UIKit::INK, true, true);
}

KitLabel *ChildClient::_card_sub(const QString &author)
{
    // A missing name becomes a single space, so the line stays in place and cards with and without
    // an author keep the same arrangement.
    return UIKit::label(author.isEmpty() ? QStringLiteral(" ") : author, FontRole::fine, UIKit::INK_SOFT);
}
