#pragma once

#include "host/screen_kind.h"

#include <QString>

namespace client {

// The screen that the client state selects once no update notice is shown.
enum class Screen { Connect, ChildDashboard, About, ParentDashboard, Login, RoleSelect, ParentPin };

struct Route {
    Screen screen;
    ScreenKind kind; // selects the card's layout
    QString focus; // island camera framing; empty leaves the camera alone
};

// The child-only client: connect screen until paired, then the dashboard.
Route child_route(bool paired);

// The full client, first match wins: about pages, the child's screens, the
// parent dashboard (signed in), the PIN of a stored sign-in, sign-in, role
// selection.
struct AppState {
    bool show_about = false;
    QString role; // "", "parent" or "child"
    bool child_paired = false;
    bool parent_signed_in = false;
    bool parent_pin_asked = false;
};
Route app_route(const AppState &state);

} // namespace client
