// Managing what the family made, on the parent dashboard's tasks and
// rewards tabs: each rule with pause, resume, edit and delete; each reward
// with edit and delete; a return or a declined order with an optional
// reason; and one child's whole waiting list approved at once.
//
// The edit and reason forms open inside the card they belong to, one at a
// time (App::open_form). A refused request keeps its form open with what
// was typed and shows the refusal beside it as well as in the status line.
#include "family/app.h"
#include "family/button_pair.h"
#include "family/title_row.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"
#include "platform/frame_clock.h"
#include "platform/json_util.h"

#include <QBoxLayout>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <memory>

using client::InlineForm;
using client::Method;
namespace json = platform::json;

namespace {
// Frames after a rebuild by which the host has laid the card out (its
// countdown is three frames), so the scroll range is the new content's.
constexpr int FRAMES_UNTIL_LAID_OUT = 4;
// The service approves at most this many tasks in one request.
constexpr int MAX_APPROVE_AT_ONCE = 100;
// The service's own words for a title it refuses, used for an empty one
// before anything is sent.
const QString TITLE_REFUSED = QStringLiteral("Название: от 1 до 120 символов");
const QString ALL_APPROVED = QStringLiteral("Все дела подтверждены");
const QString SOME_APPROVED = QStringLiteral("Подтверждены не все дела");
const QString NO_REPLY = QStringLiteral("Сервер не ответил");
const QColor PAUSED_CARD{0xee, 0xea, 0xe4};

void add_to(QWidget *container, QWidget *child, int stretch = 0)
{
    if (!child)
        return;
    if (auto *box = qobject_cast<QBoxLayout *>(container->layout()))
        box->addWidget(child, stretch);
}

void add_to(RoundedPanel *card, QWidget *child)
{
    if (child)
        card->content()->addWidget(child);
}

// A status pill at the left and the stars chip at the right of one line,
// each at its natural width; where a phone's card is narrower than both,
// the chip stands above the pill, so neither is shortened.
class PillAndChip : public QWidget {
public:
    PillAndChip(QWidget *pill, QWidget *chip) : _pill(pill), _chip(chip)
    {
        _pill->setParent(this);
        _chip->setParent(this);
    }

    QSize sizeHint() const override
    {
        const QSize a = _pill->sizeHint();
        const QSize b = _chip->sizeHint();
        return {a.width() + GAP + b.width(), std::max(a.height(), b.height())};
    }
    QSize minimumSizeHint() const override
    {
        const QSize a = _pill->sizeHint();
        const QSize b = _chip->sizeHint();
        return {std::max(a.width(), b.width()), a.height() + GAP + b.height()};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const QSize a = _pill->sizeHint();
        const QSize b = _chip->sizeHint();
        return one_line(width) ? std::max(a.height(), b.height()) : a.height() + GAP + b.height();
    }

protected:
    void resizeEvent(QResizeEvent *) override
    {
        const QSize a = _pill->sizeHint();
        const QSize b = _chip->sizeHint();
        const int w = width();
        if (one_line(w)) {
            const int h = std::max(a.height(), b.height());
            _pill->setGeometry(0, (h - a.height()) / 2, a.width(), a.height());
            _chip->setGeometry(w - b.width(), (h - b.height()) / 2, b.width(), b.height());
            return;
        }
        _chip->setGeometry(std::max(0, w - b.width()), 0, std::min(w, b.width()), b.height());
        _pill->setGeometry(0, b.height() + GAP, std::min(w, a.width()), a.height());
    }

private:
    static constexpr int GAP = 8;
    bool one_line(int width) const { return _pill->sizeHint().width() + GAP + _chip->sizeHint().width() <= width; }

