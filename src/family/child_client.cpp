/*
 * Runs the child's client by keeping the pairing and dashboard as plain state and rebuilding the
 * whole card from it in _refresh(). At start the session is read first, then the kept dashboard,
 * and a fresh load follows the first screen. Replies to _request() end in the caller's `done` or
 * in _refuse(), which rebuilds with the error as status line. While a dashboard is followed, the
 * watch leads to _reload_live(), _take_live() and _rebuild_in_place(), which keeps the reader's
 * place. State must be changed before the rebuild, since the widgets are made from it.
 */
#include "family/child_client.h"

#include "family/child_client_session.h"
#include "family/client_notices.h"
#include "family/family_log.h"
#include "island/diorama.h"
#include "kit/ui_kit.h"
#include "platform/data_dir.h"
#include "platform/frame_clock.h"
#include "updates/update_guard.h"

#include <QAbstractSpinBox>
#include <QBoxLayout>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include "platform/clock.h"
#include "platform/json_util.h"

namespace {
const QString START_STATUS = QStringLiteral("Родитель выдаст ключ подключения.");
const QString CANNOT_START = QStringLiteral("Не удалось подключиться к серверу");
const QString NO_REPLY = QStringLiteral("Сервер не ответил");
// Start-up goes on once this many frames have been processed, so the first
// screen has been drawn before the health report is made.
constexpr int FIRST_FRAMES = 2;

// The line a field's text cursor lives in: the field itself, or a spin
// box's own line edit.
QLineEdit *line_of(QWidget *field)
{
    if (auto *line = qobject_cast<QLineEdit *>(field))
        return line;
    return qobject_cast<QAbstractSpinBox *>(field) ? field->findChild<QLineEdit *>() : nullptr;
}

int cursor_of(QWidget *field)
{
    if (QLineEdit *line = line_of(field))
        return line->cursorPosition();
    if (auto *area = qobject_cast<QPlainTextEdit *>(field))
        return area->textCursor().position();
    // -1 stands for a field without a text cursor; place_cursor() leaves such a field alone.
    return -1;
}

void place_cursor(QWidget *field, int position)
{
    if (position < 0)
        return;
    if (QLineEdit *line = line_of(field)) {
        line->setCursorPosition(position);
    } else if (auto *area = qobject_cast<QPlainTextEdit *>(field)) {
        QTextCursor cursor = area->textCursor();
        // characterCount() includes the closing paragraph separator, so the last valid position is
        // one less: "abc" counts 4 and allows 0 to 3. A shorter text after the rebuild therefore
        // puts the cursor at its end.
        cursor.setPosition(std::min(position, int(area->document()->characterCount()) - 1));
        area->setTextCursor(cursor);
    }
}
} // namespace

ChildClient::ChildClient(World world, QWidget *parent)
    : ScreenHost(world, parent),
      server_url(default_service_url()),
      status_text(START_STATUS),
      _link(new client::ServiceLink(this)),
      _watch(new client::ChangeWatch(this)),
      _notices(std::make_unique<ClientNotices>(this))
{
    connect(_watch, &client::ChangeWatch::changed, this, [this] { _reload_live(); });
    connect(_watch, &client::ChangeWatch::unreachable, this, [this] { _watch_unreachable(); });
}

ChildClient::~ChildClient()
{
    // Cut before the members are destroyed, so no frame can run the start-up callback on a
    // half-destroyed client.
    disconnect(_frame_connection);
}

QString ChildClient::default_service_url()
{
    return QStringLiteral(ZELMORA_DEFAULT_SERVICE_URL);
}

void ChildClient::_before_world()
{
    // The session has to be read before the token is tested: the kept dashboard is loaded only for
    // a paired device.
    _notices->load();
    _load_session();
    if (!child_token.isEmpty())
        _load_kept_dashboard();
}

void ChildClient::_first_screen()
{
    // The first build shows the kept dashboard, if there is one, so the card is not empty while
    // the fresh load is under way.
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
    // The screens say nothing of a failed write: the pairing then lasts for
    // this run.
    if (!client::write_session(platform::DataDir::path(QLatin1String(SESSION_PATH)), {child_token, server_url}))
        qCWarning(lc_family) << "the session file could not be written; the pairing lasts for this run";
}

void ChildClient::_load_kept_dashboard()
{
    const auto kept = client::read_kept_dashboard(platform::DataDir::path(QLatin1String(DASHBOARD_PATH)));
    if (!kept)
        return;
    dashboard = kept->dashboard;
    // The time is that of the original receipt, not of this start, so the age of the kept data
    // stays true.
    dashboard_received_at = kept->received_at;
    dashboard_source = client::DashboardSource::Kept;
}

