// The parent dashboard's frame (status line, reload, tab bar in the card
// header) and its family tab.
#include "family/app.h"
#include "kit/ui_kit.h"
#include "platform/json_util.h"
#include "updates/update_guard.h"

#include <QBoxLayout>
#include <QSignalBlocker>

using client::Method;
namespace json = platform::json;

void App::_show_parent()
{
    QStringList names;
    for (const QJsonValue &entry : json::array(parent_data, QStringLiteral("parents")))
        names.append(json::str(entry.toObject(), QStringLiteral("name")));

    _add(UIKit::body(status_text, FontRole::compact));
    _add(UIKit::button(QStringLiteral("Обновить данные"), ButtonKind::cool, [this] { _load_parent(); }, 60));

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
    _refresh();
}

void App::_tab_children(const QStringList &names)
{
    _add(UIKit::header(QStringLiteral("Родители"), FontRole::section));
    _add(UIKit::body(names.join(QStringLiteral(", ")), FontRole::compact));
    _add(UIKit::button(QStringLiteral("Ключ для второго родителя"), ButtonKind::lilac, [this] { _invite_parent(); }, 66));
    _add(UIKit::hline());
    _add(UIKit::header(QStringLiteral("Дети и ключи"), FontRole::section));

    for (const QJsonValue &entry : json::array(parent_data, QStringLiteral("children"))) {
        const QJsonObject child = entry.toObject();
        const qint64 id = json::integer(child, QStringLiteral("id"), 0);
        auto *name_row = UIKit::row(10);
        KitLabel *name = UIKit::label(json::str(child, QStringLiteral("name")), FontRole::item, UIKit::INK, true);
        qobject_cast<QBoxLayout *>(name_row->layout())->addWidget(name, 1);
        _add(name_row);
        auto *buttons = UIKit::row(10);
        auto *box = qobject_cast<QBoxLayout *>(buttons->layout());
        box->addWidget(UIKit::button(QStringLiteral("Ключ"), ButtonKind::cool, [this, id] { _invite(id); }, 60), 1);
        box->addWidget(UIKit::button(QStringLiteral("Отключить"), ButtonKind::neutral, [this, id] { _revoke(id); }, 60), 1);
        _add(buttons);
    }

    child_field = UIKit::field(QStringLiteral("Имя ребёнка"));
    _add(child_field);
    _add(UIKit::button(QStringLiteral("Добавить ребёнка"), ButtonKind::primary, [this] { _add_child(); }, 68));
    _add(UIKit::hline());
    _early_access_block();
    _add(UIKit::button(QStringLiteral("Выйти из семьи"), ButtonKind::neutral, [this] { _logout_parent(); }, 64));
}

void App::_early_access_block()
{
    // Shown only where an update service exists to hold the channel; the
    // service stores the choice.
    UpdateGuard *guard = _update_guard();
    if (!guard)
        return;
    const bool early = guard->channel() == QLatin1String("pilot");
    _add(UIKit::body(QStringLiteral("Ранний доступ: это устройство получает обновления на день раньше остальных. "
                                    "Удобно, чтобы проверить новое до того, как оно придёт всем."),
                     FontRole::fine));
    _add(UIKit::button(early ? QStringLiteral("Ранний доступ: включён") : QStringLiteral("Ранний доступ: выключен"),
                       early ? ButtonKind::lilac : ButtonKind::neutral,
                       [this, early] {
                           if (UpdateGuard *service = _update_guard())
                               service->set_channel(early ? QStringLiteral("stable") : QStringLiteral("pilot"));
                           _refresh();
                       },
                       60));
    _add(UIKit::hline());
}

void App::_invite(qint64 id)
{
    _request(QStringLiteral("/api/children/%1/invite").arg(id), Method::Post, {}, [this](const QJsonObject &reply) {
        const std::optional<QString> key = client::reply_text(reply, QStringLiteral("key"));
        if (!key) {
            _reply_lacks_field(reply);
            return;
        }
        status_text = QStringLiteral("Ключ на 10 минут: ") + *key;
        _refresh();
    });
}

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

void App::_revoke(qint64 id)
{
    _parent_action(QStringLiteral("/api/children/%1/revoke").arg(id), QStringLiteral("Устройство отключено"));
}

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

void App::_parent_action(const QString &path, const QString &success_text)
{
    _request(path, Method::Post, {}, [this, success_text](const QJsonObject &) {
        status_text = success_text;
        _load_parent();
    });
}