    QWidget *_pill;
    QWidget *_chip;
};

// The first lines of a rule's or a reward's row. With a status pill: the
// pill and the stars chip, the title on its own below. Without one: the
// title with the chip at its end (under it where a word of the title would
// not fit beside it). Either way a phone's narrow card never breaks the
// title inside a word to make room for the chip.
void add_head(RoundedPanel *card, QWidget *pill, const QString &stars, const QString &title)
{
    QWidget *chip = UIKit::chip(stars, UIKit::WHITE, UIKit::INK_ON_GREEN, FontRole::pill, UIKit::star_icon(24, UIKit::GOLD));
    // Set after making: the family's own words are never looked up in the
    // dictionaries (a title may happen to be one of their texts).
    KitLabel *shown = UIKit::label(QString(), FontRole::body, UIKit::INK, true, true);
    shown->setText(title);
    if (!pill) {
        add_to(card, new TitleRow(shown, chip, 10));
        return;
    }
    auto *head = new PillAndChip(pill, chip);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    head->setSizePolicy(policy);
    add_to(card, head);
    add_to(card, shown);
}
} // namespace

void App::_open_inline(client::OpenForm form)
{
    // Opening or closing a form changes which fields the tab has: the
    // fields outside the inline forms keep what was typed into them, and
    // the card keeps its place.
    const auto is_inline = [this](const QWidget *field) {
        return field == edit_title_field || field == edit_amount_field || field == reason_field;
    };
    QList<QWidget *> fields;
    _collect_fields(content, fields);
    const QVariantList typed = _form_values();
    QVariantList outside;
    for (qsizetype i = 0; i < fields.size() && i < typed.size(); ++i) {
        if (!is_inline(fields[i]))
            outside.append(typed[i]);
    }
    const int scroll = card_scroll ? card_scroll->verticalScrollBar()->value() : 0;

    open_form = form;
    // Set again by the form the rebuild makes, if any.
    edit_title_field = nullptr;
    edit_amount_field = nullptr;
    reason_field = nullptr;
    _inline_card = nullptr;
    _inline_refusal = nullptr;
    _refresh();

    fields.clear();
    _collect_fields(content, fields);
    QVariantList merged = _form_values();
    qsizetype next = 0;
    for (qsizetype i = 0; i < fields.size() && i < merged.size() && next < outside.size(); ++i) {
        if (!is_inline(fields[i]))
            merged[i] = outside[next++];
    }
    _restore_form_values(merged);

    if (card_scroll) {
        if (content && content->layout())
            content->layout()->activate();
        card_scroll->verticalScrollBar()->setValue(scroll);
    }
    if (QWidget *first = edit_title_field ? static_cast<QWidget *>(edit_title_field) : reason_field)
        first->setFocus();
}

void App::_form_request(const QString &path, const QJsonObject &body, const QString &success_text)
{
    const client::OpenForm asked = open_form;
    _request(
        path, Method::Post, body,
        [this, success_text](const QJsonObject &) {
            open_form = {};
            status_text = success_text;
            _load_parent();
        },
        [this, asked](int status) {
            // Runs before the refusal rebuilds the screen: the form that
            // asked stays open and shows it (not after a sign-in anew).
            if (status == 401) {
                open_form = {};
                return;
            }
            if (open_form.is(asked.kind, asked.id)) {
                open_form.refused = true;
                open_form.refusal.clear();
            }
            _bring_form_into_view();
        });
}

void App::_refuse_form(const QString &text)
{
    open_form.refused = true;
    open_form.refusal.clear();
    _refuse(text);
    _bring_form_into_view();
}

QWidget *App::_form_refusal_line()
{
    if (!open_form.refused || !_showing_refusal())
        return nullptr;
    // The first build after the refusal takes its text; a later, other
    // refusal is not this form's.
    if (open_form.refusal.isEmpty())
        open_form.refusal = status_text;
    if (open_form.refusal != status_text)
        return nullptr;
    KitLabel *line = UIKit::label(status_text, FontRole::fine, UIKit::ERROR_INK, false, true);
    _inline_refusal = line;
    return line;
}

