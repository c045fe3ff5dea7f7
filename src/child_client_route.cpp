/*
 * Picks the screen for a given state by checks in order of precedence: the about flag wins over
 * any role, then the role decides together with its own sign-in or pairing flag, and a role that
 * is neither child nor parent ends at the role selection.
 */
#include "child_client_route.h"

namespace client {

Route child_route(bool paired)
{
    if (!paired)
        return {Screen::Connect, QStringLiteral("connect"), QStringLiteral("start")};
    return {Screen::ChildDashboard, QStringLiteral("child"), QStringLiteral("child")};
}

Route app_route(const AppState &state)
{
    if (state.show_about)
        return {Screen::About, QStringLiteral("about"), {}};
    if (state.role == QLatin1String("child"))
        return child_route(state.child_paired);
    if (state.role == QLatin1String("parent")) {
        if (state.parent_signed_in)
            return {Screen::ParentDashboard, QStringLiteral("parent"), QStringLiteral("parent")};
        return {Screen::Login, QStringLiteral("login"), QStringLiteral("start")};
    }
    return {Screen::RoleSelect, QStringLiteral("start"), QStringLiteral("start")};
}

} // namespace client
