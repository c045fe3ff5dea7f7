// The parent dashboard's tasks, rewards and school tabs.
#include "family/app.h"
#include "family/app_parent_model.h"
#include "family/button_pair.h"
#include "family/title_row.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"
#include "platform/json_util.h"

#include <QBoxLayout>
#include <QJsonArray>
#include <QPointer>

#include <memory>

using client::Method;
namespace json = platform::json;

namespace {
// A school award above this many stars is asked about first.
constexpr int BIG_SCHOOL_AWARD = 100;

// Does nothing when the container has no box layout; the child then gets no parent here. Otherwise
// the layout makes the child part of the container, which from then on owns it.
void add_to(QWidget *container, QWidget *child, int stretch = 0)
{
    if (auto *box = qobject_cast<QBoxLayout *>(container->layout()))
        box->addWidget(child, stretch);
}

// A number field with a line under it that says the field's limit once a
// typed number passes it, until the next accepted edit.
QWidget *with_limit_line(KitNumberField *field)
{
    // The column is what callers place in a tab. It is also the context of both connections below,
    // so they end when the column is destroyed.
    QWidget *column = UIKit::column(4);
    add_to(column, field);
    // Both lambdas outlive this call and must see the same label, so the pointer to it sits in
    // shared storage. The QPointer starts null, which means no label has been needed yet, and goes
    // back to null if the label is deleted, so the next overrun builds a new one.
    auto line = std::make_shared<QPointer<KitLabel>>();
    QObject::connect(field, &KitNumberField::beyond_range, column, [column, field, line](int limit) {
        // The signal carries the limit that was passed. A limit equal to the field's maximum picks
        // the "no more than" text, and one below it, such as the minimum, picks "no less than".
        const QString text = AppI18n::format(limit >= field->maximum() ? QStringLiteral("Не больше %d")
                                                                        : QStringLiteral("Не меньше %d"),
                                             {limit});
        if (!*line) {
            *line = UIKit::label(QString(), FontRole::fine, UIKit::ERROR_INK, false, true);
            add_to(column, *line);
        }
        (*line)->setText(text);
        (*line)->show();
    });
    // textEdited comes from the user's typing and not from setText(), so a value set by code
    // leaves the line as it is.
    QObject::connect(field->field(), &QLineEdit::textEdited, column, [line] {
        if (*line)
            (*line)->hide();
    });
    return column;
}

// The trailing stretch takes the spare width, so the pill stays at the start of the row and is not
// spread across the card.
QWidget *pill_row(QWidget *pill)
{
    QWidget *row = UIKit::row(8);
    add_to(row, pill);
    qobject_cast<QBoxLayout *>(row->layout())->addStretch(1);
    return row;
}
} // namespace

// Titles wrap on these cards as on the child's (see _card_title).

KitLabel *App::_section(const QString &title)
{
    // Wraps: a header wider than a phone's card would otherwise widen the
    // whole column past the card and squeeze everything in it.
    return UIKit::label(title, FontRole::section, UIKit::INK, true, true);
}

// Makes the file-local helper reachable as a member of App; the tabs below call the helper
// directly.
QWidget *App::_with_limit_line(KitNumberField *field)
{
    return with_limit_line(field);
}

// Each item shows the child's name and carries the child's id as its data. _add_task and
// _send_school_award read that id back with currentData(), so the data must stay a plain integer.
// With no children the choice is empty, and both senders check for that before they use it.
KitOption *App::_child_option()
{
    KitOption *choice = UIKit::option();
    for (const QJsonValue &entry : json::array(parent_data, QStringLiteral("children"))) {
        const QJsonObject child = entry.toObject();
        choice->addItem(json::str(child, QStringLiteral("name")), json::integer(child, QStringLiteral("id"), 0));
    }
    if (choice->count() > 0)
        choice->setCurrentIndex(0);
    return choice;
}

