// "Мои звёзды": what earned and spent the child's stars, newest first, a page
// at a time from /api/history, with the balance after each entry.
#include "family/child_client.h"
#include "family/child_client_model.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"
#include "platform/json_util.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QJsonArray>

namespace {
void add_to(QWidget *container, QWidget *child, int stretch = 0)
{
    if (auto *box = qobject_cast<QBoxLayout *>(container->layout()))
        box->addWidget(child, stretch);
}

QString signed_amount(qint64 amount)
{
    if (amount > 0)
        return AppI18n::format(QStringLiteral("+%d"), {amount});
    if (amount < 0)
        return AppI18n::format(QStringLiteral("\u2212%d"), {-amount});
    return QStringLiteral("0");
}
} // namespace

void ChildClient::_load_history(bool from_start)
{
    QString path = QStringLiteral("/api/history?limit=%1").arg(history_page);
    if (!from_start && !history.isEmpty())
        path += QStringLiteral("&before=%1").arg(history.last().id);
    _request(path, client::Method::Get, {}, [this, from_start](const QJsonObject &reply) {
        if (from_start)
            history.clear();
        for (const QJsonValue &entry : platform::json::array(reply, QStringLiteral("entries")))
            history.append(client::read_history_entry(entry.toObject()));
        history_more = reply.value(QStringLiteral("more")).toBool();
        history_open = true;
        if (from_start)
            status_text = QStringLiteral("Откуда пришли и куда ушли твои звёзды");
        _refresh();
    });
}

void ChildClient::_show_history()
{
    _set_top_chips({});
    _add(UIKit::header(QStringLiteral("Мои звёзды"), FontRole::title));
    _add(_status_line(FontRole::compact));
    if (history.isEmpty())
        _add(UIKit::body(QStringLiteral("Здесь пока пусто — выполни дело, и звёзды появятся."), FontRole::compact));
    for (const client::HistoryEntry &entry : history)
        _add(_history_row(entry));
    if (history_more)
        _add(UIKit::button(QStringLiteral("Показать ещё"), ButtonKind::cool, [this] { _load_history(false); }, 64));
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

QWidget *ChildClient::_history_row(const client::HistoryEntry &entry)
{
    const bool school = entry.domain == QLatin1String("school");
    RoundedPanel *card = _tinted_card(school ? QColor(0xe4, 0xee, 0xfa) : QColor(0xfd, 0xf4, 0xdc));
    auto *top = UIKit::row(10);
    add_to(top, UIKit::label(entry.title, FontRole::item, UIKit::INK, true, true), 1);
    add_to(top, UIKit::chip(signed_amount(entry.amount), UIKit::WHITE, UIKit::INK, FontRole::small,
                            UIKit::star_icon(24, school ? QColor(0x6f, 0xa8, 0xdc) : UIKit::GOLD)));
    card->content()->addWidget(top);
    QString line = AppI18n::t(client::history_kind_text(entry.kind));
    if (!entry.parent_name.isEmpty())
        line += QStringLiteral(" · ") + entry.parent_name;
    line += QStringLiteral(" · ") + QDateTime::fromSecsSinceEpoch(entry.at).toString(QStringLiteral("dd.MM HH:mm"));
    card->content()->addWidget(UIKit::label(line, FontRole::fine, UIKit::INK_SOFT, false, true));
    if (!entry.reason.isEmpty())
        card->content()->addWidget(UIKit::label(entry.reason, FontRole::fine, UIKit::INK_SOFT, false, true));
    card->content()->addWidget(
        UIKit::label(AppI18n::format(school ? QStringLiteral("осталось за учёбу: %d") : QStringLiteral("осталось за дела: %d"),
                                     {entry.balance_after}),
                     FontRole::fine, UIKit::INK));
    return card;
}
