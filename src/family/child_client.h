#pragma once

// The child-only family client: it keeps the child device's session, is the
// only road to the family service, and shows the connect screen or the
// child dashboard (and the update notices). The full client App derives from
// it and adds the parent's screens.

#include "family/child_client_link.h"
#include "family/child_client_live.h"
#include "family/child_client_model.h"
#include "family/child_client_route.h"
#include "family/family_notices.h"
#include "family/history_pages.h"
#include "family/info_screens.h"
#include "host/screen_host.h"

#include <QJsonObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

enum class FontRole : int;
enum class ButtonKind;
class ClientNotices;
class KitButton;
class KitField;
class KitLabel;
class RoundedPanel;
class UpdateGuard;
class HistoryList;


class ChildClient : public ScreenHost {
    Q_OBJECT
public:
    explicit ChildClient(World world = World::Island, QWidget *parent = nullptr);
    ~ChildClient() override;

    // The session file in the per-user data directory.
    static constexpr const char *SESSION_PATH = "child_session.json";
    // The last child dashboard received, beside the session.
    static constexpr const char *DASHBOARD_PATH = "child_dashboard.json";
    // The family service address fixed at build time.
    static QString default_service_url();

    // Client state. Screens are built from it; every change ends in _refresh.
    QString server_url;
    QString child_token; // never logged or shown
    QJsonObject dashboard;
    client::DashboardSource dashboard_source = client::DashboardSource::None;
    qint64 dashboard_received_at = 0; // Unix seconds; 0 while none was received
    QString status_text; // a Russian source text, translated when shown
    std::optional<QJsonObject> notes_screen; // release notes waiting to be shown
    std::optional<QJsonObject> apk_offer;    // an installer offer waiting to be shown
    // "Мои звёзды": shown in place of the dashboard while open, with the
    // entries loaded so far.
    bool history_open = false;
    client::HistoryPages history;
    int history_page = 20; // entries asked for at a time (1–100), on every history list
    // Fields of the screen built last (null once it is gone).
    QPointer<KitField> server_input;
    QPointer<KitField> key_input;

    // While a dashboard is shown, follow the family's change counter and
    // reload when it moves (off: reload on a tap only). Set before start().
    bool live_updates = true;
    // The watch of the change counter (its polls are not counted in
    // requests_in_flight()).
    const client::ChangeWatch &change_watch() const { return *_watch; }
    // Screens built so far (every _refresh).
    int screens_built() const { return _screens_built; }
    // Desktop notifications of what changed while a dashboard is followed,
    // and the user's switch for each side.
    ClientNotices &notices() { return *_notices; }

    // Family service calls started and not yet answered.
    int requests_in_flight() const { return _link->in_flight(); }
    // The time limit of family-service calls sent from now on
    // (client::SERVICE_CALL_LIMIT unless set).
    void set_service_time_limit(std::chrono::milliseconds limit) { _link->set_time_limit(limit); }
    // Certificates trusted for the family service besides the system's
    // authorities: for tests and local services with a certificate of their
    // own. Nothing in the app's start-up calls it.
    void trust_service_certificates(const QList<QSslCertificate> &certificates)
    {
        _link->trust_certificates(certificates);
        _watch->trust_certificates(certificates);
    }
    // Frames still to wait before the start-up goes on (0 once it did).
    bool waiting_for_first_frames() const { return _first_frames_left > 0; }

    using Done = std::function<void(const QJsonObject &reply)>;
    // A call that failed, with its HTTP status (0 for none, also when it
    // could not be started); runs before the failure is shown.
    using Failed = std::function<void(int status)>;

    // A question the card asks before a big or irreversible step. The texts
    // are Russian sources, filled from their values when shown.
    struct Confirmation {
        QString question;
        QVariantList question_values;
        QString detail;
        QVariantList detail_values;
        QString confirm_caption; // the button that goes on; the other is "Отмена"
        // Runs once confirmed, with the screen that asked rebuilt and its
        // fields as they were.
        std::function<void()> action;
    };
    // Whether the card shows a question now.
    bool asking() const { return _confirmation.has_value(); }

protected:
    void _before_world() override;
    void _first_screen() override;
    void _refresh() override;