// Builds the form, then the assigned rules, then the tasks waiting for approval. The input widgets
// are kept in members because _add_task reads them later, when the button is pressed.
void App::_tab_tasks()
{
    _add(_section(QStringLiteral("Назначить список дел")));
    child_choice = _child_option();
    _add(child_choice);
    cadence_choice = UIKit::option();
    // The order is a contract with client::cadence_for_choice, which maps the index and not the
    // text: 0 is daily, 1 weekly, 2 monthly, 3 once. Moving an entry here without changing that
    // function would send the wrong cadence.
    for (const char *entry : {"Каждый день", "Каждую неделю", "Каждый месяц", "Один раз"})
        cadence_choice->addItem(AppI18n::t(QString::fromUtf8(entry)));
    cadence_choice->setCurrentIndex(0);
    _add(cadence_choice);
    task_list_field = UIKit::text_area(QStringLiteral("По одному делу на строке.\nМожно: Убрать стол | 15"));
    _add(task_list_field);
    // These points apply only to lines that carry no valid number of their own.
    points_field = UIKit::number_field(10);
    _add(with_limit_line(points_field));
    _add(_service_button(QStringLiteral("Назначить список"), ButtonKind::primary, [this] { _add_task(); }));

    // The rules heading appears only when there are rules to list, while the waiting section below
    // is added in either case.
    const QJsonArray rules = json::array(parent_data, QStringLiteral("rules"));
    if (!rules.isEmpty()) {
        _add(UIKit::hline());
        _add(_section(QStringLiteral("Назначенные дела")));
        for (const QJsonValue &rule : rules)
            _add(_rule_row(rule.toObject()));
    }

    _add(UIKit::hline());
    _add(_section(QStringLiteral("На проверке")));
    _waiting_block();
}

QString App::_cadence_title(const QString &cadence)
{
    return client::cadence_title(cadence);
}

// The card has two shapes. Usually it ends with the approve and return buttons; while the return
// form is open for this task, the form takes their place.
QWidget *App::_approval_card(const QJsonObject &task)
{
    const qint64 id = json::integer(task, QStringLiteral("id"), 0);
    RoundedPanel *card = _tinted_card(QColor(0xfb, 0xee, 0xcd));
    card->content()->addWidget(pill_row(UIKit::status_pill(QStringLiteral("ждёт проверки"), UIKit::AMBER, UIKit::INK_ON_AMBER)));
    card->content()->addWidget(_card_title(json::str(task, QStringLiteral("title"))));
    card->content()->addWidget(
        UIKit::label(AppI18n::format(QStringLiteral("+%d · %s"), {json::integer(task, QStringLiteral("points"), 0),
                                                                  json::str(task, QStringLiteral("child_name"))}),
                     FontRole::fine, UIKit::INK_SOFT));
    // Both the kind of form and the id must match, so opening the form for one task leaves the
    // cards of other tasks with their buttons.
    if (open_form.is(client::InlineForm::ReturnTask, id)) {
        card->content()->addWidget(_reason_form(QStringLiteral("Вернуть"),
                                                QStringLiteral("/api/tasks/%1/request-changes").arg(id),
                                                QStringLiteral("Дело возвращено")));
        return card;
    }
    // One above the other where a phone's card is too narrow for both.
    card->content()->addWidget(new ButtonPair(
        _service_button(QStringLiteral("Подтвердить"), ButtonKind::primary, [this, id] { _approve_remote(id); }, 62),
        _service_button(QStringLiteral("Вернуть"), ButtonKind::neutral, [this, id] { _return_remote(id); }, 62), 10));
    return card;
}

// Checks the input, splits it into groups by points and starts the chain of requests. Nothing is
// sent when there is no child to assign to or when the text holds only blank lines.
void App::_add_task()
{
    if (!child_choice || child_choice->count() == 0) {
        _refuse(QStringLiteral("Сначала добавьте ребёнка"));
        return;
    }
    const QList<client::TaskListGroup> groups = client::task_list_groups(
        task_list_field ? task_list_field->toPlainText() : QString(), points_field ? points_field->value() : 10);
    if (groups.isEmpty()) {
        _refuse(QStringLiteral("Добавьте хотя бы одно дело"));
        return;
    }
    // The child and cadence are read once here and handed along the chain, so changing either
    // choice while requests are under way does not split one list between two children or
    // cadences.
    _send_task_groups(groups, child_choice->currentData().toLongLong(),
                      client::cadence_for_choice(cadence_choice ? cadence_choice->currentIndex() : 0),
                      TaskGroups::NoneTaken);
}