void ChildClient::_keep_dashboard()
{
    // The screens say nothing of a failed write: the next start then waits
    // for the service as before.
    if (!client::write_kept_dashboard(platform::DataDir::path(QLatin1String(DASHBOARD_PATH)),
                                      {dashboard, dashboard_received_at}))
        qCWarning(lc_family) << "the dashboard could not be kept; a start without the service shows none";
}

void ChildClient::_forget_dashboard()
{
    dashboard = {};
    dashboard_received_at = 0;
    dashboard_source = client::DashboardSource::None;
    // history_open puts the history in place of the dashboard in _refresh_child_screens(), so it
    // is reset together with the data it belongs to.
    history_open = false;
    history = {};
    QFile::remove(platform::DataDir::path(QLatin1String(DASHBOARD_PATH)));
}

UpdateGuard *ChildClient::_update_guard() const
{
    return UpdateGuard::instance();
}

void ChildClient::_after_first_screen()
{
    // Drops a wait still running, so that a second call starts the count afresh instead of
    // counting each frame twice.
    disconnect(_frame_connection);
    _first_frames_left = FIRST_FRAMES;
    _frame_connection = connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, this,
                                [this](double) {
                                    // With FIRST_FRAMES at 2, the first frame leaves 1 and
                                    // returns; the second leaves 0 and goes on.
                                    if (--_first_frames_left > 0)
                                        return;
                                    // Cut before the work below, so the report is made once and
                                    // not again on each later frame.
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
                                    // Without a notice the screen already built stands, and no
                                    // rebuild is spent on it.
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
    // Made here and not in the constructor, because a virtual call from there would stop at this
    // class's own _make_info_link().
    if (!_info) {
        _info_link = _make_info_link();
        _info = std::make_unique<InfoScreens>(*_info_link);
    }
    return _info.get();
}

std::unique_ptr<ChildClient::InfoLink> ChildClient::_make_info_link()
{
    return std::make_unique<InfoLink>(*this);
}

UpdateGuard *ChildClient::InfoLink::update_guard() const
{
    // Goes through the client's virtual method, so a subclass that supplies another guard supplies
    // it to the information screens too.
    return _client._update_guard();
}

std::optional<QJsonObject> ChildClient::InfoLink::waiting_notes() const
{
    // Handed out as a copy: drop_notes() can clear the client's value while the caller still works
    // with its own.
    return _client.notes_screen;
}

std::optional<QJsonObject> ChildClient::InfoLink::waiting_apk_offer() const
{
    return _client.apk_offer;
}

void ChildClient::InfoLink::drop_notes()
{
    _client.notes_screen.reset();
}

void ChildClient::InfoLink::drop_apk_offer()
{
    _client.apk_offer.reset();
}

void ChildClient::InfoLink::set_status_text(const QString &text)
{
    // Only stores the text; it is seen after the next refresh(). _refusal is left alone, so the
    // line is not red unless the text equals the last refusal.
    _client.status_text = text;
}

void ChildClient::InfoLink::add_to_card(QWidget *widget)
{
    _client._add(widget);
}

void ChildClient::InfoLink::layout_about()
{
    _client._layout_screen(ScreenKind::About);
}

void ChildClient::InfoLink::clear_top_chips()
{
    _client._set_top_chips({});
}

void ChildClient::InfoLink::fit_card()
{
    _client._fit_card();
}

void ChildClient::InfoLink::refresh()
{
    _client._refresh();
}

QScrollArea *ChildClient::InfoLink::card_scroll_area() const
{
    return _client.card_scroll;
}

void ChildClient::_request(const QString &path, client::Method method, const QJsonObject &payload,
                           Done done, Failed failed)
{
    // `done` can be moved into the callback, but `failed` is copied, because the path below for a
    // call that did not start still needs it.
    const bool started = _link->send(method, server_url, path, _bearer_token(), payload, this,
                                     [this, done = std::move(done), failed](int status, const QByteArray &body) {
                                         _on_reply(status, body, done, failed);
                                     });
    if (started)
        return;
    // The same order as in _on_reply(): the caller's handler first, then the offline mark, and the
    // rebuild last, so that the new screen shows what both changed.
    if (failed)
        failed(0);
    _on_unreachable();
    _refuse(CANNOT_START);
}

// The token is an argument and not taken from _bearer_token(), so it can be one the client has
// already let go.
void ChildClient::_post_and_forget(const QString &path, const QString &token)
{
    // A request that cannot even start is as good as a refused one here.
    (void)_link->send(client::Method::Post, server_url, path, token, {}, this, [](int, const QByteArray &) {});
}

void ChildClient::_on_reply(int status, const QByteArray &body, const Done &done, const Failed &failed)
{
    const auto reply = client::judge_reply(status, body);
    if (!reply) {
        // Runs before any state is changed here, so the handler still finds the token and
        // dashboard the call was made with.
        if (failed)
            failed(status);
        if (client::service_unreachable(status)) {
            _on_unreachable();
            // The watch's next answer then says whether the service is
            // back, and takes the mark away when it is.
            _watch->recheck();
        }
        // The token goes before _refuse() rebuilds, so the route is chosen for an unpaired device
        // and the error text appears on that screen.
        if (reply.error().unauthorized)
            _on_unauthorized();
        _refuse(reply.error().status_text);
        return;
    }
    if (done)
        done(reply.value());
}

void ChildClient::_reply_lacks_field(const QJsonObject &reply)
{
    const QJsonValue detail = reply.value(QStringLiteral("detail"));
    // An empty "detail", or one that is not a string, counts as none and gives way to the general
    // text.
    _refuse(detail.isString() && !detail.toString().isEmpty() ? detail.toString() : NO_REPLY);
}

void ChildClient::_refuse(const QString &text)
{
    // Kinds and values are read before _refresh(), which clears the content they are read from.
    const QStringList kinds = _field_kinds();
    const QVariantList typed = _form_values();
    status_text = text;
    _refusal = text;
    _refresh();
    // Values go back by position, so they are restored only when the same fields stand in the same
    // order. If the refusal led to another screen, the typed values are dropped.
    if (!kinds.isEmpty() && _field_kinds() == kinds) {
        _restore_form_values(typed);
        QList<QWidget *> fields;
        _collect_fields(content, fields);
        for (QWidget *field : fields) {
            // Runs after the restore, which put back the hidden text too: a line whose echo mode
            // is not Normal is emptied again.
            if (auto *line = qobject_cast<QLineEdit *>(field); line && line->echoMode() != QLineEdit::Normal)
                line->clear();
        }
    }
    // The status line stands first on every screen's content.
    if (card_scroll)
        card_scroll->verticalScrollBar()->setValue(0);
}

QStringList ChildClient::_field_kinds() const
{
    QList<QWidget *> fields;
    _collect_fields(content, fields);
    QStringList kinds;
    for (const QWidget *field : fields) {
        QString kind = QString::fromLatin1(field->metaObject()->className());
        // The placeholder tells apart line edits of one class: two screens with a single KitField
        // each would otherwise look alike, and a value could land in the wrong form.
        if (const auto *line = qobject_cast<const QLineEdit *>(field))
            kind += QLatin1Char(' ') + line->placeholderText();
        kinds.append(kind);
    }
    return kinds;
}

KitLabel *ChildClient::_status_line(FontRole role)
{
    KitLabel *line = UIKit::body(status_text, role);
    // Compared by text, so the red goes away by itself once status_text is set to something else;
    // nobody has to clear _refusal.
    if (!_refusal.isEmpty() && status_text == _refusal)
        line->set_color(UIKit::ERROR_INK);
    return line;
}

QString ChildClient::_bearer_token() const
{
    return child_token;
}

void ChildClient::_on_unauthorized()
{
    // Cleared before saving, so the session file is written with an empty token. The server
    // address stays, ready for the next pairing.
    child_token.clear();
    _save_session();
    _forget_dashboard();
}

void ChildClient::_on_unreachable()
{
    // Only Live is lowered to Kept. None stays None, since with nothing received there is no data
    // to mark.
    if (dashboard_source == client::DashboardSource::Live)
        dashboard_source = client::DashboardSource::Kept;
}

void ChildClient::_refresh()
{
    // Before the card exists there is nothing to build on; the state is kept, and the next call
    // with a card shows it.
    if (!bottom_card)
        return;
    ++_screens_built;
    _clear_content();
    // Stays false on the early returns below, so _follow_changes() stops the watch while a notice
    // or a question covers the dashboard.
    _on_dashboard = false;
    if (_show_update_screens()) {
        // The empty view also replaces _last_view, so the screen that follows the notice counts as
        // new and starts at the top.
        _scroll_for_view({});
        _follow_changes();
        return;
    }
    if (_confirmation) {
        _show_confirmation();
        _follow_changes();
        return;
    }
    _show_screens();
    // An open history counts as well: _dashboard_token() goes by the route, which knows nothing of
    // history_open, so changes are still followed there.
    _on_dashboard = _dashboard_token().has_value();
    _follow_changes();
}

std::optional<QString> ChildClient::_dashboard_token() const
{
    if (client::child_route(!child_token.isEmpty()).screen != client::Screen::ChildDashboard)
        return std::nullopt;
    return child_token;
}

void ChildClient::_follow_changes()
{
    // Called after each build and whenever the window is shown, hidden or changes state. The watch
    // runs only while live updates are on, a dashboard with a token was built and the window can
    // be seen; if one of these fails, it stops.
    const std::optional<QString> token = _on_dashboard ? _dashboard_token() : std::nullopt;
    if (live_updates && token && !token->isEmpty() && !_window_hidden())
        _watch->start(server_url, *token);
    else
        _watch->stop();
}

bool ChildClient::_window_hidden() const
{
    const QWidget *top = window();
    // A window never shown on purpose (as in widget tests) counts as shown.
    return top->isMinimized() || (top->testAttribute(Qt::WA_WState_ExplicitShowHide) && top->isHidden());
}

void ChildClient::showEvent(QShowEvent *event)
{
    ScreenHost::showEvent(event);
    _follow_changes();
}

void ChildClient::hideEvent(QHideEvent *event)
{
    ScreenHost::hideEvent(event);
    _follow_changes();
}

void ChildClient::changeEvent(QEvent *event)
{
    ScreenHost::changeEvent(event);
    // Minimising is a change of window state, which _window_hidden() reads, so the watch has to be
    // decided anew here as well.
    if (event->type() == QEvent::WindowStateChange)
        _follow_changes();
}

void ChildClient::_reload_live()
{
    // The token is captured with the call and compared when the reply comes, so data for an
    // earlier pairing cannot overwrite that of a newer one.
    const QString token = child_token;
    _link->get_unless_match(server_url, QStringLiteral("/api/child/dashboard"), token, _dashboard_etag, this,
                            [this, token](int status, const QByteArray &body, const QByteArray &etag) {
                                // A reply for a pairing or screen left meanwhile changes nothing.
                                if (!_on_dashboard || _dashboard_token() != token)
                                    return;
                                // The braces pass references to the members, so _take_live()
                                // updates them directly. False means that what is on screen is
                                // still right, even if the time or etag moved.
                                if (!_take_live(status, body, etag,
                                                {dashboard, dashboard_source, dashboard_received_at, _dashboard_etag}))
                                    return;
                                // _take_live() also answers true when the data has just turned
                                // from Live to Kept. Nothing new was received then, so the file is
                                // left as it is.
                                if (dashboard_source == client::DashboardSource::Live)
                                    _keep_dashboard();
                                _child_dashboard_arrived();
                                _rebuild_in_place();
                            });
}

bool ChildClient::_take_live(int status, const QByteArray &body, const QByteArray &etag, LiveCopy copy)
{
    // Read first, because copy.source refers to the member that the branches below overwrite.
    const bool was_live = copy.source == client::DashboardSource::Live;
    if (status == 304) {
        copy.received_at = platform::Clock::unix_seconds();
        copy.source = client::DashboardSource::Live;
        // The data is unchanged, so only the offline mark can differ: a Kept copy turns Live and
        // needs a rebuild, a Live one does not.
        return !was_live;
    }
    if (status >= 200 && status <= 299) {
        const auto reply = platform::json::parse_object(body);
        // A body that is not an object changes nothing. The old etag stays too, so the next reload
        // does not claim to hold this reply.
        if (!reply)
            return false;
        copy.etag = etag;
        copy.received_at = platform::Clock::unix_seconds();
        copy.source = client::DashboardSource::Live;
        // Equal data still needs a rebuild if it was marked as kept, since the mark has to go. If
        // it was Live, the time and etag are already updated and the screen can stay.
        if (*reply == copy.data && was_live)
            return false;
        copy.data = *reply;
        return true;
    }
    // A refusal is left to the next load the user starts; a service out of
    // reach marks what is shown as kept.
    if (client::service_unreachable(status) && was_live) {
        copy.source = client::DashboardSource::Kept;
        return true;
    }
    return false;
}

bool ChildClient::_dashboard_live() const
{
    return dashboard_source == client::DashboardSource::Live;
}

void ChildClient::_watch_unreachable()
{
    // Failures after the first find the mark already shown: nothing is built.
    // The first answer after a failure counts as a change, and its reload
    // takes the mark away.
    if (!_on_dashboard || !_dashboard_live())
        return;
    _on_unreachable();
    _rebuild_in_place();
}

void ChildClient::_rebuild_in_place()
{
    // All that is to survive is read before _refresh() clears the content: values, scroll
    // position, and the typing place as an index, since the widget pointers are of no use
    // afterwards.
    const QStringList kinds = _field_kinds();
    const QVariantList typed = _form_values();
    const int scroll = card_scroll ? card_scroll->verticalScrollBar()->value() : 0;
    // The field being typed in, by its place among the fields, and where its
    // cursor stands: typing goes on there after the rebuild.
    QList<QWidget *> fields;
    _collect_fields(content, fields);
    // The window's own record of its focus, which holds even while another window is active.
    const QWidget *focus = window()->focusWidget();
    qsizetype typing = -1;
    for (qsizetype i = 0; focus && i < fields.size() && typing < 0; ++i) {
        // The focus may sit on a widget inside the field, so an ancestor of the focused widget
        // counts as the field being typed in.
        if (fields[i] == focus || fields[i]->isAncestorOf(focus))
            typing = i;
    }
    const int cursor = typing >= 0 ? cursor_of(fields[typing]) : -1;
    _refresh();
    if (!kinds.isEmpty() && _field_kinds() == kinds) {
        // The values go in before the cursor is placed; a position in the middle of the text has
        // no meaning while the field is empty.
        _restore_form_values(typed);
        fields.clear();
        _collect_fields(content, fields);
        if (typing >= 0 && typing < fields.size()) {
            fields[typing]->setFocus(Qt::OtherFocusReason);
            place_cursor(fields[typing], cursor);
        }
    }
    if (!card_scroll)
        return;
    // The new content is laid out first, so the old place is in range. Its
    // widgets would only show with the next event round (as a layout shows
    // what is added to a visible widget); laid out before that, the content
    // would measure without them and pull the place back towards the top.
    if (content && content->layout()) {
        for (QObject *child : content->children()) {
            auto *widget = qobject_cast<QWidget *>(child);
            // A widget with the explicit show/hide attribute was shown or hidden on purpose and is
            // left so; otherwise this loop would reveal parts that are meant to stay hidden.
            if (widget && !is_removed(widget) && !widget->testAttribute(Qt::WA_WState_ExplicitShowHide))
                widget->show();
        }
        content->layout()->activate();
    }
    card_scroll->verticalScrollBar()->setValue(scroll);
    // Set a second time after the pending events, because a scroll bar clamps to its range: a
    // place of 400 in a range still ending at 250 becomes 250, and this call brings it to 400 once
    // the range has grown. The timer lapses with card_scroll, and the QPointer covers a bar that
    // is gone.
    QTimer::singleShot(0, card_scroll, [bar = QPointer<QScrollBar>(card_scroll->verticalScrollBar()), scroll] {
        if (bar)
            bar->setValue(scroll);
    });
}

void ChildClient::_show_screens()
{
    _refresh_child_screens();
}

void ChildClient::_refresh_child_screens()
{
    const client::Route route = client::child_route(!child_token.isEmpty());
    _apply_route(route);
    // The connect screen wins over an open history: without a pairing there is no history to show.
    const bool in_history = route.screen != client::Screen::Connect && history_open;
    if (route.screen == client::Screen::Connect)
        _show_connect();
    else if (in_history)
        _show_history();
    else
        _show_dashboard();
    // The key joins the screen's number, the history mark and the status text. For a screen
    // numbered 1 it is "1", a line break and the status, with a "history" line between them when
    // the history is open, so opening it or a new message starts at the top.
    _scroll_for_view(QString::number(static_cast<int>(route.screen)) + (in_history ? QStringLiteral("\nhistory") : QString())
                     + QLatin1Char('\n') + status_text);
}

void ChildClient::_scroll_for_view(const QString &view)
{
    const bool same = view == _last_view;
    // Stored before the early return, so a view counts as the last one even when no scrolling was
    // done for it.
    _last_view = view;
    if (same || view.isEmpty() || !card_scroll)
        return;
    card_scroll->verticalScrollBar()->setValue(0);
}

void ChildClient::_apply_route(const client::Route &route)
{
    _layout_screen(route.kind);
    // A route without a focus leaves the island looking where it did.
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
    // Needs the content to exist with a box layout. The layout gives the widget to the content
    // widget, which owns it from then on.
    if (auto *box = qobject_cast<QBoxLayout *>(content->layout()))
        box->addWidget(widget);
}