    void _load_session();
    void _save_session();
    // The kept dashboard: read at start when paired, written after each
    // load, removed with the pairing.
    void _load_kept_dashboard();
    void _keep_dashboard();
    void _forget_dashboard();
    // The process-wide update service, or null when there is none.
    virtual UpdateGuard *_update_guard() const;
    // Two frames after start-up: the health report and the waiting notices.
    void _after_first_screen();
    // Shows a waiting update notice; answers whether it did.
    bool _show_update_screens();
    // The update notices and about pages, made on first use so that a
    // variant's _make_info_link() is the one asked.
    InfoScreens *_info_screens();
    // The client as the information screens see it; App adds the about
    // pages' state.
    class InfoLink : public InfoScreens::Client {
    public:
        explicit InfoLink(ChildClient &client) : _client(client) {}
        UpdateGuard *update_guard() const override;
        std::optional<QJsonObject> waiting_notes() const override;
        std::optional<QJsonObject> waiting_apk_offer() const override;
        void drop_notes() override;
        void drop_apk_offer() override;
        void set_status_text(const QString &text) override;
        void add_to_card(QWidget *widget) override;
        void layout_about() override;
        void clear_top_chips() override;
        void fit_card() override;
        void refresh() override;
        QScrollArea *card_scroll_area() const override;

    private:
        ChildClient &_client;
    };
    virtual std::unique_ptr<InfoLink> _make_info_link();

    // The only way to the family service. `done` runs with the reply object
    // on a 2xx status; every failure sets status_text and rebuilds instead.
    void _request(const QString &path, client::Method method, const QJsonObject &payload, Done done,
                  Failed failed = {});
    // A POST whose answer nobody waits for and whose failure changes
    // nothing (a sign-out telling the service to forget its token).
    void _post_and_forget(const QString &path, const QString &token);
    // A success reply that lacks the token or key the action needs is
    // reported like a reply that is not understood: its "detail", else
    // "Сервер не ответил", then a rebuild. Nothing is stored.
    void _reply_lacks_field(const QJsonObject &reply);
    // A refusal (of the service or of a form's own check): it becomes the
    // status line, shown in the error colour and scrolled into view, and
    // the screen is rebuilt with every typed value kept except passwords
    // (when the rebuilt screen has the same fields).
    void _refuse(const QString &text);
    // Whether the status line shows a refusal now.
    bool _showing_refusal() const { return !_refusal.isEmpty() && status_text == _refusal; }
    // The status line at the top of a screen.
    KitLabel *_status_line(FontRole role);
    // The bearer for the current role ("" sends none).
    virtual QString _bearer_token() const;
    // A 401 reply: forget the current role's token.
    virtual void _on_unauthorized();
    // A call of the current role did not reach the service: the data shown
    // is marked as kept, not current, until a load succeeds.
    virtual void _on_unreachable();

    // The token of the dashboard the state selects now, or nothing when it
    // selects no dashboard (the child's one here; App adds the parent's).
    virtual std::optional<QString> _dashboard_token() const;
    // A child dashboard just came from the service: what it brings is
    // announced (nothing for a kept copy).
    void _child_dashboard_arrived();
    // The switch of one side's notifications, for its screen.
    QWidget *_notices_switch(client::NoticeSide side);
    // Starts or stops the change watch for what is shown now.
    void _follow_changes();
    // The family changed: a conditional reload of the dashboard shown.
    virtual void _reload_live();
    // A dashboard of a live reload: `etag` answered 304 or brought `body`.
    // Answers whether what is shown has to be rebuilt (new data, or the
    // offline mark comes or goes).
    struct LiveCopy {
        QJsonObject &data;
        client::DashboardSource &source;
        qint64 &received_at;
        QByteArray &etag;
    };
    bool _take_live(int status, const QByteArray &body, const QByteArray &etag, LiveCopy copy);
    // Rebuilds the screen keeping its scroll position and typed values.
    void _rebuild_in_place();
    // Whether the dashboard _dashboard_token() names holds current data.
    virtual bool _dashboard_live() const;
    // A poll of the change watch failed: the dashboard shown keeps its data
    // and gains the offline mark until an answer clears it.
    void _watch_unreachable();
    bool _window_hidden() const;
    // Whether the screen built last is the dashboard _dashboard_token() names.
    bool _showing_dashboard() const { return _on_dashboard; }
    client::ServiceLink &_service_link() { return *_link; }
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

