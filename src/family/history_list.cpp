#include "family/history_list.h"

#include "family/star_widgets.h"
#include "family/title_row.h"
#include "host/screen_host.h"
#include "kit/language_service.h"
#include "kit/ui_kit.h"

#include <QBoxLayout>
#include <QDateTime>
#include <QScrollArea>
#include <QScrollBar>

namespace {
// The gap between the cards, as between the card's own rows.
constexpr int GAP = 14;

QString signed_amount(qint64 amount)
{
    if (amount > 0)
        return AppI18n::format(QStringLiteral("+%d"), {amount});
    if (amount < 0)
        return AppI18n::format(QStringLiteral("\u2212%d"), {-amount});
    return QStringLiteral("0");
}

QWidget *entry_card(const client::HistoryEntry &entry, const QString &child_name)
{
    const bool school = entry.domain == QLatin1String("school");
    RoundedPanel *card = stars::tinted_card(school ? QColor(0xe4, 0xee, 0xfa) : QColor(0xfd, 0xf4, 0xdc));
    // Titles and reasons are the family's own words: set after making, so
    // they never pass through the dictionary.
    KitLabel *title = UIKit::label(QString(), FontRole::item, UIKit::INK, true, true);
    title->setText(entry.title);
    card->content()->addWidget(
        new TitleRow(title,
                     UIKit::chip(signed_amount(entry.amount), UIKit::WHITE, UIKit::INK, FontRole::small,
                                 UIKit::star_icon(24, school ? QColor(0x6f, 0xa8, 0xdc) : UIKit::GOLD)),
                     10));
    QString line = AppI18n::t(client::history_kind_text(entry.kind));
    if (const QString actor = client::history_actor(entry, child_name); !actor.isEmpty())
        line += QStringLiteral(" · ") + actor;
    // A no-break space keeps the day and the hour on one line.
    line += QStringLiteral(" · ")
        + QDateTime::fromSecsSinceEpoch(entry.at).toString(QStringLiteral("dd.MM\u00a0HH:mm"));
    KitLabel *who = UIKit::label(QString(), FontRole::fine, UIKit::INK_SOFT, false, true);
    who->setText(line);
    card->content()->addWidget(who);
    if (!entry.reason.isEmpty()) {
        KitLabel *reason = UIKit::label(QString(), FontRole::fine, UIKit::INK_SOFT, false, true);
        reason->setText(entry.reason);
        card->content()->addWidget(reason);
    }
    card->content()->addWidget(
        UIKit::label(AppI18n::format(school ? QStringLiteral("осталось за учёбу: %d") : QStringLiteral("осталось за дела: %d"),
                                     {entry.balance_after}),
                     FontRole::fine, UIKit::INK, false, true));
    return card;
}
} // namespace

HistoryList::HistoryList(QScrollArea *scroll, const QString &empty_text, const QString &child_name,
                         QWidget *parent)
    : QWidget(parent), _scroll(scroll), _empty_text(empty_text), _child_name(child_name)
{
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(GAP);
    auto *cards = UIKit::column(GAP);
    _cards = qobject_cast<QVBoxLayout *>(cards->layout());
    box->addWidget(cards);
    _end = box;
    if (_scroll) {
        _last_value = _scroll->verticalScrollBar()->value();
        connect(_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
            const bool forward = value > _last_value;
            _last_value = value;
            if (forward)
                _check_scroll();
        });
    }
}

void HistoryList::show_pages(const client::HistoryPages &pages)
{
    if (pages.entries.isEmpty() && !_empty_note)
        _cards->addWidget(_empty_note = UIKit::body(_empty_text, FontRole::compact));
    if (!pages.entries.isEmpty() && _empty_note) {
        ScreenHost::remove_later(_empty_note);
        _empty_note = nullptr;
    }
    for (qsizetype i = _shown; i < pages.entries.size(); ++i) {
        QWidget *card = entry_card(pages.entries[i], _child_name);
        _cards->addWidget(card);
        // Shown now rather than with the next event round, so the list is
        // never measured without its new cards.
        if (isVisible())
            card->show();
    }
    _shown = int(pages.entries.size());

    using Fetch = client::HistoryPages::Fetch;
    _fetch = pages.fetch;
    _may_ask = client::can_ask_next(pages);
    if (_fetch == Fetch::Failed && !_failure) {
        _failure = UIKit::label(pages.failure, FontRole::compact, UIKit::ERROR_INK, false, true);
        _end->insertWidget(1, _failure);
    } else if (_fetch != Fetch::Failed && _failure) {
        ScreenHost::remove_later(_failure);
        _failure = nullptr;
    }
    // One button for every step, its caption changed in place: the end of
    // the list keeps its height while a page comes, so the reader's place
    // holds. It goes once the list has no more.
    const bool needed = _may_ask || _fetch == Fetch::Loading;
    if (needed && !_button) {
        _button = UIKit::button(QString(), ButtonKind::cool, [this] { _ask(); }, 64);
        _end->addWidget(_button);
    } else if (!needed && _button) {
        ScreenHost::remove_later(_button);
        _button = nullptr;
    }
    if (!_button)
        return;
    const QString caption = _fetch == Fetch::Loading  ? QStringLiteral("Загружаю ещё…")
                            : _fetch == Fetch::Failed ? QStringLiteral("Повторить")
                                                      : QStringLiteral("Показать ещё");
    _button->setText(AppI18n::t(caption));
    _button->setEnabled(_may_ask);
}

void HistoryList::_check_scroll()
{
    if (!_may_ask || !_scroll)
        return;
    // A list the last rebuild took away (hidden, deleted at the end of the
    // frame) still hears its old scroll bar until then.
    for (const QWidget *node = this; node; node = node->parentWidget()) {
        if (ScreenHost::is_removed(node))
            return;
    }
    // A failed page waits for "Повторить": scrolling never retries, so a
    // service out of reach is not asked again on every move of the wheel.
    if (_fetch == client::HistoryPages::Fetch::Failed)
        return;
    const QScrollBar *bar = _scroll->verticalScrollBar();
    if (bar->value() >= bar->maximum() - NEAR_END)
        _ask();
}

void HistoryList::_ask()
{
    if (!_may_ask)
        return;
    _may_ask = false;
    emit more_wanted();
}
