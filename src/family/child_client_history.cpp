// "Мои звёзды": what earned and spent the child's stars, newest first, a page
// at a time from /api/history, with the balance after each entry; and the
// paging every history list shares.
#include "family/child_client.h"
#include "family/history_list.h"
#include "kit/ui_kit.h"

namespace {
const QString CANNOT_START = QStringLiteral("Не удалось подключиться к серверу");
} // namespace

void ChildClient::_load_history(bool from_start)
{
    if (!from_start) {
        _load_next_history_page(history);
        return;
    }
    const client::HistoryRequest first{0, 0};
    _request(client::history_path(first, history_page), client::Method::Get, {},
             [this, first](const QJsonObject &reply) {
                 history = client::fresh_history(first.child_id);
                 client::take_history_page(history, first, reply);
                 history_open = true;
                 status_text = QStringLiteral("Откуда пришли и куда ушли твои звёзды");
                 _refresh();
             });
}

void ChildClient::_show_history()
{
    _set_top_chips({});
    _add(_section(QStringLiteral("Мои звёзды"), FontRole::title));
    _add(_status_line(FontRole::compact));
    if (dashboard_source == client::DashboardSource::Kept)
        _add(_offline_line(dashboard_received_at));
    _add(_history_list_of(history, QStringLiteral("Здесь пока пусто — выполни дело, и звёзды появятся."), {}));
    _add(UIKit::spacer(6));
    _add(UIKit::button(QStringLiteral("К делам"), ButtonKind::primary,
                       [this] {
                           history_open = false;
                           status_text = QStringLiteral("Выбери дело и отправь его родителю");
                           _refresh();
                       },
                       64));
    _fit_card();
}

HistoryList *ChildClient::_history_list_of(client::HistoryPages &pages, const QString &empty_text,
                                          const QString &child_name)
{
    auto *list = new HistoryList(card_scroll, empty_text, child_name);
    list->show_pages(pages);
    connect(list, &HistoryList::more_wanted, this, [this, &pages] { _load_next_history_page(pages); });
    _history_list = list;
    _history_list_pages = &pages;
    return list;
}

void ChildClient::_load_next_history_page(client::HistoryPages &pages)
{
    const std::optional<client::HistoryRequest> request = client::ask_next(pages);
    if (!request)
        return;
    const auto shown_again = [this, &pages] {
        if (_history_list && _history_list_pages == &pages)
            _history_list->show_pages(pages);
    };
    shown_again();
    const auto failed = [this, &pages, request = *request](int status, const QString &message) {
        if (!client::fail_history_page(pages, request, message))
            return;
        if (status == 401) {
            _on_unauthorized();
            _refuse(message);
            return;
        }
        if (client::service_unreachable(status))
            _on_unreachable();
        // The screen is built again for the offline mark; as the same view it
        // keeps its scroll place. A screen left meanwhile shows the mark when
        // it is built next.
        if (_history_list && _history_list_pages == &pages)
            _refresh();
    };
    const bool started = _service_link().send(
        client::Method::Get, server_url, client::history_path(*request, history_page), _bearer_token(), {}, this,
        [&pages, request = *request, shown_again, failed](int status, const QByteArray &body) {
            const auto reply = client::judge_reply(status, body);
            if (!reply) {
                failed(status, reply.error().status_text);
                return;
            }
            if (client::take_history_page(pages, request, reply.value()))
                shown_again();
        });
    if (!started)
        failed(0, CANNOT_START);
}
