// The parent dashboard's frame (status line, reload, tab bar in the card
// header) and its family tab.
#include "family/app.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"
#include "platform/clock.h"
#include "platform/json_util.h"
#include "updates/update_guard.h"

#include <QBoxLayout>
#include <QLabel>
#include <QSignalBlocker>

using client::Method;
namespace json = platform::json;

// Builds the parent dashboard's screen from parent_data and sends the parent's family actions to
// the service. _show_parent rebuilds the frame, then puts one thing below it: a no-data notice, a
// child's open history or the tab that parent_tab selects. Actions post through _request; on
// success they set status_text first, then call _refresh to redraw from what is held, or
// _load_parent where the service's data has changed. Children's keys live in child_keys with a
// monotonic deadline: _invite adds them, _key_line and _tick_keys show the countdown, and expiry,
// a newly joined device or a revoke drops them.
void App::_show_parent()
{
    QStringList names;
    for (const QJsonValue &entry : json::array(parent_data, QStringLiteral("parents")))
        names.append(json::str(entry.toObject(), QStringLiteral("name")));

    _add(_status_line(FontRole::compact));
    if (parent_source == client::DashboardSource::Kept)
        _add(_offline_line(parent_received_at));
    _add(UIKit::button(QStringLiteral("Обновить данные"), ButtonKind::cool,
                       [this] {
                           // An open history comes from a request of its own, so the reload
                           // repeats that one too, starting over from the first page.
                           _load_parent();
                           if (_child_history_shown())
                               _open_child_history(child_history.child_id, child_history_name);
                       },
                       60));

    // The bar lives in the card header so it stays in view while the tab
    // scrolls. The kit's tabs are not exclusive: the current one is marked
    // here, with signals held back so the marking presses nothing.
    const KitTabBar bar = UIKit::tab_bar(
        {QStringLiteral("Дети"), QStringLiteral("Дела"), QStringLiteral("Награды"), QStringLiteral("Школа")},
        [this](int index) { _switch_tab(index); });
    for (int i = 0; i < bar.buttons.size(); ++i) {
        const QSignalBlocker hold(bar.buttons[i]);
        bar.buttons[i]->setChecked(i == parent_tab);
    }
    if (auto *header = qobject_cast<QBoxLayout *>(card_header->layout()))
        header->addWidget(bar.track);

    if (parent_source == client::DashboardSource::None) {
        // Signed in, but no dashboard came: no empty family in its place.
        _add(UIKit::body(QStringLiteral("Данные семьи появятся, как только будет связь с сервером."),
                         FontRole::compact));
        _add(UIKit::button(QStringLiteral("Выйти из семьи"), ButtonKind::neutral, [this] { _logout_parent(); }, 64));
        // Each early return has to fit the card itself, as the call at the end is not reached from
        // here.
        _fit_card();
        return;
    }
    // An open history takes the tab's place under the same frame, so the reload button and the tab
    // bar stay in reach.
    if (_child_history_shown()) {
        _show_child_history();
        _fit_card();
        return;
    }
    // The numbers are the captions' positions in the bar above: 1 Дела, 2 Награды, 3 Школа. 0 and
    // any other value land on the children's tab. A caption inserted in the middle shifts the
    // cases.
    switch (parent_tab) {
    case 1:
        _tab_tasks();
        break;
    case 2:
        _tab_rewards();
        break;
    case 3:
        _tab_school();
        break;
    default:
        _tab_children(names);
        break;
    }
    _fit_card();
}

void App::_switch_tab(int index)
{
    parent_tab = index;
    // Must come before child_history_open is cleared: _child_history_shown() reads that flag, and
    // the status from before the history would otherwise not be put back.
    if (_child_history_shown())
        status_text = _status_before_history;
    child_history_open = false;
    _refresh();
}

