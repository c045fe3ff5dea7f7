// Which dashboard feeds which side's notices, and the switch on each side's
// screen.
#include "family/app.h"
#include "family/client_notices.h"
#include "kit/ui_kit.h"

void ChildClient::_child_dashboard_arrived()
{
    // A reload that only found the service out of reach brings no news and
    // leaves the baseline as it was.
    if (dashboard_source == client::DashboardSource::Live)
        _notices->take(client::NoticeSide::Child, child_token, dashboard);
}

void App::_parent_dashboard_arrived()
{
    if (parent_source == client::DashboardSource::Live)
        notices().take(client::NoticeSide::Parent, parent_token, parent_data);
}

QWidget *ChildClient::_notices_switch(client::NoticeSide side)
{
    const bool on = _notices->enabled(side);
    return UIKit::button(on ? QStringLiteral("Уведомления: включены") : QStringLiteral("Уведомления: выключены"),
                         on ? ButtonKind::lilac : ButtonKind::neutral,
                         [this, side, on] {
                             _notices->set_enabled(side, !on);
                             _rebuild_in_place();
                         },
                         60);
}
