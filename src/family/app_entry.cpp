// The entry screens of the full client: role selection and the parent's
// sign-in, with the sign-in requests and the parent dashboard load.
#include "family/app.h"
#include "kit/ui_kit.h"
#include "platform/clock.h"

using client::Method;

namespace {
const QString TITLE = QStringLiteral("ЗЕЛЬМОРА");

// The address in the field as typed, else the one the client holds.
QString typed_address(const KitField *field, const QString &fallback)
{
    // The form fields are QPointers, null once their screen is gone; the address already held is
    // then used instead of an empty one.
    return field ? client::typed_address(field->text()) : fallback;
}

// A null field reads as empty text, so callers can pass a form field without checking whether its
// widget still exists.
QString text_of(const KitField *field)
{
    return field ? field->text() : QString();
}
} // namespace

// The strings handed to _choose are the ones app_route compares the role with. Any other spelling
// would lead straight back to this screen.
void App::_show_role_select()
{
    _set_top_chips({});
    _show_logo(TITLE, QStringLiteral("Маленькие дела — большие открытия"));
    _add(_status_line(FontRole::body));
    _add(UIKit::spacer(8));
    _add(UIKit::button(QStringLiteral("Я родитель"), ButtonKind::primary, [this] { _choose(QStringLiteral("parent")); }, 88));
    _add(UIKit::button(QStringLiteral("Я ребёнок"), ButtonKind::accent, [this] { _choose(QStringLiteral("child")); }, 88));
    _add(UIKit::button(QStringLiteral("О приложении"), ButtonKind::cool, [this] { _open_about(); }, 60));
}

// One form serves three requests: signing in, creating a family and joining one. The address, the
// parent's name, the password and the lock choice are shared; the family name is read only by
// _parent_auth and the key only by _join_parent.
void App::_show_login()
{
    _set_top_chips({});
    _show_logo(TITLE, QStringLiteral("Кабинет родителя"));
    _add(_status_line(FontRole::body));
    _add(UIKit::spacer(2));
    server_input = UIKit::field(QStringLiteral("Адрес сервера"));
    server_input->setText(server_url);
    _add(server_input);
    family_field = UIKit::field(QStringLiteral("Название семьи"));
    _add(family_field);
    parent_name_field = UIKit::field(QStringLiteral("Имя родителя: мама, папа..."));
    _add(parent_name_field);
    password_field = UIKit::field(QStringLiteral("Пароль от 10 символов"), true);
    _add(password_field);
    _add_lock_choice();
    _add(UIKit::button(QStringLiteral("Войти"), ButtonKind::primary, [this] { _parent_auth(Auth::SignIn); }));
    _add(UIKit::button(QStringLiteral("Создать семью"), ButtonKind::amber,
                       [this] { _parent_auth(Auth::CreateFamily); }, 68));
    _add(UIKit::hline());
    parent_key_field = UIKit::field(QStringLiteral("Ключ от другого родителя"));
    _add(parent_key_field);
    _add(UIKit::button(QStringLiteral("Присоединиться к семье"), ButtonKind::lilac, [this] { _join_parent(); }, 68));
    _add(_back_button());
}

