// The island's 3D view from nothing to its first drawn frame, in a window of
// the phone's shape: building the view (engine set-up and the scene mirror),
// showing it until its first frame is drawn, and for comparison the average
// of later frames whose scene changed. Needs a display with GL.
#include "island/island_view.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickItem>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QVector3D>
#include <benchmark/benchmark.h>
#include <memory>

namespace {

constexpr int LATER_FRAMES = 5;

void BM_IslandFirstFrame(benchmark::State &state)
{
    if (!IslandView::rendering_available()) {
        state.SkipWithError("no GL on this platform");
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        auto view = std::make_unique<IslandView>();
        const double built_ms = double(clock.nsecsElapsed()) / 1e6;
        auto *quick = view->findChild<QQuickWidget *>();
        QObject *scene = quick && quick->rootObject()
                             ? quick->rootObject()->findChild<QObject *>(QStringLiteral("island_scene"))
                             : nullptr;
        if (!scene || !view->scene_ready()) {
            state.SkipWithError("the island view has no scene");
            return;
        }
        QEventLoop loop;
        // The widget's window draws on this thread; a frame is done when the
        // loop gets back here.
        QObject::connect(quick->quickWindow(), &QQuickWindow::afterRendering, &loop, &QEventLoop::quit,
                         Qt::QueuedConnection);
        QTimer::singleShot(30000, &loop, &QEventLoop::quit);
        view->resize(540, 960);
        view->show();
        loop.exec();
        const double first_ms = double(clock.nsecsElapsed()) / 1e6 - built_ms;

        // An unchanged scene is not drawn again, so each later frame moves it.
        QElapsedTimer later;
        later.start();
        for (int i = 1; i <= LATER_FRAMES; ++i) {
            scene->setProperty("position", QVector3D(0.001f * float(i), 0.0f, 0.0f));
            quick->quickWindow()->update();
            loop.exec();
        }
        state.counters["build_ms"] = built_ms;
        state.counters["first_frame_ms"] = first_ms;
        state.counters["later_frame_ms"] = double(later.nsecsElapsed()) / 1e6 / LATER_FRAMES;
    }
}
// One iteration: later views reuse what the first one set up.
BENCHMARK(BM_IslandFirstFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
