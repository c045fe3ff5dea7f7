#pragma once

// Registers the client classes an application scene may name at its root,
// the one place where the names in "scenes/app.json" meet C++ classes:
//
//   "app"           App          the family client with the parent's side
//   "child_client"  ChildClient  the child's client alone
//   "main"          DemoHost     the screen host with the offline demo board
//
// The names are the scene file's, which packs rely on; they stay as they are
// whatever the classes are called.
void register_scene_classes();
