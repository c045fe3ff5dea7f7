// The client resting on the role selection screen against a minimal Qt
// Quick 3D window with one rotating cube (cube_view.qml), both at the same
// size and on the same GL renderer, side by side in one run:
//   cpu_percent      the process's CPU time over wall time (all threads, so
//                    a software rasteriser's workers count too)
//   island_fps       frames the island drew per second (the cube's for the cube)
//   cpu_ms_per_frame CPU time per drawn frame
// and frames drawn while the client's window is minimised (target: none).
// Two more cases show what the client's way of drawing costs by itself: the
// cube in a quick widget under a card widget, as the client draws its
// island, and the quick widget floor, what any idle frame costs in such a
// window before anything 3D is drawn.
// Needs a display with GL; each case runs for ZELMORA_IDLE_SECONDS (6).
#include "family/app.h"
#include "island/island_view.h"
#include "kit/ui_kit.h"
#include "platform/frame_clock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QQuickWidget>
#include <QQuickView>
#include <QQuickWindow>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

namespace {

double cpu_seconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

int idle_msec()
{
    bool ok = false;
    const int seconds = qEnvironmentVariableIntValue("ZELMORA_IDLE_SECONDS", &ok);
    return 1000 * (ok && seconds > 0 ? seconds : 6);
}

void wait_msec(int msec)
{
    QEventLoop loop;
    QTimer::singleShot(msec, &loop, &QEventLoop::quit);
    loop.exec();
}

// Frames a Quick window drew. (The wall time of one island frame is
// island_view_bench's figure.)
struct FrameCounter {
    explicit FrameCounter(QQuickWindow *window)
    {
        QObject::connect(window, &QQuickWindow::afterRendering, window, [this] { ++frames; },
                         Qt::DirectConnection);
    }
    int frames = 0;
};

struct Sample {
    double cpu_percent = 0;
    double fps = 0;
    double cpu_ms_per_frame = 0;
    int frames = 0;
};

Sample measure(FrameCounter &counter, int msec)
{
    counter.frames = 0;
    const double cpu_before = cpu_seconds();
    QElapsedTimer wall;
    wall.start();
    wait_msec(msec);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    Sample s;
    const double cpu = cpu_seconds() - cpu_before;
    s.frames = counter.frames;
    s.cpu_percent = 100.0 * cpu / seconds;
    s.fps = counter.frames / seconds;
    s.cpu_ms_per_frame = counter.frames ? 1000.0 * cpu / counter.frames : 0.0;
    return s;
}

// An opaque widget where the client's card stands on the role selection
// screen, over the lower part of the window.
void add_card(QWidget &window)
{
    auto *card = new QWidget(&window);
    card->setAutoFillBackground(true);
    card->setGeometry(24, window.height() * 54 / 100, window.width() - 48, window.height() * 43 / 100);
}

void report(benchmark::State &state, const Sample &s)
{
    state.counters["cpu_percent"] = s.cpu_percent;
    state.counters["fps"] = s.fps;
    state.counters["cpu_ms_per_frame"] = s.cpu_ms_per_frame;
}

void BM_ClientIdleOnRoleSelection(benchmark::State &state)
{
    if (!IslandView::rendering_available()) {
        state.SkipWithError("no GL on this platform");
        return;
    }
    for (auto _ : state) {
        App app;
        app.resize(int(state.range(0)), int(state.range(1)));
        app.show();
        app.start();
        auto *quick = app.findChild<QQuickWidget *>();
        if (!quick || !quick->quickWindow()) {
            state.SkipWithError("the client has no island view");
            return;
        }
        FrameCounter counter(quick->quickWindow());
        auto &clock = platform::FrameClock::instance();
        clock.start();
        // Past the first screen's fade and the first frames.
        wait_msec(1500);
        report(state, measure(counter, idle_msec()));

        app.showMinimized();
        wait_msec(300);
        const Sample minimised = measure(counter, idle_msec() / 2);
        state.counters["frames_minimised"] = minimised.frames;
        state.counters["cpu_percent_minimised"] = minimised.cpu_percent;
        clock.stop();
    }
}
BENCHMARK(BM_ClientIdleOnRoleSelection)->Args({540, 960})->Args({1280, 800})->Iterations(1)->Unit(benchmark::kMillisecond);

// The reference: one cube turning once every four seconds in a Qt Quick 3D
// window of the same size, drawn at the display's rate.
void BM_CubeWindow(benchmark::State &state)
{
    for (auto _ : state) {
        QQuickView window;
        window.setColor(QColor(0xc3, 0xdf, 0xef));
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.setSource(QUrl(QStringLiteral("qrc:/bench/cube_view.qml")));
        window.resize(int(state.range(0)), int(state.range(1)));
        if (window.status() != QQuickView::Ready) {
            state.SkipWithError("the cube window could not be made");
            return;
        }
        window.show();
        FrameCounter counter(&window);
        wait_msec(1500);
        report(state, measure(counter, idle_msec()));
    }
}
BENCHMARK(BM_CubeWindow)->Args({540, 960})->Args({1280, 800})->Iterations(1)->Unit(benchmark::kMillisecond);

// A scene file shown as the client shows its island: in a quick widget
// filling a widget window, under an opaque card widget, composed with the
// window's widgets by the GPU on every frame.
void measure_in_quick_widget(benchmark::State &state, const QString &scene)
{
    for (auto _ : state) {
        QWidget window;
        window.resize(int(state.range(0)), int(state.range(1)));
        auto *quick = new QQuickWidget(&window);
        quick->setResizeMode(QQuickWidget::SizeRootObjectToView);
        quick->setSource(QUrl(scene));
        quick->setGeometry(window.rect());
        add_card(window);
        window.show();
        if (!quick->quickWindow() || quick->status() != QQuickWidget::Ready) {
            state.SkipWithError("the quick widget could not be made");
            return;
        }
        FrameCounter counter(quick->quickWindow());
        wait_msec(1500);
        report(state, measure(counter, idle_msec()));
    }
}

// The cube again, drawn the way the client draws its island.
void BM_CubeInQuickWidget(benchmark::State &state)
{
    measure_in_quick_widget(state, QStringLiteral("qrc:/bench/cube_view.qml"));
}
BENCHMARK(BM_CubeInQuickWidget)->Args({540, 960})->Args({1280, 800})->Iterations(1)->Unit(benchmark::kMillisecond);

// The floor of the client's way of drawing: only the sky, drawn ten times a
// second. Under a software rasteriser each of its frames is still two
// full-window passes of the compositor that the cube window does not draw.
void BM_QuickWidgetFloor(benchmark::State &state)
{
    measure_in_quick_widget(state, QStringLiteral("qrc:/bench/quick_widget_floor.qml"));
}
BENCHMARK(BM_QuickWidgetFloor)->Args({540, 960})->Args({1280, 800})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-bench"));
    UIKit::install_fonts();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