// Sends the first group and, from the success callback, calls itself with the rest. `groups` must
// not be empty, since takeFirst() needs an element; _add_task and the callback both check this
// first. `sent` tells the failure callback whether an earlier group was already taken.
void App::_send_task_groups(QList<client::TaskListGroup> groups, qint64 child_id, const QString &cadence,
                            TaskGroups sent)
{
    // One request per group, each sent once the one before it was taken, so
    // a refusal stops the list where it was refused.
    const client::TaskListGroup group = groups.takeFirst();
    const QJsonObject body{{QStringLiteral("child_id"), child_id},
                           {QStringLiteral("titles"), QJsonArray::fromStringList(group.titles)},
                           {QStringLiteral("cadence"), cadence},
                           {QStringLiteral("points"), group.points}};
    _request(
        QStringLiteral("/api/task-lists"), Method::Post, body,
        [this, groups, child_id, cadence](const QJsonObject &) {
            // `groups` was captured after takeFirst(), so it holds only what is still to send. The
            // status text and the reload come once, after the last group.
            if (!groups.isEmpty()) {
                _send_task_groups(groups, child_id, cadence, TaskGroups::SomeTaken);
                return;
            }
            status_text = QStringLiteral("Список дел назначен");
            _load_parent();
        },
        [this, group, groups, sent](int) {
            // What was taken is saved: the list keeps only the lines still to
            // send (each with its points), so sending it again adds nothing twice.
            if (sent == TaskGroups::NoneTaken || !task_list_field)
                return;
            // The refused group goes first, then those never sent. If 10: A, C was taken and 15: B
            // refused, the field becomes "B | 15". Writing the points out keeps them the same on
            // the next try even if the points field has changed, and a title that itself contains
            // a bar survives because parsing splits at the last one.
            QStringList lines;
            for (const client::TaskListGroup &left : QList<client::TaskListGroup>{group} + groups) {
                for (const QString &title : left.titles)
                    lines.append(AppI18n::fill(QStringLiteral("%s | %d"), {title, left.points}));
            }
            task_list_field->setPlainText(lines.join(QLatin1Char('\n')));
        });
}

// The celebration is started before the approval request, so it does not wait for the service's
// answer.
void App::_approve_remote(qint64 id)
{
    _island_celebrate(QStringLiteral("chores"));
    _parent_action(QStringLiteral("/api/tasks/%1/approve").arg(id), QStringLiteral("Дело подтверждено"));
}

// Sends nothing itself: once the form is open for this id, _approval_card shows it in place of the
// buttons.
void App::_return_remote(qint64 id)
{
    // Asks for the reason first; the reason form sends it.
    _open_inline({client::InlineForm::ReturnTask, id});
}

// Lays out the form for a new reward, the block of rewards and the orders waiting to be handed
// over. As in the tasks tab, the inputs stay in members for the button's handler, here
// _add_reward.
void App::_tab_rewards()
{
    _add(_section(QStringLiteral("Новая награда")));
    reward_field = UIKit::field(QStringLiteral("Название награды"));
    _add(reward_field);
    cost_field = UIKit::number_field(35);
    _add(with_limit_line(cost_field));
    // _add_reward looks only at the index: 1 is sent as "school" and anything else as "chores", so
    // these two items must keep their order.
    reward_domain_choice = UIKit::option();
    reward_domain_choice->addItem(AppI18n::t(QStringLiteral("За домашние дела")));
    reward_domain_choice->addItem(AppI18n::t(QStringLiteral("За учёбу")));
    reward_domain_choice->setCurrentIndex(0);
    _add(reward_domain_choice);
    _add(_service_button(QStringLiteral("Добавить награду"), ButtonKind::accent, [this] { _add_reward(); }));
    _rewards_block();
    _add(UIKit::hline());
    _add(_section(QStringLiteral("Ждут выдачи")));
    // The filtered list also decides on the empty message below, so the message appears even when
    // there are redemptions but none has the status "requested".
    const QJsonArray waiting = client::with_status(json::array(parent_data, QStringLiteral("redemptions")),
                                                   QStringLiteral("requested"));
    for (const QJsonValue &redemption : waiting)
        _add(_redemption_card(redemption.toObject()));
    if (waiting.isEmpty())
        _add(UIKit::body(QStringLiteral("Запросов на награды нет."), FontRole::compact));
}