void App::_bring_form_into_view()
{
    // A refusal scrolls to the status line at the top; the form it concerns
    // is brought back into view once the rebuilt card is laid out. The
    // frame count lives with the connection, which ends itself.
    auto frames = std::make_shared<int>(0);
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this,
                          [this, frames, connection](double) {
                              if (++*frames < FRAMES_UNTIL_LAID_OUT)
                                  return;
                              disconnect(*connection);
                              // The refusal line, with the fields above it where the card
                              // has room; the form where it has none.
                              QWidget *target = _inline_refusal && !_inline_refusal->isHidden()
                                                    ? static_cast<QWidget *>(_inline_refusal)
                                                    : _inline_card.data();
                              if (!target || target->isHidden() || !card_scroll)
                                  return;
                              card_scroll->ensureWidgetVisible(target, 0, 120);
                          });
}

// Rules.

QWidget *App::_rule_row(const QJsonObject &rule)
{
    const qint64 id = json::integer(rule, QStringLiteral("id"), 0);
    if (id > 0 && open_form.is(InlineForm::EditRule, id))
        return _rule_edit_card(rule);
    const bool paused = json::str(rule, QStringLiteral("status")) == QLatin1String("paused");
    RoundedPanel *card = _tinted_card(paused ? PAUSED_CARD : UIKit::CARD_SOFT);
    add_head(card, paused ? UIKit::status_pill(QStringLiteral("на паузе"), UIKit::NEUTRAL, UIKit::INK_ON_NEUTRAL) : nullptr,
             AppI18n::format(QStringLiteral("+%d"), {json::integer(rule, QStringLiteral("points"), 0)}),
             json::str(rule, QStringLiteral("title")));
    const QString cadence = AppI18n::t(_cadence_title(json::str(rule, QStringLiteral("cadence"))));
    add_to(card, UIKit::label(AppI18n::format(QStringLiteral("%s · назначил(а): %s"),
                                              {cadence, json::str(rule, QStringLiteral("creator_name"))}),
                              FontRole::pill, UIKit::INK_SOFT, false, true));
    // A rule the dashboard gives no id cannot be named in a request.
    if (id <= 0)
        return card;
    KitButton *state = paused
        ? _service_button(QStringLiteral("Продолжить"), ButtonKind::primary,
                          [this, id] { _parent_action(QStringLiteral("/api/rules/%1/resume").arg(id),
                                                      QStringLiteral("Дело снова назначено")); }, 56)
        : _service_button(QStringLiteral("Пауза"), ButtonKind::neutral,
                          [this, id] { _parent_action(QStringLiteral("/api/rules/%1/pause").arg(id),
                                                      QStringLiteral("Дело на паузе")); }, 56);
    add_to(card, new ButtonPair(
                     _service_button(QStringLiteral("Изменить"), ButtonKind::cool,
                                     [this, id] { _open_inline({InlineForm::EditRule, id}); }, 56),
                     state, 10));
    return card;
}

QWidget *App::_edit_card(const EditForm &form)
{
    RoundedPanel *card = _tinted_card(UIKit::CARD_SOFT);
    add_to(card, UIKit::label(form.heading, FontRole::fine, UIKit::INK_SOFT, false, true));
    edit_title_field = UIKit::field(form.title_hint);
    edit_title_field->setText(form.title);
    add_to(card, edit_title_field);
    edit_amount_field = UIKit::number_field(form.amount);
    add_to(card, _with_limit_line(edit_amount_field));
    add_to(card, _form_refusal_line());
    add_to(card, new ButtonPair(_service_button(QStringLiteral("Сохранить"), ButtonKind::primary, form.save, 56),
                                UIKit::button(QStringLiteral("Отмена"), ButtonKind::neutral, [this] { _open_inline({}); }, 56),
                                10));
    add_to(card, _service_button(form.delete_caption, ButtonKind::plain, form.remove, 52));
    _inline_card = card;
    return card;
}

