/*
 * Maps the client's state to a screen, a card layout and a camera focus by plain ordered checks,
 * with app_route handing the child role to child_route.
 */
#include "family/child_client_route.h"

namespace client {

Route child_route(bool paired)
{
    if (!paired)
        return {Screen::Connect, ScreenKind::Connect, QStringLiteral("start")};
    return {Screen::ChildDashboard, ScreenKind::Child, QStringLiteral("child")};
}

Route app_route(const AppState &state)
{
    if (state.show_about)
        return {Screen::About, ScreenKind::About, {}};
    if (state.role == QLatin1String("child"))
        return child_route(state.child_paired);
    if (state.role == QLatin1String("parent")) {
        // Checked before the PIN flag, so a signed-in parent reaches the dashboard even if
        // parent_pin_asked is still set.
        if (state.parent_signed_in)
            return {Screen::ParentDashboard, ScreenKind::Parent, QStringLiteral("parent")};
        if (state.parent_pin_asked)
            return {Screen::ParentPin, ScreenKind::Login, QStringLiteral("start")};
        return {Screen::Login, ScreenKind::Login, QStringLiteral("start")};
    }
    return {Screen::RoleSelect, ScreenKind::Start, QStringLiteral("start")};
}

} // namespace client
