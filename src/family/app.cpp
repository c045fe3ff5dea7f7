/*
 * Joins the parent's side of the client to the child's: where an override depends on the role, it
 * handles the parent itself and leaves everything else to ChildClient. The role, the two tokens
 * and show_about are the state the screens follow. Both _show_screens and _dashboard_token put it
 * through client::app_route, so the screen drawn and the token that counts for it agree. Changes
 * of role set the state first and call _refresh afterwards.
 */
#include "family/app.h"
#include "family/client_notices.h"
#include "kit/ui_kit.h"
#include "platform/frame_clock.h"


namespace {
const QString ROLE_PROMPT = QStringLiteral("Кто сегодня открывает остров?");
const QString PARENT = QStringLiteral("parent");
const QString CHILD = QStringLiteral("child");
} // namespace

App::App(World world, QWidget *parent) : ChildClient(world, parent)
{
    // Passing this as the context object ends the connection with the App, so the clock never
    // calls into a destroyed one.
    connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this, [this](double) { _tick_keys(); });
}

App::~App() = default;

void App::_first_screen()
{
    // No request at start-up, not even with a stored child token: the child
    // dashboard loads once someone picks the child role.
    status_text = ROLE_PROMPT;
    _refresh();
    _after_first_screen();
}

QString App::_bearer_token() const
{
    // Any role but the parent's gives the child's token, including the empty role of the selection
    // screen.
    return role == PARENT ? parent_token : child_token;
}

void App::_on_unauthorized()
{
    // The role at the time the reply comes decides which token goes.
    if (role == PARENT) {
        // The stored copy goes too, or _choose would take the refused sign-in up again the next
        // time the parent role is picked with an empty token.
        _forget_stored_sign_in();
        parent_token.clear();
        parent_data = {};
        parent_source = client::DashboardSource::None;
        parent_received_at = 0;
        return;
    }
    ChildClient::_on_unauthorized();
}

void App::_on_unreachable()
{
    if (role != PARENT) {
        ChildClient::_on_unreachable();
        return;
    }
    // Only Live turns into Kept. None stays None, because there is no earlier data to go on
    // showing.
    if (parent_source == client::DashboardSource::Live)
        parent_source = client::DashboardSource::Kept;
}

std::optional<QString> App::_dashboard_token() const
{
    // Goes by the screen and not by the tokens alone: with the about pages open the result is
    // empty, even for a signed-in parent.
    const client::Route route = client::app_route(
        {show_about, role, !child_token.isEmpty(), !parent_token.isEmpty(), parent_pin_asked});
    if (route.screen == client::Screen::ParentDashboard)
        return parent_token;
    if (route.screen == client::Screen::ChildDashboard)
        return child_token;
    return std::nullopt;
}

void App::_reload_live()
{
    if (role != PARENT) {
        ChildClient::_reload_live();
        return;
    }
    // The copy marks whose request this is. If the parent signs out, changes role or opens the
    // about pages before the reply comes, _dashboard_token no longer equals it and the reply is
    // dropped.
    const QString token = parent_token;
    _service_link().get_unless_match(server_url, QStringLiteral("/api/parent/dashboard"), token, _parent_etag, this,
                             [this, token](int status, const QByteArray &body, const QByteArray &etag) {
                                 if (!_showing_dashboard() || _dashboard_token() != token)
                                     return;
                                 if (!_take_live(status, body, etag,
                                                 {parent_data, parent_source, parent_received_at, _parent_etag}))
                                     return;
                                 // Reached only when _take_live accepted the reply. Used keys go
                                 // before the rebuild, so that the new rows are drawn without
                                 // them.
                                 _forget_used_keys();
                                 _parent_dashboard_arrived();
                                 _rebuild_in_place();
                             });
}

bool App::_dashboard_live() const
{
    if (role != PARENT)
        return ChildClient::_dashboard_live();
    return parent_source == client::DashboardSource::Live;
}

void App::_after_back()
{
    _exit_to_role_select();
}

void App::_show_screens()
{
    const client::Route route = client::app_route(
        {show_about, role, !child_token.isEmpty(), !parent_token.isEmpty(), parent_pin_asked});
    // A text that stands for what is on show, so that a change of screen or status gives a
    // different one. The parent dashboard adds its tab and an open history: tab 2 with the history
    // open ends in "\n2\nhistory".
    const QString view = QString::number(static_cast<int>(route.screen)) + QLatin1Char('\n') + status_text;
    switch (route.screen) {
    case client::Screen::About:
        _apply_route(route);
        _show_about_pages();
        _scroll_for_view({});
        return;
    case client::Screen::Connect:
    case client::Screen::ChildDashboard:
        _refresh_child_screens();
        // Only a paired child gets the back button here; the connect screen is left as
        // _refresh_child_screens built it.
        if (!child_token.isEmpty()) {
            _add(_back_button());
            _fit_card();
        }
        return;
    case client::Screen::ParentDashboard:
        _apply_route(route);
        _show_parent();
        _scroll_for_view(view + QLatin1Char('\n') + QString::number(parent_tab)
                         + (_child_history_shown() ? QStringLiteral("\nhistory") : QString()));
        return;
    case client::Screen::ParentPin:
        _apply_route(route);
        _show_pin();
        _fit_card();
        _scroll_for_view(view);
        return;
    case client::Screen::Login:
        _apply_route(route);
        _show_login();
        _fit_card();
        _scroll_for_view(view);
        return;
    case client::Screen::RoleSelect:
        _apply_route(route);
        _show_role_select();
        _fit_card();
        _scroll_for_view(view);
        return;
    }
}

void App::_choose(const QString &chosen)
{
    // Set before anything else, since both _bearer_token and the route read the role.
    role = chosen;
    // What happened while the role was away is no news on its return.
    notices().forget(chosen == PARENT ? client::NoticeSide::Parent : client::NoticeSide::Child);
    status_text = chosen == PARENT ? QStringLiteral("Вход для родителя") : QStringLiteral("Твой остров ждёт тебя!");
    // This may fill parent_token, so it comes before the refresh and before the test below: a
    // parent whose sign-in was restored goes straight on to loading the dashboard.
    if (chosen == PARENT && parent_token.isEmpty())
        _take_stored_sign_in();
    // Drawn before the load, so the screen changes at once with whatever data is in memory instead
    // of waiting for the reply.
    _refresh();
    if (chosen == CHILD && !child_token.isEmpty())
        _load_dashboard();
    else if (chosen == PARENT && !parent_token.isEmpty())
        _load_parent();
}

void App::_exit_to_role_select()
{
    // Only the role is cleared. Tokens and dashboard data stay, so picking the same role again
    // needs no new sign-in.
    role.clear();
    status_text = ROLE_PROMPT;
    _refresh();
}

// The child's link plus the about pages' state.
class App::AboutLink : public ChildClient::InfoLink {
public:
    explicit AboutLink(App &app) : InfoLink(app), _app(app) {}
    QString about_page() const override { return _app.about_page; }
    void set_about_page(const QString &page) override { _app.about_page = page; }
    // app_route checks this flag first: setting it puts the about pages over whatever the role
    // would show, and clearing it brings that screen back.
    void set_about_shown(bool shown) override { _app.show_about = shown; }

private:
    App &_app;
};

std::unique_ptr<ChildClient::InfoLink> App::_make_info_link()
{
    return std::make_unique<AboutLink>(*this);
}

void App::_open_about()
{
    _info_screens()->_open_about();
}

void App::_show_about_pages()
{
    _info_screens()->_show_about_pages();
}