// Follows the same pattern as _approval_card: the decline form replaces both buttons while it is
// open for this order, and the other cards keep theirs.
QWidget *App::_redemption_card(const QJsonObject &redemption)
{
    const qint64 id = json::integer(redemption, QStringLiteral("id"), 0);
    RoundedPanel *card = _tinted_card(QColor(0xfd, 0xee, 0xc2));
    card->content()->addWidget(pill_row(UIKit::status_pill(QStringLiteral("заказ"), UIKit::CORAL, UIKit::INK_ON_CORAL)));
    card->content()->addWidget(_card_title(json::str(redemption, QStringLiteral("title"))));
    if (open_form.is(client::InlineForm::DeclineOrder, id)) {
        card->content()->addWidget(_reason_form(QStringLiteral("Отказать"),
                                                QStringLiteral("/api/redemptions/%1/decline").arg(id),
                                                QStringLiteral("Заказ отклонён, звёзды вернулись")));
        return card;
    }
    card->content()->addWidget(new ButtonPair(
        _service_button(QStringLiteral("Выдать"), ButtonKind::primary, [this, id] { _deliver_remote(id); }, 60),
        _service_button(QStringLiteral("Отказать"), ButtonKind::neutral,
                        [this, id] { _open_inline({client::InlineForm::DeclineOrder, id}); }, 60),
        10));
    return card;
}

// Unlike _add_task, makes no check before sending. The fallbacks, such as a cost of 35, match what
// the tab's widgets start with and apply only when a widget is absent.
void App::_add_reward()
{
    // The title is sent exactly as typed; the service judges it.
    const QJsonObject body{
        {QStringLiteral("title"), reward_field ? reward_field->text() : QString()},
        {QStringLiteral("cost"), cost_field ? cost_field->value() : 35},
        {QStringLiteral("domain"), reward_domain_choice && reward_domain_choice->currentIndex() == 1
                                       ? QStringLiteral("school")
                                       : QStringLiteral("chores")}};
    _request(QStringLiteral("/api/rewards"), Method::Post, body, [this](const QJsonObject &) {
        status_text = QStringLiteral("Награда добавлена");
        _load_parent();
    });
}

void App::_deliver_remote(qint64 id)
{
    _parent_action(QStringLiteral("/api/redemptions/%1/deliver").arg(id), QStringLiteral("Награда выдана"));
}

// Holds only a form. The button leads to _add_school_award, which may ask for confirmation before
// _send_school_award makes the request.
void App::_tab_school()
{
    _add(_section(QStringLiteral("Школьные достижения")));
    _add(UIKit::body(QStringLiteral("Отметьте старание, проект или прогресс."), FontRole::compact));
    school_child_choice = _child_option();
    _add(school_child_choice);
    school_description_field = UIKit::field(QStringLiteral("Например: старался над проектом"));
    _add(school_description_field);
    school_points_field = UIKit::number_field(10);
    _add(with_limit_line(school_points_field));
    _add(_service_button(QStringLiteral("Начислить школьные звёзды"), ButtonKind::school, [this] { _add_school_award(); }));
}

void App::_add_school_award()
{
    if (!school_child_choice || school_child_choice->count() == 0) {
        _refuse(QStringLiteral("Сначала добавьте ребёнка"));
        return;
    }
    const int points = school_points_field ? school_points_field->value() : 10;
    // The limit itself passes without a question: 100 is sent at once, 101 asks first.
    if (points <= BIG_SCHOOL_AWARD) {
        _send_school_award();
        return;
    }
    // The question's text spells out 100, so it has to change together with BIG_SCHOOL_AWARD. The
    // award is sent only from the callback given as the last item.
    _ask_first({QStringLiteral("Начислить школьные звёзды: %d?"),
                {points},
                QStringLiteral("Это больше 100 звёзд за один раз — проверьте число. Получатель: %s."),
                {school_child_choice->currentText()},
                QStringLiteral("Начислить"),
                [this] { _send_school_award(); }});
}

// Reached directly for small awards and from the confirmation for big ones. It takes no arguments
// and reads the widgets when it runs, which may be some time after the button was pressed, so it
// checks the child choice again and quietly stops if there is none.
void App::_send_school_award()
{
    if (!school_child_choice || school_child_choice->count() == 0)
        return;
    // The id is the item data set by _child_option. The description goes out as typed, with no
    // trimming and no check for an empty one.
    const QJsonObject body{
        {QStringLiteral("child_id"), school_child_choice->currentData().toLongLong()},
        {QStringLiteral("description"), school_description_field ? school_description_field->text() : QString()},
        {QStringLiteral("points"), school_points_field ? school_points_field->value() : 10}};
    _request(QStringLiteral("/api/school-awards"), Method::Post, body, [this](const QJsonObject &) {
        status_text = QStringLiteral("Школьные звёзды начислены");
        _load_parent();
    });
}
