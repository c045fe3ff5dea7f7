// Which dashboard feeds which side's notices, and the switch on each side's
// screen.
#include "family/app.h"
#include "family/client_notices.h"
#include "kit/ui_kit.h"

void ChildClient::_take_notices()
{
    // A kept copy (no service in reach, or the file read at start) is no
    // news; it leaves the baseline as it was.
    if (dashboard_source == client::DashboardSource::Live)
        _notices->take(client::NoticeSide::Child, child_token, dashboard);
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

void App::_take_notices()
{
    // Only the role on screen is followed; the other one starts afresh
    // when it is chosen again.
    if (role == QLatin1String("parent")) {
        notices().forget(client::NoticeSide::Child);
        if (parent_source == client::DashboardSource::Live)
            notices().take(client::NoticeSide::Parent, parent_token, parent_data);
        return;
    }
    notices().forget(client::NoticeSide::Parent);
    if (role == QLatin1String("child"))
        ChildClient::_take_notices();
    else
        notices().forget(client::NoticeSide::Child);
}