QWidget *App::_rule_edit_card(const QJsonObject &rule)
{
    const qint64 id = json::integer(rule, QStringLiteral("id"), 0);
    const QString title = json::str(rule, QStringLiteral("title"));
    return _edit_card({QStringLiteral("Изменить дело"), QStringLiteral("Название дела"), title,
                       int(json::integer(rule, QStringLiteral("points"), 10)), [this, id] { _save_rule(id); },
                       QStringLiteral("Удалить дело"), [this, id, title] { _delete_rule(id, title); }});
}

void App::_save_edit(const QString &path, const QString &amount_key, int fallback, const QString &success_text)
{
    const QString title = edit_title_field ? edit_title_field->text() : QString();
    if (title.trimmed().isEmpty()) {
        _refuse_form(TITLE_REFUSED);
        return;
    }
    // The title goes as typed; the service judges it.
    _form_request(path,
                  {{QStringLiteral("title"), title},
                   {amount_key, edit_amount_field ? edit_amount_field->value() : fallback}},
                  success_text);
}

void App::_save_rule(qint64 id)
{
    _save_edit(QStringLiteral("/api/rules/%1/update").arg(id), QStringLiteral("points"), 10,
               QStringLiteral("Дело изменено"));
}

void App::_delete_rule(qint64 id, const QString &title)
{
    _ask_first({QStringLiteral("Удалить дело «%s»?"),
                {title},
                QStringLiteral("Ребёнок больше не увидит его. Уже отправленное на проверку можно подтвердить или вернуть."),
                {},
                QStringLiteral("Удалить"),
                [this, id] {
                    _form_request(QStringLiteral("/api/rules/%1/delete").arg(id), {}, QStringLiteral("Дело удалено"));
                }});
}

// Waiting submissions.

void App::_waiting_block()
{
    if (status_text == SOME_APPROVED)
        _add(_approval_report_lines());
    const QList<client::WaitingGroup> groups = client::waiting_by_child(json::array(parent_data, QStringLiteral("tasks")));
    for (const client::WaitingGroup &group : groups) {
        if (group.tasks.size() >= 2) {
            _add(UIKit::label(AppI18n::format(QStringLiteral("%s · на проверке: %d"),
                                              {group.child_name, group.tasks.size()}),
                              FontRole::item, UIKit::INK, true, true));
            _add(_service_button(QStringLiteral("Подтвердить всё"), ButtonKind::primary,
                                 [this, group] { _approve_all(group); }, 62));
        }
        for (const QJsonValue &task : group.tasks)
            _add(_approval_card(task.toObject()));
    }
    if (groups.isEmpty())
        _add(UIKit::body(QStringLiteral("Пока ничего не ждёт проверки."), FontRole::compact));
}

void App::_approve_all(const client::WaitingGroup &group)
{
    QJsonArray asked;
    QJsonArray ids;
    for (const QJsonValue &task : group.tasks) {
        if (asked.size() == MAX_APPROVE_AT_ONCE)
            break;
        asked.append(task);
        ids.append(json::integer(task.toObject(), QStringLiteral("id"), 0));
    }
    _request(QStringLiteral("/api/tasks/approve"), Method::Post, {{QStringLiteral("ids"), ids}},
             [this, asked](const QJsonObject &reply) {
                 approval_report = client::read_approval_report(reply, asked, NO_REPLY);
                 // One celebration for the whole list, and only for what was taken.
                 if (approval_report.approved > 0)
                     _island_celebrate(QStringLiteral("chores"));
                 status_text = approval_report.refused.isEmpty() ? ALL_APPROVED : SOME_APPROVED;
                 _load_parent();
             });
}

