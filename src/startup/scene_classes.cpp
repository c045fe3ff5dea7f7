#include "startup/scene_classes.h"

#include "family/app.h"
#include "family/child_client.h"
#include "host/demo_host.h"
#include "startup/scene_loader.h"

void register_scene_classes()
{
    SceneRegistry::add_class<App>(QStringLiteral("app"));
    SceneRegistry::add_class<ChildClient>(QStringLiteral("child_client"));
    SceneRegistry::add_class<DemoHost>(QStringLiteral("main"));
}
