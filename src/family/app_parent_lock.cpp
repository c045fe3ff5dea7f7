// The parent lock of a shared device: "Запомнить вход на этом устройстве"
// on the sign-in screen, the stored sign-in taken up when the parent role
// is chosen, and the PIN screen in front of the parent dashboard.
#include "family/app.h"
#include "kit/kit_check.h"
#include "kit/ui_kit.h"
#include "platform/data_dir.h"

#include <QLayout>
#include <QRegularExpressionValidator>

namespace {
const QString TITLE = QStringLiteral("ЗЕЛЬМОРА");
const QString PIN_FORMAT = QStringLiteral("PIN-код — от 4 до 8 цифр");
const QString NOT_KEPT = QStringLiteral("Не удалось запомнить вход на этом устройстве");

// A masked field that takes digits only, at most a PIN's length.
KitField *pin_input(const QString &placeholder)
{
    KitField *field = UIKit::field(placeholder, true);
    field->setMaxLength(client::PIN_MAX_DIGITS);
    field->setValidator(new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(client::PIN_MAX_DIGITS)), field));
    field->setInputMethodHints(Qt::ImhDigitsOnly | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    return field;
}
} // namespace

client::ParentLock App::_parent_lock() const
{
    return client::ParentLock(platform::DataDir::path(QLatin1String(PARENT_SIGN_IN_PATH)));
}

void App::_take_stored_sign_in()
{
    // The token stays in the file until the PIN is right; the address is
    // no secret, and a password sign-in after a forgotten PIN finds it typed.
    const std::optional<client::StoredSignIn> stored = _parent_lock().load();
    if (!stored)
        return;
    server_url = stored->server;
    if (stored->has_pin()) {
        parent_pin_asked = true;
        status_text = QStringLiteral("Введите PIN-код родителя");
        return;
    }
    parent_token = stored->token;
    status_text = QStringLiteral("Семья подключена");
}

void App::_add_lock_choice()
{
    // The PIN and its note stand under the choice only while it is ticked.
    QWidget *pin_block = UIKit::column(8);
    new_pin_field = pin_input(QStringLiteral("PIN, 4–8 цифр"));
    pin_block->layout()->addWidget(new_pin_field);
    pin_block->layout()->addWidget(UIKit::body(QStringLiteral("Без PIN-кода кабинет откроется сразу"), FontRole::small));
    if (!remember_sign_in)
        pin_block->hide();
    remember_check = UIKit::check(QStringLiteral("Запомнить вход на этом устройстве"), remember_sign_in,
                                  [this, block = QPointer<QWidget>(pin_block)](bool on) {
                                      remember_sign_in = on;
                                      if (block)
                                          block->setVisible(on);
                                      if (new_pin_field && !on)
                                          new_pin_field->clear();
                                      _fit_card();
                                  });
    _add(remember_check);
    _add(pin_block);
}

std::optional<App::LockChoice> App::_lock_choice()
{
    if (!remember_sign_in)
        return LockChoice{};
    const QString pin = new_pin_field ? new_pin_field->text() : QString();
    if (!pin.isEmpty() && !client::is_pin(pin)) {
        _refuse(PIN_FORMAT);
        return std::nullopt;
    }
    return LockChoice{true, pin};
}

void App::_keep_sign_in(const LockChoice &choice)
{
    if (!choice.remember) {
        _forget_stored_sign_in();
        return;
    }
    client::StoredSignIn stored{parent_token, server_url, {}, 0};
    if (!choice.pin.isEmpty()) {
        // Without its hash the sign-in is not kept at all: kept without the
        // PIN it would open for anyone.
        const std::optional<QString> hash = client::hash_pin(choice.pin);
        if (!hash) {
            _forget_stored_sign_in();
            status_text = NOT_KEPT;
            return;
        }
        stored.pin_hash = *hash;
    }
    if (!_parent_lock().save(stored))
        status_text = NOT_KEPT;
}

void App::_forget_stored_sign_in()
{
    _parent_lock().forget();
}

void App::_show_pin()
{
    _set_top_chips({});
    _show_logo(TITLE, QStringLiteral("Кабинет родителя"));
    _add(_status_line(FontRole::body));
    _add(UIKit::spacer(2));
    pin_field = pin_input(QStringLiteral("PIN-код"));
    _add(pin_field);
    _add(UIKit::button(QStringLiteral("Открыть кабинет"), ButtonKind::primary, [this] { _enter_pin(); }));
    _add(UIKit::button(QStringLiteral("Войти с паролем"), ButtonKind::cool, [this] { _sign_in_with_password(); },
                       68));
    _add(UIKit::button(QStringLiteral("Назад"), ButtonKind::neutral,
                       [this] {
                           parent_pin_asked = false;
                           _exit_to_role_select();
                       },
                       60));
}

void App::_enter_pin()
{
    const QString pin = pin_field ? pin_field->text() : QString();
    if (!client::is_pin(pin)) {
        _refuse(PIN_FORMAT);
        return;
    }
    const client::ParentLock::PinResult result = _parent_lock().try_pin(pin);
    switch (result.answer) {
    case client::ParentLock::PinAnswer::Right:
        parent_pin_asked = false;
        server_url = result.sign_in->server;
        parent_token = result.sign_in->token;
        status_text = QStringLiteral("Семья подключена");
        _refresh();
        _load_parent();
        return;
    case client::ParentLock::PinAnswer::Wrong:
        _refuse(result.tries_left == 1 ? QStringLiteral("Неверный PIN-код, осталась одна попытка")
                                       : QStringLiteral("Неверный PIN-код, осталось две попытки"));
        return;
    case client::ParentLock::PinAnswer::LockedOut:
        parent_pin_asked = false;
        _refuse(QStringLiteral("Три неверных PIN-кода: войдите с паролем"));
        return;
    case client::ParentLock::PinAnswer::NoSignIn:
        // Removed meanwhile (another window signed out): sign in anew.
        _sign_in_with_password();
        return;
    }
}

void App::_sign_in_with_password()
{
    _forget_stored_sign_in();
    parent_pin_asked = false;
    status_text = QStringLiteral("Вход для родителя");
    _refresh();
}