void App::_tab_children(const QStringList &names)
{
    _add(_section(QStringLiteral("Родители")));
    _add(UIKit::body(names.join(QStringLiteral(", ")), FontRole::compact));
    _add(_service_button(QStringLiteral("Ключ для второго родителя"), ButtonKind::lilac, [this] { _invite_parent(); }, 66));
    _add(UIKit::hline());
    _add(_section(QStringLiteral("Дети и ключи")));

    for (const QJsonValue &entry : json::array(parent_data, QStringLiteral("children")))
        _add(_child_card(entry.toObject()));

    // Held in a member because _add_child reads the typed name from it at the press.
    child_field = UIKit::field(QStringLiteral("Имя ребёнка"));
    _add(child_field);
    _add(_service_button(QStringLiteral("Добавить ребёнка"), ButtonKind::primary, [this] { _add_child(); }, 68));
    _add(UIKit::hline());
    _add(_notices_switch(client::NoticeSide::Parent));
    _early_access_block();
    // A plain kit button rather than a _service_button, so it stays pressable while the data is
    // not current.
    _add(UIKit::button(QStringLiteral("Выйти из семьи"), ButtonKind::neutral, [this] { _logout_parent(); }, 64));
}

void App::_early_access_block()
{
    // Shown only where an update service exists to hold the channel; the
    // service stores the choice.
    UpdateGuard *guard = _update_guard();
    if (!guard)
        return;
    // Any channel other than "pilot" counts as off, and a press from there moves to "pilot".
    const bool early = guard->channel() == QLatin1String("pilot");
    _add(UIKit::body(QStringLiteral("Ранний доступ: это устройство получает обновления на день раньше остальных. "
                                    "Удобно, чтобы проверить новое до того, как оно придёт всем."),
                     FontRole::fine));
    _add(UIKit::button(early ? QStringLiteral("Ранний доступ: включён") : QStringLiteral("Ранний доступ: выключен"),
                       early ? ButtonKind::lilac : ButtonKind::neutral,
                       [this, early] {
                           // The service is looked up again at the press instead of keeping the
                           // pointer from the build. `early` is the state the caption showed, so
                           // the press flips what the parent saw.
                           if (UpdateGuard *service = _update_guard())
                               service->set_channel(early ? QStringLiteral("stable") : QStringLiteral("pilot"));
                           _refresh();
                       },
                       60));
    _add(UIKit::hline());
}

void App::_invite(qint64 id)
{
    _request(QStringLiteral("/api/children/%1/invite").arg(id), Method::Post, {}, [this, id](const QJsonObject &reply) {
        const std::optional<QString> key = client::reply_text(reply, QStringLiteral("key"));
        if (!key) {
            _reply_lacks_field(reply);
            return;
        }
        // The deadline is on the monotonic clock, so changing the device's time neither shortens
        // nor prolongs it. The lifetime comes in seconds and is scaled to milliseconds: 600
        // becomes 600000.
        client::ChildKey shown{*key, platform::Clock::monotonic_ms() + client::key_lifetime_seconds(reply) * 1000,
                               0};
        // The device count at this moment is the mark _forget_used_keys later compares with; for a
        // child the dashboard does not list it stays 0.
        for (const QJsonValue &entry : json::array(parent_data, QStringLiteral("children"))) {
            if (json::integer(entry.toObject(), QStringLiteral("id"), 0) == id)
                shown.devices = json::integer(entry.toObject(), QStringLiteral("devices"), 0);
        }
        // A second key for the same child replaces the first here, and the refresh lets
        // _child_card add its line.
        child_keys[id] = shown;
        status_text = QStringLiteral("Ключ на 10 минут: ") + *key;
        _refresh();
    });
}

QWidget *App::_key_line(qint64 id)
{
    // A plain label, since the kit's labels take no pointer input: the key
    // is picked with a double click and copied.
    auto *line = new QLabel;
    line->setWordWrap(true);
    line->setFont(UIKit::font(pixel_size(FontRole::lead), true));
    line->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    line->setCursor(Qt::IBeamCursor);
    QPalette colours = line->palette();
    colours.setColor(QPalette::WindowText, UIKit::INK_ON_LILAC);
    line->setPalette(colours);
    // Registered first, because _tick_keys reaches the label through _key_lines; the call then
    // fills in the text at once instead of leaving the label empty until the next tick.
    _key_lines[id] = line;
    _tick_keys();
    return line;
}