QWidget *App::_approval_report_lines()
{
    QWidget *lines = UIKit::column(4);
    add_to(lines, UIKit::label(AppI18n::format(QStringLiteral("Подтверждено: %d из %d"),
                                               {approval_report.approved, approval_report.asked}),
                               FontRole::compact, UIKit::INK, true, true));
    for (const client::ApprovalRefusal &refusal : approval_report.refused) {
        add_to(lines, UIKit::label(AppI18n::fill(QStringLiteral("«%s»: %s"), {refusal.title, AppI18n::t(refusal.detail)}),
                                   FontRole::fine, UIKit::ERROR_INK, false, true));
    }
    return lines;
}

QWidget *App::_reason_form(const QString &action, const QString &path, const QString &done_text)
{
    QWidget *form = UIKit::column(10);
    reason_field = UIKit::field(QStringLiteral("Причина (необязательно)"));
    reason_field->setMaxLength(client::MAX_REASON);
    add_to(form, reason_field);
    add_to(form, _form_refusal_line());
    const auto send = [this, path, done_text] {
        _form_request(path, client::reason_body(reason_field ? reason_field->text() : QString()), done_text);
    };
    add_to(form, new ButtonPair(_service_button(action, ButtonKind::neutral, send, 60),
                                UIKit::button(QStringLiteral("Отмена"), ButtonKind::plain, [this] { _open_inline({}); }, 60),
                                10));
    _inline_card = form;
    return form;
}

// Rewards.

void App::_rewards_block()
{
    const QJsonArray rewards = json::array(parent_data, QStringLiteral("rewards"));
    if (rewards.isEmpty())
        return;
    _add(UIKit::hline());
    _add(_section(QStringLiteral("Магазин наград")));
    for (const QJsonValue &reward : rewards)
        _add(_reward_row(reward.toObject()));
}

QWidget *App::_reward_row(const QJsonObject &reward)
{
    const qint64 id = json::integer(reward, QStringLiteral("id"), 0);
    if (id > 0 && open_form.is(InlineForm::EditReward, id))
        return _reward_edit_card(reward);
    RoundedPanel *card = _tinted_card(UIKit::CARD_SOFT);
    add_head(card, nullptr, QString::number(json::integer(reward, QStringLiteral("cost"), 0)),
             json::str(reward, QStringLiteral("title")));
    const bool school = json::str(reward, QStringLiteral("domain")) == QLatin1String("school");
    add_to(card, UIKit::label(school ? QStringLiteral("за учёбу") : QStringLiteral("за дела"), FontRole::pill,
                              UIKit::INK_SOFT));
    if (id > 0)
        add_to(card, _service_button(QStringLiteral("Изменить"), ButtonKind::cool,
                                     [this, id] { _open_inline({InlineForm::EditReward, id}); }, 56));
    return card;
}

QWidget *App::_reward_edit_card(const QJsonObject &reward)
{
    const qint64 id = json::integer(reward, QStringLiteral("id"), 0);
    const QString title = json::str(reward, QStringLiteral("title"));
    return _edit_card({QStringLiteral("Изменить награду"), QStringLiteral("Название награды"), title,
                       int(json::integer(reward, QStringLiteral("cost"), 35)), [this, id] { _save_reward(id); },
                       QStringLiteral("Удалить награду"), [this, id, title] { _delete_reward(id, title); }});
}

void App::_save_reward(qint64 id)
{
    _save_edit(QStringLiteral("/api/rewards/%1/update").arg(id), QStringLiteral("cost"), 35,
               QStringLiteral("Награда изменена"));
}

void App::_delete_reward(qint64 id, const QString &title)
{
    _ask_first({QStringLiteral("Удалить награду «%s»?"),
                {title},
                QStringLiteral("Она уйдёт из магазина и из целей детей. Уже заказанную можно выдать."),
                {},
                QStringLiteral("Удалить"),
                [this, id] {
                    _form_request(QStringLiteral("/api/rewards/%1/delete").arg(id), {},
                                  QStringLiteral("Награда удалена"));
                }});
}

