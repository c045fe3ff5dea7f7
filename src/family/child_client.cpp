#include "family/child_client.h"

#include "family/child_client_session.h"
#include "island/diorama.h"
#include "platform/data_dir.h"
#include "platform/frame_clock.h"
#include "updates/update_guard.h"

#include <QBoxLayout>
#include <QScrollArea>
#include <QScrollBar>

namespace {
const QString START_STATUS = QStringLiteral("Родитель выдаст ключ подключения.");
const QString CANNOT_START = QStringLiteral("Не удалось подключиться к серверу");
const QString NO_REPLY = QStringLiteral("Сервер не ответил");
// Start-up goes on once this many frames have been processed, so the first
// screen has been drawn before the health report is made.
constexpr int FIRST_FRAMES = 2;
} // namespace

ChildClient::ChildClient(World world, QWidget *parent)
    : ScreenHost(world, parent),
      server_url(default_service_url()),
      status_text(START_STATUS),
      _link(new client::ServiceLink(this))
{
}

ChildClient::~ChildClient()
{
    disconnect(_frame_connection);
}

QString ChildClient::default_service_url()
{
    return QStringLiteral(ZELMORA_DEFAULT_SERVICE_URL);
}

void ChildClient::_before_world()
{
    _load_session();
}

void ChildClient::_first_screen()
{
    _refresh();
    _after_first_screen();
    if (!child_token.isEmpty())
        _load_dashboard();
}

void ChildClient::_load_session()
{
    const client::ChildSession session = client::read_session(
        platform::DataDir::path(QLatin1String(SESSION_PATH)), {child_token, server_url},
        default_service_url());
    child_token = session.token;
    server_url = session.server;
}

void ChildClient::_save_session()
{
    // A failed write is not reported: the pairing then lasts for this run.
    (void)client::write_session(platform::DataDir::path(QLatin1String(SESSION_PATH)),
                                {child_token, server_url});
}

UpdateGuard *ChildClient::_update_guard() const
{
    return UpdateGuard::instance();
}

void ChildClient::_after_first_screen()
{
    disconnect(_frame_connection);
    _first_frames_left = FIRST_FRAMES;
    _frame_connection = connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this,
                                [this](double) {
                                    if (--_first_frames_left > 0)
                                        return;
                                    disconnect(_frame_connection);
                                    UpdateGuard *guard = _update_guard();
                                    if (!guard)
                                        return;
                                    // The notices are asked only after the
                                    // healthy report: a pack on trial has no
                                    // notes to show before it.
                                    guard->report_ready();
                                    if (const auto notes = guard->pending_notes())
                                        notes_screen = info::notes_entry_object(*notes);
                                    else
                                        notes_screen.reset();
                                    apk_offer = guard->apk_required();
                                    if (notes_screen || apk_offer)
                                        _refresh();
                                });
}

bool ChildClient::_show_update_screens()
{
    return _info_screens()->_show_update_screens();
}

InfoScreens *ChildClient::_info_screens()
{
    if (!_info)
        _info = std::make_unique<InfoScreens>(_info_client());
    return _info.get();
}

InfoScreens::Client ChildClient::_info_client()
{
    InfoScreens::Client link;
    link.notes_screen = &notes_screen;
    link.apk_offer = &apk_offer;
    link.status_text = &status_text;
    link.update_guard = [this] { return _update_guard(); };
    link.add = [this](QWidget *widget) { _add(widget); };
    link.layout_about = [this] { _layout_screen(ScreenKind::About); };
    link.clear_top_chips = [this] { _set_top_chips({}); };
    link.fit_card = [this] { _fit_card(); };
    link.refresh = [this] { _refresh(); };
    link.scroll = [this] { return card_scroll; };
    return link;
}

void ChildClient::_request(const QString &path, client::Method method, const QJsonObject &payload,
                           Done done)
{
    const bool started = _link->send(method, server_url, path, _bearer_token(), payload, this,
                                     [this, done = std::move(done)](int status, const QByteArray &body) {
                                         _on_reply(status, body, done);
                                     });
    if (!started) {
        status_text = CANNOT_START;
        _refresh();
    }
}

void ChildClient::_on_reply(int status, const QByteArray &body, const Done &done)
{
    const client::ReplyVerdict verdict = client::judge_reply(status, body);
    if (!verdict.success) {
        status_text = verdict.status_text;
        if (verdict.unauthorized)
            _on_unauthorized();
        _refresh();
        return;
    }
    if (done)
        done(verdict.object);
}

void ChildClient::_reply_lacks_field(const QJsonObject &reply)
{
    const QJsonValue detail = reply.value(QStringLiteral("detail"));
    status_text = detail.isString() && !detail.toString().isEmpty() ? detail.toString() : NO_REPLY;
    _refresh();
}

QString ChildClient::_bearer_token() const
{
    return child_token;
}

void ChildClient::_on_unauthorized()
{
    child_token.clear();
    _save_session();
}

void ChildClient::_refresh()
{
    if (!bottom_card)
        return;
    _clear_content();
    if (_show_update_screens()) {
        _scroll_for_view({});
        return;
    }
    _show_screens();
}

void ChildClient::_show_screens()
{
    _refresh_child_screens();
}

void ChildClient::_refresh_child_screens()
{
    const client::Route route = client::child_route(!child_token.isEmpty());
    _apply_route(route);
    if (route.screen == client::Screen::Connect)
        _show_connect();
    else
        _show_dashboard();
    _scroll_for_view(QString::number(static_cast<int>(route.screen)) + QLatin1Char('\n') + status_text);
}

void ChildClient::_scroll_for_view(const QString &view)
{
    const bool same = view == _last_view;
    _last_view = view;
    if (same || view.isEmpty() || !card_scroll)
        return;
    card_scroll->verticalScrollBar()->setValue(0);
}

void ChildClient::_apply_route(const client::Route &route)
{
    _layout_screen(route.kind);
    if (!route.focus.isEmpty())
        _island_focus(route.focus);
}

void ChildClient::_island_focus(const QString &focus)
{
    if (diorama)
        diorama->apply_focus(focus);
}

void ChildClient::_island_react(const QString &kind)
{
    if (diorama)
        diorama->react(kind);
}

void ChildClient::_island_celebrate(const QString &domain)
{
    if (diorama)
        diorama->celebrate(domain);
}

void ChildClient::_add(QWidget *widget)
{
    if (auto *box = qobject_cast<QBoxLayout *>(content->layout()))
        box->addWidget(widget);
}
