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
    // Without about pages (the child-only client) the screens get no
    // show_about and about_page.
    explicit InfoHost(bool with_about)
        : ScreenHost(World::NoIsland),
          info({&notes_screen, &apk_offer, &status_text, with_about ? &show_about : nullptr,
                with_about ? &about_page : nullptr, [this] { return guard; },
                [this](QWidget *w) {
                    if (auto *box = qobject_cast<QBoxLayout *>(content->layout()))
                        box->addWidget(w);
                },
                [this] { _layout_screen(ScreenKind::About); }, [this] { _set_top_chips({}); },
                [this] { _fit_card(); }, [this] { _refresh(); }, [this] { return card_scroll; }})
    {
    }

    std::optional<QJsonObject> notes_screen;
    std::optional<QJsonObject> apk_offer;
    QString status_text;
    bool show_about = false;
    QString about_page;
    UpdateGuard *guard = nullptr;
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