// Drops expired keys and rewrites the countdown of the others. Labels are changed in place, so a
// running countdown needs no rebuild; one follows an expiry, to take the dead key's line off the
// card.
void App::_tick_keys()
{
    if (child_keys.empty())
        return;
    const qint64 now = platform::Clock::monotonic_ms();
    bool expired = false;
    for (auto it = child_keys.begin(); it != child_keys.end();) {
        const qint64 left = client::seconds_left(it->second, now);
        if (left == 0) {
            // erase returns the next entry, so the loop goes on without the ++it below, which
            // would skip one.
            it = child_keys.erase(it);
            expired = true;
            continue;
        }
        if (QLabel *line = _key_lines[it->first]) {
            // 125 seconds left read as 2:05: 125 / 60 = 2 and 125 % 60 = 5, padded to two digits.
            const QString text = AppI18n::format(QStringLiteral("%s · ещё %d:%02d"),
                                                 {it->second.key, left / 60, left % 60});
            if (line->text() != text)
                line->setText(text);
        }
        ++it;
    }
    // Keys run out in any role, but the rebuild is for the parent's screen alone.
    if (expired && role == QLatin1String("parent"))
        _refresh();
}

// A key is taken as used once the child's device count exceeds the one _invite stored: made at 1
// device, dropped when the dashboard says 2. An equal or lower count keeps it. The comparison is
// with parent_data, so it has to run after new data is in.
void App::_forget_used_keys()
{
    for (const QJsonValue &entry : json::array(parent_data, QStringLiteral("children"))) {
        const QJsonObject child = entry.toObject();
        const auto key = child_keys.find(json::integer(child, QStringLiteral("id"), 0));
        if (key != child_keys.end() && json::integer(child, QStringLiteral("devices"), 0) > key->second.devices)
            child_keys.erase(key);
    }
}

// This key gets no countdown and no entry in child_keys: it stands in the status line alone and
// goes when another text is set there.
void App::_invite_parent()
{
    _request(QStringLiteral("/api/parent-invites"), Method::Post, {}, [this](const QJsonObject &reply) {
        const std::optional<QString> key = client::reply_text(reply, QStringLiteral("key"));
        if (!key) {
            _reply_lacks_field(reply);
            return;
        }
        status_text = QStringLiteral("Ключ для родителя на 10 минут: ") + *key;
        _refresh();
    });
}

void App::_revoke(qint64 id, const QString &name)
{
    _ask_first({QStringLiteral("Отключить устройство ребёнка: %s?"),
                {name},
                QStringLiteral("Устройство сразу потеряет связь с семьёй. Чтобы подключить его снова, выдайте новый ключ."),
                {},
                QStringLiteral("Отключить"),
                [this, id] {
                    // The service retires the child's open keys with the devices.
                    _request(QStringLiteral("/api/children/%1/revoke").arg(id), Method::Post, {},
                             [this, id](const QJsonObject &) {
                                 // Dropped here because _forget_used_keys reacts to a rising
                                 // device count, not a falling one; the countdown would otherwise
                                 // run on to its deadline.
                                 child_keys.erase(id);
                                 status_text = QStringLiteral("Устройство отключено");
                                 _load_parent();
                             });
                }});
}

// With child_field null the request still goes out, with an empty name. The reload after a success
// brings in the new child's entry, whose id the card's buttons need.
void App::_add_child()
{
    // Sent exactly as typed; the service judges the name.
    const QString name = child_field ? child_field->text() : QString();
    _request(QStringLiteral("/api/children"), Method::Post, {{QStringLiteral("name"), name}},
             [this](const QJsonObject &) {
                 status_text = QStringLiteral("Профиль ребёнка создан");
                 _load_parent();
             });
}

// Shared by actions that need a path and no body, such as a rule's pause and resume. success_text
// is captured by value because the reply comes after this call has returned.
void App::_parent_action(const QString &path, const QString &success_text)
{
    _request(path, Method::Post, {}, [this, success_text](const QJsonObject &) {
        status_text = success_text;
        _load_parent();
    });
}
