// The client's entry point: it only wires the parts together.
//
//   zelmora                   the update service, the boot splash, then the
//                             application scene named by "scenes/app.json"
//   zelmora --demo            the screen host with the offline demo board (DemoHost)
//   zelmora --island-only     the island full screen
//   zelmora --splash-preview  the splash with its "preview" marker
//   zelmora --gallery DIR     every UI-kit maker rendered to PNG files in DIR
//
// Qt's own options (-geometry WxH+X+Y, -platform) are taken by QApplication
// before the arguments are read here.

#include "common/program_help.h"
#include "common/program_info.h"
#include "host/demo_host.h"
#include "island/island_view.h"
#include "kit/gallery.h"
#include "kit/ui_kit.h"
#include "platform/frame_clock.h"
#include "startup/guard_ports.h"
#include "startup/scene_classes.h"
#include "startup/scene_loader.h"
#include "startup/splash.h"
#include "updates/update_guard.h"

#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <memory>

namespace {

void install_fonts()
{
    UIKit::install_fonts();
    QApplication::setFont(UIKit::font(FontRole::fallback));
}

// The splash and what follows it. With `preview` the splash only shows
// itself; otherwise the update service is created first and lives for the
// whole run.
int run_boot(bool preview)
{
    std::unique_ptr<UpdateGuard> guard;
    std::unique_ptr<BootUpdates> updates;
    if (!preview) {
        guard = std::make_unique<UpdateGuard>();
        guard->start();
        updates = GuardBootUpdates::from_registry();
    }
    install_fonts();
    register_scene_classes();
    // The splash must stay until 1.2 s after the process started, so the
    // island's one-off engine set-up is done now, before its window shows,
    // rather than in the hand-over after it, where it would hold back the
    // first screen.
    if (!preview)
        IslandView::warm_up();

    // The application scene brings the island, drawn through the GPU.
    SceneWindow window(SceneWindow::Composition::Gpu);
    window.setWindowTitle(QStringLiteral("Zelmora"));
    window.resize(540, 960);
    Boot splash(&window, updates.get());
    if (preview)
        splash.setProperty(Boot::PREVIEW, true);
    window.show();
    platform::FrameClock::instance().start();
    splash.start();
    const int code = QApplication::exec();
    platform::FrameClock::instance().stop();
    return code;
}

int usage()
{
    std::fputs("usage: zelmora [--demo | --island-only | --splash-preview | --gallery DIR]\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char **argv)
{
    if (const auto answered = program_info::answer(argc, argv, "zelmora", program_help::CLIENT))
        return *answered;
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmora"));

    const QStringList arguments = QCoreApplication::arguments().mid(1);
    const QString first = arguments.value(0);
    if (first.isEmpty())
        return run_boot(false);
    if (first == QLatin1String("--splash-preview"))
        return run_boot(true);
    if (first == QLatin1String("--demo"))
        return run_demo(arguments);
    if (first == QLatin1String("--island-only"))
        return run_island_only(arguments);
    if (first == QLatin1String("--gallery")) {
        if (arguments.size() < 2)
            return usage();
        install_fonts();
        const auto written = Gallery::render(arguments.at(1));
        if (!written.ok()) {
            std::fprintf(stderr, "zelmora: %s\n", qPrintable(written.error().detail));
            return 1;
        }
        return 0;
    }
    return usage();
}
