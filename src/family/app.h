#pragma once

// The full family client: the role selection screen, the parent's sign-in
// and dashboard and the about pages, over everything of ChildClient (the
// session, the child's screens, the update notices). It is the root of the
// application scene: construct it, call start(), show it.

#include "family/app_parent_model.h"
#include "family/child_client.h"
#include "family/parent_lock.h"
#include "family/parent_manage_model.h"

#include <map>

class KitCheck;
class KitNumberField;
class QLabel;
class KitOption;
class KitTextArea;

class App : public ChildClient {
    Q_OBJECT
public:
    explicit App(World world = World::Island, QWidget *parent = nullptr);
    ~App() override;

    QString role;         // "", "parent" or "child"
    // Never logged or shown; written only as a stored sign-in (below).
    QString parent_token;
    QJsonObject parent_data;
    // As for the child's: kept in memory for the process's lifetime.
    client::DashboardSource parent_source = client::DashboardSource::None;
    qint64 parent_received_at = 0;
    int parent_tab = 0; // 0 "Дети", 1 "Дела", 2 "Награды", 3 "Школа"
    // Pairing keys issued here, by child id, shown on the child's row until
    // used (the child's device count grew), retired or expired.
    std::map<qint64, client::ChildKey> child_keys;
    bool show_about = false;
    QString about_page;
    // A child's stars, opened from its card on the family tab and shown in
    // place of the tab while open; it belongs to the sign-in that opened it.
    bool child_history_open = false;
    QString child_history_name;
    client::HistoryPages child_history;

    // A sign-in kept on this device, in the per-user data directory.
    static constexpr const char *PARENT_SIGN_IN_PATH = "parent_sign_in.json";
    // "Запомнить вход на этом устройстве" as chosen on the sign-in screen.
    bool remember_sign_in = false;
    // A stored sign-in with a PIN waits for it before the dashboard opens.
    bool parent_pin_asked = false;

    // Form fields of the screen built last (null once it is gone).
    QPointer<KitField> family_field;
    QPointer<KitField> parent_name_field;
    QPointer<KitField> password_field;
    QPointer<KitField> parent_key_field;
    QPointer<KitField> child_field;
    QPointer<KitTextArea> task_list_field;
    QPointer<KitNumberField> points_field;
    QPointer<KitOption> child_choice;
    QPointer<KitOption> cadence_choice;
    QPointer<KitField> reward_field;
    QPointer<KitNumberField> cost_field;
    QPointer<KitOption> reward_domain_choice;
    QPointer<KitField> school_description_field;
    QPointer<KitNumberField> school_points_field;
    QPointer<KitOption> school_child_choice;
    QPointer<KitCheck> remember_check;
    QPointer<KitField> new_pin_field; // the PIN set with the choice
    QPointer<KitField> pin_field;     // the PIN of a stored sign-in
    // The inline form open on the tasks or rewards tab, and its fields.
    client::OpenForm open_form;
    QPointer<KitField> edit_title_field;
    QPointer<KitNumberField> edit_amount_field;
    QPointer<KitField> reason_field;
    // The last "Подтвердить всё": shown while its message is the status.
    client::ApprovalReport approval_report;

    void _choose(const QString &chosen);
    void _exit_to_role_select();

protected:
    void _first_screen() override;
    void _show_screens() override;
    QString _bearer_token() const override;
    void _on_unauthorized() override;
    void _on_unreachable() override;
    void _after_back() override;
    std::optional<QString> _dashboard_token() const override;
    void _reload_live() override;
    bool _dashboard_live() const override;
    // As _child_dashboard_arrived, for the parent dashboard.
    void _parent_dashboard_arrived();

    // Role selection and sign-in.
    void _show_role_select();
    void _show_login();
    enum class Auth { SignIn, CreateFamily };
    void _parent_auth(Auth mode);
    void _join_parent();
    void _load_parent();
    // A parent's service action button, off while the data is not current.
    KitButton *_service_button(const QString &caption, ButtonKind kind, std::function<void()> action,
                               int min_height = 76);
    void _logout_parent();

    // The parent lock (app_parent_lock.cpp).
    client::ParentLock _parent_lock() const;
    // On choosing the parent role without a token: a stored sign-in without
    // a PIN becomes the token, one with a PIN asks for it.
    void _take_stored_sign_in();
    // The choice and the PIN it sets, under the sign-in form's password.
    void _add_lock_choice();
    struct LockChoice {
        bool remember = false;
        QString pin; // "" for none
    };
    // The choice as typed, or nothing (refused) when the PIN is no PIN.
    std::optional<LockChoice> _lock_choice();
    // After a sign-in: stores it as chosen, or removes a stored one.
    void _keep_sign_in(const LockChoice &choice);
    void _forget_stored_sign_in();
    void _show_pin();
    void _enter_pin();
    void _sign_in_with_password();

