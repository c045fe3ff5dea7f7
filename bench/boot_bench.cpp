// Start-up with the update service disabled, as the entry point wires it:
// the service, the splash and the full client, the frame clock at display
// rate. Reports how old the process is when the role selection screen
// starts to show, as the splash begins to fade over it (the design's
// minimum is 1200 ms, the target at most 1300 ms), when the splash has
// faded out over it (target: at most 1600 ms) with the fade's frames, when
// the client was made current beneath the splash, and the longest frame
// while the splash waits (target: at most 50 ms) and while the client
// starts under it, with what the client's own start-up costs (island,
// card, first screen).
// One iteration only: the figure is measured from the process start.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include "family/app.h"
#include "island/island_view.h"
#include "kit/ui_kit.h"
#include "platform/frame_clock.h"
#include "startup/guard_ports.h"
#include "startup/process_clock.h"
#include "startup/scene_loader.h"
#include "startup/splash.h"
#include "updates/update_guard.h"

namespace {

void BM_StartToRoleSelection(benchmark::State &state)
{
    for (auto _ : state) {
        qunsetenv("ZELMORA_UPDATES_TEST_BASE"); // disabled service
        UpdateGuard guard;
        guard.start();
        GuardBootUpdates port(&guard);
        UIKit::install_fonts();
        IslandView::warm_up();
        // The full client, as registered by the entry point, with the cost
        // of making it and of its start-up (island, card, first screen).
        qint64 make_ms = -1, start_ms = -1;
        SceneRegistry::add(QStringLiteral("app"), {[&] {
                                                       QElapsedTimer t;
                                                       t.start();
                                                       auto app = std::make_unique<App>();
                                                       make_ms = t.elapsed();
                                                       return app;
                                                   },
                                                   [&](QWidget *root) {
                                                       QElapsedTimer t;
                                                       t.start();
                                                       static_cast<App *>(root)->start();
                                                       start_ms = t.elapsed();
                                                   }});

        // GPU composition from the first frame, as the entry point makes it.
        SceneWindow window(SceneWindow::Composition::Gpu);
        window.resize(540, 960);
        Boot splash(&window, &port);
        window.show();
        const qint64 at_window_shown = boot::msec_since_process_start();

        // Frames are counted by the frame clock's ticks, which a long frame
        // holds back: the gap before a tick is the frame that ran meanwhile.
        double longest_frame_ms = 0;
        double longest_fade_frame_ms = 0;
        double longest_handover_frame_ms = 0;
        int fade_frames = 0;
        QElapsedTimer between;
        between.start();
        QObject::connect(&platform::FrameClock::instance(), &platform::FrameClock::frame, &window, [&](double) {
            const double gap_ms = double(between.nsecsElapsed()) / 1e6;
            if (splash.phase() == Boot::Phase::Waiting)
                longest_frame_ms = std::max(longest_frame_ms, gap_ms);
            if (splash.phase() == Boot::Phase::HandOver)
                longest_handover_frame_ms = std::max(longest_handover_frame_ms, gap_ms);
            if (splash.phase() == Boot::Phase::Fading) {
                longest_fade_frame_ms = std::max(longest_fade_frame_ms, gap_ms);
                ++fade_frames;
            }
            between.restart();
        });

        qint64 at_client_current = -1;
        qint64 at_loading = -1;
        qint64 at_fade_start = -1;
        qint64 at_faded_in = -1;
        QEventLoop loop;
        QObject::connect(&splash, &Boot::phase_changed, &loop, [&](Boot::Phase phase) {
            if (phase == Boot::Phase::Loading)
                at_loading = boot::msec_since_process_start();
            // The client builds its first screen while it is made current.
            if (phase == Boot::Phase::HandOver)
                at_client_current = boot::msec_since_process_start();
            if (phase == Boot::Phase::Fading)
                at_fade_start = boot::msec_since_process_start();
            // The splash has faded out over the client's first screen.
            if (phase == Boot::Phase::Done || phase == Boot::Phase::Failed) {
                at_faded_in = boot::msec_since_process_start();
                loop.quit();
            }
        });
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        platform::FrameClock::instance().start();
        splash.start();
        loop.exec();
        platform::FrameClock::instance().stop();

        // The role selection screen starts to show as the splash starts to fade.
        const qint64 at_role_selection = at_fade_start;
        state.counters["process_ms_at_role_selection"] = double(at_role_selection);
        state.counters["ms_over_minimum"] = double(at_role_selection - Boot::MIN_LOGO_MSEC);
        state.counters["longest_wait_frame_ms"] = longest_frame_ms;
        state.counters["longest_handover_frame_ms"] = longest_handover_frame_ms;
        state.counters["process_ms_at_client_current"] = double(at_client_current);
        state.counters["process_ms_fully_faded_in"] = double(at_faded_in);
        state.counters["fade_frames"] = fade_frames;
        state.counters["longest_fade_frame_ms"] = longest_fade_frame_ms;
        state.counters["process_ms_at_loading"] = double(at_loading);
        // The island's warm-up comes before the window: this is when the
        // splash first shows.
        state.counters["process_ms_at_window_shown"] = double(at_window_shown);
        state.counters["client_make_ms"] = double(make_ms);
        state.counters["client_start_ms"] = double(start_ms);
        if (at_role_selection < 0)
            state.SkipWithError("the role selection screen never came");
    }
}
BENCHMARK(BM_StartToRoleSelection)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmora"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
