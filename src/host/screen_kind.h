#pragma once

// Which layout the screen host gives its card. A plain enum on its own, so
// the family client's widget-free core can name a screen's layout without
// linking the host, its widgets or the island.
enum class ScreenKind { Start, Login, Connect, Child, Parent, About };