    // About pages.
    std::unique_ptr<InfoLink> _make_info_link() override;
    void _open_about();
    void _show_about_pages();

    // Parent dashboard frame and family tab.
    void _show_parent();
    void _switch_tab(int index);
    void _tab_children(const QStringList &names);
    void _early_access_block();
    void _invite(qint64 id);
    // The row line of a child's key ("ABCDEFGHJK · ещё 9:41"), selectable.
    QWidget *_key_line(qint64 id);
    // Every frame: the countdowns move on, an expired key goes.
    void _tick_keys();
    // After a dashboard load: keys whose child has a new device are used.
    void _forget_used_keys();
    void _invite_parent();
    // Asks, then disconnects the child's device.
    void _revoke(qint64 id, const QString &name);
    void _add_child();
    // One child's card on the family tab: its balances, what waits, its
    // goal, its history, keys and disconnecting.
    QWidget *_child_card(const QJsonObject &child);
    void _open_child_history(qint64 id, const QString &name);
    void _close_child_history();
    bool _child_history_shown() const;
    void _show_child_history();

    // Tasks, rewards and school tabs.
    void _tab_tasks();
    void _tab_rewards();
    void _tab_school();
    QWidget *_rule_row(const QJsonObject &rule);
    QWidget *_approval_card(const QJsonObject &task);
    QWidget *_redemption_card(const QJsonObject &redemption);
    static QString _cadence_title(const QString &cadence);
    void _add_task();
    // Sends the first group, the rest once it was taken; `groups` is not
    // empty. A refusal after some groups were taken leaves in the list only
    // the lines not yet saved.
    enum class TaskGroups { NoneTaken, SomeTaken };
    void _send_task_groups(QList<client::TaskListGroup> groups, qint64 child_id, const QString &cadence,
                           TaskGroups sent);
    void _approve_remote(qint64 id);
    void _return_remote(qint64 id);
    void _add_reward();
    void _deliver_remote(qint64 id);
    // Asks first above 100 stars.
    void _add_school_award();
    void _send_school_award();
    void _parent_action(const QString &path, const QString &success_text);

    // Managing what was made (app_parent_manage.cpp): rules and rewards with
    // their edit forms, returns and declined orders with a reason, and the
    // approval of a child's whole waiting list.
    void _open_inline(client::OpenForm form);
    // A section's header on the tasks, rewards and school tabs.
    static KitLabel *_section(const QString &title);
    // A number field with the line that says its limit once passed.
    static QWidget *_with_limit_line(KitNumberField *field);
    // A request of the open inline form: on success the form closes with
    // `success_text`; a refusal keeps the form, its values and the refusal
    // beside it.
    void _form_request(const QString &path, const QJsonObject &body, const QString &success_text);
    // A refusal of the open form's own check: nothing is sent.
    void _refuse_form(const QString &text);
    // The refusal line of the open form, or null when none is to be shown.
    QWidget *_form_refusal_line();
    // A few frames from now, once the card is laid out: scrolls the open
    // form into view.
    void _bring_form_into_view();
    // The inline form that edits a rule or a reward: its title and amount,
    // "Сохранить" / "Отмена", and the delete button under them.
    struct EditForm {
        QString heading;
        QString title_hint;
        QString title;
        int amount = 0;
        std::function<void()> save;
        QString delete_caption;
        std::function<void()> remove;
    };
    QWidget *_edit_card(const EditForm &form);
    // Sends the open edit form's title and amount (as `amount_key`) to
    // `path`; an empty title is refused here.
    void _save_edit(const QString &path, const QString &amount_key, int fallback, const QString &success_text);
    QWidget *_rule_edit_card(const QJsonObject &rule);
    void _save_rule(qint64 id);
    void _delete_rule(qint64 id, const QString &title);
    // The inline form that returns a task or declines an order: an optional
    // reason, the service's refusal, and `action`, which posts the reason to
    // `path` and shows `done_text`.
    QWidget *_reason_form(const QString &action, const QString &path, const QString &done_text);
    void _waiting_block();
    void _approve_all(const client::WaitingGroup &group);
    QWidget *_approval_report_lines();
    void _rewards_block();
    QWidget *_reward_row(const QJsonObject &reward);
    QWidget *_reward_edit_card(const QJsonObject &reward);
    void _save_reward(qint64 id);
    void _delete_reward(qint64 id, const QString &title);

private:
    class AboutLink;
    KitOption *_child_option();

    std::map<qint64, QPointer<QLabel>> _key_lines;
    QPointer<QWidget> _inline_card; // the open inline form as built last
    QPointer<QWidget> _inline_refusal; // and the refusal beside it
    QString _child_history_token; // the sign-in that opened child_history
    QString _status_before_history;
    QByteArray _parent_etag;
};