    // The screens the state selects, on an emptied card once no update
    // notice is waiting: the child's screens here, App adds its own.
    virtual void _show_screens();
    // The child's screens as the state selects them (after notices).
    void _refresh_child_screens();
    void _show_connect();
    void _show_dashboard();
    // The line under the status while the data shown is kept, not current.
    QWidget *_offline_line(qint64 received_at);
    // `button` enabled only while the data shown is current.
    static QWidget *_needs_service(QWidget *button, client::DashboardSource source);
    // A service action's button kind: `kind` while the data is current.
    static ButtonKind _kind_while(ButtonKind kind, client::DashboardSource source);
    KitButton *_back_button();
    // "Выбор входа": clears and saves the pairing, then _after_back.
    void _drop_pairing();
    // What "Выбор входа" leads to once the pairing is dropped.
    virtual void _after_back();

    // Shows the question in place of the screen, keeping what its fields
    // hold; the answer rebuilds the screen with them.
    void _ask_first(Confirmation confirmation);
    enum class Answer { Confirm, Cancel };
    void _answer(Answer answer);
    void _show_confirmation();

    static QString _period_title(const QString &cadence);
    QWidget *_child_task_card(const client::ChildTask &task);
    QWidget *_reward_card(const client::ChildReward &reward, qint64 chores_balance,
                          qint64 school_balance);
    static RoundedPanel *_tinted_card(const QColor &bg);
    static KitLabel *_section(const QString &title, FontRole role);
    static KitLabel *_card_title(const QString &title);
    static KitLabel *_card_sub(const QString &author);

    // How a child-dashboard load sets the status line.
    enum class DashboardStatus { KeepAction, Prompt };
    void _pair();
    void _load_dashboard(DashboardStatus status = DashboardStatus::Prompt);
    void _submit_remote(qint64 id);
    void _redeem_remote(qint64 id);
    // Undo before a parent acts: a submitted task, an order still requested.
    void _withdraw_remote(qint64 id);
    void _cancel_order_remote(qint64 redemption_id);
    // A reward as the savings goal; 0 clears it.
    void _set_goal_remote(qint64 reward_id);
    QWidget *_goal_card(const client::ChildGoal &goal, qint64 chores_balance, qint64 school_balance);
    // "Мои звёзды": the first page (from_start) or the next older one.
    void _load_history(bool from_start);
    void _show_history();
    // A list showing `pages` in the card's scroll area that asks for their
    // next page as the reader scrolls; `pages` is a member that outlives
    // the screen. `empty_text`, `child_name`: see HistoryList.
    HistoryList *_history_list_of(client::HistoryPages &pages, const QString &empty_text,
                                  const QString &child_name);
    // The next older page of `pages`. A failure stays in the list (entries
    // kept, "Повторить" offered) instead of taking the screen; the offline
    // mark comes when the service was out of reach.
    void _load_next_history_page(client::HistoryPages &pages);

    // Island calls; all skipped while there is no island.
    void _island_focus(const QString &focus);
    void _island_react(const QString &kind);
    void _island_celebrate(const QString &domain);

    // Adds a widget at the end of the card's content.
    void _add(QWidget *widget);
    void _apply_route(const client::Route &route);
    // Called once a screen is built, with what tells it apart (screen, tab,
    // status line): a view other than the one built last starts scrolled to
    // the top, so a new message or tab is in sight; the same view again (a
    // reload, a language switch) keeps the reader's place. The update
    // notices and about pages pass an empty view: they place their own scroll.
    void _scroll_for_view(const QString &view);

private:
    void _on_reply(int status, const QByteArray &body, const Done &done, const Failed &failed);

    client::ServiceLink *_link;
    client::ChangeWatch *_watch;
    std::unique_ptr<ClientNotices> _notices;
    QByteArray _dashboard_etag;
    // The history list of the screen built last (null once it is gone).
    QPointer<HistoryList> _history_list;
    const client::HistoryPages *_history_list_pages = nullptr; // what it shows
    bool _on_dashboard = false;
    int _screens_built = 0;
    // What tells the fields of the current screen apart, in tree order.
    QStringList _field_kinds() const;

    std::optional<Confirmation> _confirmation;
    QString _refusal; // the status line is red while it shows this text
    QVariantList _asking_form; // the fields' values when the question came
    // The link before the screens that hold on to it.
    std::unique_ptr<InfoLink> _info_link;
    std::unique_ptr<InfoScreens> _info;
    QString _last_view;
    int _first_frames_left = 0;
    QMetaObject::Connection _frame_connection;
};
