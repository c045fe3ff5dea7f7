#pragma once

// A screen host (without the 3D island) that holds the client state the
// update notices and about pages work on and lends them its card, as the
// clients do. Subclasses decide what a rebuild shows.

#include "family/info_screens.h"
#include "host/screen_host.h"
#include "updates/update_guard.h"

#include <QBoxLayout>
#include <QJsonObject>
#include <QString>

#include <optional>

namespace test_support {

class InfoHost : public ScreenHost {
public:
    // Without about pages (the child-only client) the screens see no about
    // page and their changes to it are dropped.
    explicit InfoHost(bool with_about) : ScreenHost(World::NoIsland), _link(*this, with_about), info(_link) {}

    std::optional<QJsonObject> notes_screen;
    std::optional<QJsonObject> apk_offer;
    QString status_text;
    bool show_about = false;
    QString about_page;
    UpdateGuard *guard = nullptr;

private:
    // The screens' view of the members above and of the host's card.
    class Link : public InfoScreens::Client {
    public:
        Link(InfoHost &host, bool with_about) : _host(host), _with_about(with_about) {}
        UpdateGuard *update_guard() const override { return _host.guard; }
        std::optional<QJsonObject> waiting_notes() const override { return _host.notes_screen; }
        std::optional<QJsonObject> waiting_apk_offer() const override { return _host.apk_offer; }
        void drop_notes() override { _host.notes_screen.reset(); }
        void drop_apk_offer() override { _host.apk_offer.reset(); }
        void set_status_text(const QString &text) override { _host.status_text = text; }
        QString about_page() const override { return _with_about ? _host.about_page : QString(); }
        void set_about_page(const QString &page) override
        {
            if (_with_about)
                _host.about_page = page;
        }
        void set_about_shown(bool shown) override
        {
            if (_with_about)
                _host.show_about = shown;
        }
        void add_to_card(QWidget *w) override
        {
            if (auto *box = qobject_cast<QBoxLayout *>(_host.content->layout()))
                box->addWidget(w);
        }
        void layout_about() override { _host._layout_screen(ScreenKind::About); }
        void clear_top_chips() override { _host._set_top_chips({}); }
        void fit_card() override { _host._fit_card(); }
        void refresh() override { _host._refresh(); }
        QScrollArea *card_scroll_area() const override { return _host.card_scroll; }

    private:
        InfoHost &_host;
        const bool _with_about;
    };
    Link _link;

public:
    InfoScreens info;

protected:
    void _first_screen() override { _refresh(); }

    // The start of a rebuild as the clients make it: the card emptied, then
    // a waiting update notice. Answers whether that already ends it.
    bool _rebuild_ends_with_notice()
    {
        if (!bottom_card)
            return true;
        _clear_content();
        return info._show_update_screens();
    }

    void _show_about()
    {
        _layout_screen(ScreenKind::About);
        info._show_about_pages();
    }
};

} // namespace test_support