void App::_parent_auth(Auth mode)
{
    // Taken over before the check, so even a refused address is what _show_login puts into the
    // field when the form is next built.
    server_url = typed_address(server_input, server_url);
    if (!client::is_service_address(server_url)) {
        _refuse(QStringLiteral("Укажите адрес сервера"));
        return;
    }
    // Read before anything is sent, so a PIN that is refused stops the sign-in here. The lambda
    // below holds its own copy, because the form's fields may be gone when the reply arrives.
    const std::optional<LockChoice> keep = _lock_choice();
    if (!keep)
        return;
    // The names lose surrounding spaces, but the password goes out exactly as typed, since a space
    // can be part of it.
    const QJsonObject body{{QStringLiteral("name"), text_of(family_field).trimmed()},
                           {QStringLiteral("parent_name"), text_of(parent_name_field).trimmed()},
                           {QStringLiteral("password"), text_of(password_field)}};
    // The two modes differ in this path alone; the body and the handling of the reply are the
    // same.
    const QString path = mode == Auth::CreateFamily ? QStringLiteral("/api/families") : QStringLiteral("/api/login");
    _request(path, Method::Post, body, [this, keep = *keep](const QJsonObject &reply) {
        // A reply without a token text changes nothing: the token held so far stays, nothing is
        // stored and no dashboard is requested.
        const std::optional<QString> token = client::reply_text(reply, QStringLiteral("token"));
        if (!token) {
            _reply_lacks_field(reply);
            return;
        }
        // The token has to be in place before the two calls below: _keep_sign_in is handed only
        // the choice, and _bearer_token reads parent_token for the parent role.
        parent_token = *token;
        status_text = QStringLiteral("Семья подключена");
        _keep_sign_in(keep);
        _load_parent();
    });
}

// Follows the steps of _parent_auth, but the key takes the place of the family name, so whatever
// was typed as the family name is not sent.
void App::_join_parent()
{
    server_url = typed_address(server_input, server_url);
    if (!client::is_service_address(server_url)) {
        status_text = QStringLiteral("Укажите адрес сервера");
        _refresh();
        return;
    }
    const std::optional<LockChoice> keep = _lock_choice();
    if (!keep)
        return;
    const QJsonObject body{{QStringLiteral("key"), text_of(parent_key_field)},
                           {QStringLiteral("name"), text_of(parent_name_field).trimmed()},
                           {QStringLiteral("password"), text_of(password_field)}};
    _request(QStringLiteral("/api/parents/join"), Method::Post, body, [this, keep = *keep](const QJsonObject &reply) {
        const std::optional<QString> token = client::reply_text(reply, QStringLiteral("token"));
        if (!token) {
            _reply_lacks_field(reply);
            return;
        }
        parent_token = *token;
        status_text = QStringLiteral("Вы подключены к семье");
        _keep_sign_in(keep);
        _load_parent();
    });
}

// The full load after a sign-in or a choice of role. It sends no etag, unlike _reload_live, which
// refreshes a dashboard already on show.
void App::_load_parent()
{
    _request(QStringLiteral("/api/parent/dashboard"), Method::Get, {}, [this](const QJsonObject &reply) {
        parent_data = reply;
        // The time of arrival by this device's clock, not a time taken from the reply.
        parent_received_at = platform::Clock::unix_seconds();
        parent_source = client::DashboardSource::Live;
        // Needs the new parent_data, whose device counts tell which keys were used, and comes
        // before _refresh so that those keys are no longer drawn.
        _forget_used_keys();
        _parent_dashboard_arrived();
        _refresh();
    });
}

// The look and the availability of the button both come from parent_source as it is at this
// moment, so a change of source shows only once the screen is built again.
KitButton *App::_service_button(const QString &caption, ButtonKind kind, std::function<void()> action,
                                int min_height)
{
    KitButton *button = UIKit::button(caption, _kind_while(kind, parent_source), std::move(action), min_height);
    _needs_service(button, parent_source);
    return button;
}

void App::_logout_parent()
{
    // The service forgets the session as well. Its answer does not matter:
    // signing out works here even when the service cannot be reached.
    if (!parent_token.isEmpty())
        _post_and_forget(QStringLiteral("/api/logout"), parent_token);
    // Signing out also undoes "Запомнить вход на этом устройстве".
    _forget_stored_sign_in();
    remember_sign_in = false;
    // Cleared only after the logout request was given the token. The role stays that of the
    // parent, so with an empty token app_route leads the _refresh below to the sign-in form and
    // not to the role selection.
    parent_token.clear();
    parent_data = {};
    parent_source = client::DashboardSource::None;
    parent_received_at = 0;
    // The pairing keys were issued under this sign-in, and the next parent to sign in here may
    // belong to another family.
    child_keys.clear();
    status_text = QStringLiteral("Вы вышли из кабинета");
    _refresh();
}
