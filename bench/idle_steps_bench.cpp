// How far the island's idle motion moves on screen between two drawn frames
// at a given idle rate, to choose that rate: the largest step in pixels of
// any moving point (cloud puffs, crown tops, the character's head) seen from
// the start framing, over two minutes of time stepped by hand (every cloud
// crosses the whole sky once), at 5, 8, 10 and 15 frames a second, narrow
// (540×960) and wide (1280×800); and the same over the first 6 s, where the
// clouds stand at the start.
//
// With ZELMORA_RECORD_DIR set, each case also writes its first 6 s of frames there as
// <rate>fps-<width>x<height>-NNN.png (with a strip of every rate's frames
// over the same second side by side, strip-<width>x<height>.png), for a
// look by eye. Needs a display with GL.
#include "island/diorama.h"
#include "island/island_view.h"
#include "island/quick_scene.h"
#include "island/style_presets.h"
#include "manual_animation_driver.h"
#include "platform/frame_clock.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QQuick3DObject>
#include <QQuickItem>
#include <QQuickWidget>
#include <QRandomGenerator>
#include <QVector3D>
#include <benchmark/benchmark.h>
#include <cmath>
#include <functional>
#include <map>

namespace {

constexpr double SECONDS = 120.0;
constexpr double FIRST_SECONDS = 6.0;
constexpr int FRAME_MS = 10;

// Points that move with the idle motion: each moving node's own origin
// and a point one unit above it (a crown's top swings most), in the node's
// own space.
struct Probe {
    QObject *mirror;
    QVector3D local;
};

QVector3D scene_position(const Probe &probe)
{
    QVector3D out;
    QMetaObject::invokeMethod(probe.mirror, "mapPositionToScene", Q_RETURN_ARG(QVector3D, out),
                              Q_ARG(QVector3D, probe.local));
    return out;
}

QPointF on_screen(QObject *camera, const QVector3D &scene, QSize size)
{
    QVector3D viewport;
    QMetaObject::invokeMethod(camera, "mapToViewport", Q_RETURN_ARG(QVector3D, viewport),
                              Q_ARG(QVector3D, scene));
    return {viewport.x() * size.width(), viewport.y() * size.height()};
}

QString record_dir()
{
    return qEnvironmentVariable("ZELMORA_RECORD_DIR");
}

// Frames of the second from 2 s to 3 s, per rate, for the strip.
std::map<int, QList<QImage>> &strip_frames(QSize size)
{
    static std::map<std::pair<int, int>, std::map<int, QList<QImage>>> all;
    return all[{size.width(), size.height()}];
}

void write_strip(QSize size)
{
    const auto &rates = strip_frames(size);
    if (rates.empty() || record_dir().isEmpty())
        return;
    // Each row one rate, its frames of that second left to right, scaled down.
    const QSize cell = size / 4;
    int columns = 0;
    for (const auto &[rate, frames] : rates)
        columns = std::max(columns, int(frames.size()));
    QImage strip(cell.width() * columns, cell.height() * int(rates.size()), QImage::Format_RGB32);
    strip.fill(Qt::white);
    QPainter painter(&strip);
    int row = 0;
    for (const auto &[rate, frames] : rates) {
        for (int k = 0; k < frames.size(); ++k)
            painter.drawImage(QRect(QPoint(k * cell.width(), row * cell.height()), cell), frames[k]);
        painter.drawText(4, row * cell.height() + 14, QStringLiteral("%1 fps").arg(rate));
        ++row;
    }
    painter.end();
    strip.save(QDir(record_dir()).filePath(QStringLiteral("strip-%1x%2.png").arg(size.width()).arg(size.height())));
}

void BM_IdleStepsOnScreen(benchmark::State &state)
{
    if (!IslandView::rendering_available()) {
        state.SkipWithError("no GL on this platform");
        return;
    }
    const int rate = int(state.range(0));
    const QSize size(int(state.range(1)), int(state.range(2)));
    for (auto _ : state) {
        ManualAnimationDriver driver;
        QRandomGenerator random(7);
        IslandView view(StylePresets::WARM_NOON, &random);
        if (!view.scene_ready()) {
            state.SkipWithError("the island view has no scene");
            return;
        }
        IslandDiorama &island = *view.diorama();
        island.set_wide_layout(size.width() >= 1.1 * size.height());
        island.set_idle_rate(rate);
        view.resize(size);
        view.show();
        for (int n = 0; n < 1000 && !view.on_screen(); ++n)
            QApplication::processEvents();

        std::vector<Probe> probes;
        auto add = [&](IslandNode *node) {
            if (QObject *mirror = view.scene()->mirror_of(node)) {
                probes.push_back({mirror, {}});
                probes.push_back({mirror, {0, 1, 0}});
            }
        };
        for (IslandNode *cloud : island.clouds())
            for (IslandNode *puff : cloud->children())
                add(puff);
        for (IslandNode *crown : island.crowns())
            add(crown);
        add(island.character_head());

        std::vector<QPointF> last(probes.size());
        auto sample = [&] {
            for (size_t i = 0; i < probes.size(); ++i)
                last[i] = on_screen(view.scene()->camera(), scene_position(probes[i]), size);
        };
        sample();
        double largest = 0.0, cloud_largest = 0.0, first_largest = 0.0;
        int drawn = 0;
        const size_t cloud_points = 2 * 3 * island.clouds().size();
        const QString dir = record_dir();
        QObject::connect(&island, &IslandDiorama::poses_written, &view, [&] {
            ++drawn;
            for (size_t i = 0; i < probes.size(); ++i) {
                const QPointF now = on_screen(view.scene()->camera(), scene_position(probes[i]), size);
                const QPointF d = now - last[i];
                const double step = std::hypot(d.x(), d.y());
                // A cloud leaving one side for the other is no step, nor
                // a move where it cannot be seen.
                const bool seen = now.x() >= 0 && now.x() <= size.width() && now.y() >= 0 && now.y() <= size.height();
                if (step < 100.0 && seen) {
                    largest = std::max(largest, step);
                    if (island.time() < FIRST_SECONDS)
                        first_largest = std::max(first_largest, step);
                    if (i < cloud_points)
                        cloud_largest = std::max(cloud_largest, step);
                }
                last[i] = now;
            }
            const bool in_strip_second = island.time() >= 2.0 && island.time() < 3.0;
            if ((!dir.isEmpty() && island.time() < FIRST_SECONDS) || in_strip_second) {
                QApplication::processEvents();
                const QImage frame = view.grab_frame();
                if (!dir.isEmpty() && island.time() < FIRST_SECONDS)
                    frame.save(QDir(dir).filePath(QStringLiteral("%1fps-%2x%3-%4.png")
                                                      .arg(rate)
                                                      .arg(size.width())
                                                      .arg(size.height())
                                                      .arg(drawn, 3, 10, QLatin1Char('0'))));
                if (in_strip_second)
                    strip_frames(size)[rate].append(frame);
            }
        });
        const int frames = int(SECONDS * 1000 / FRAME_MS);
        for (int k = 0; k < frames; ++k) {
            platform::FrameClock::instance().step(FRAME_MS / 1000.0);
            driver.advance_ms(FRAME_MS);
        }
        state.counters["largest_step_px"] = largest;
        state.counters["largest_cloud_step_px"] = cloud_largest;
        state.counters["fastest_px_per_s"] = largest * rate;
        state.counters["largest_step_first_6s_px"] = first_largest;
        state.counters["frames"] = drawn;
    }
    if (rate == 15)
        write_strip(size);
}
BENCHMARK(BM_IdleStepsOnScreen)
    ->ArgsProduct({{5, 8, 10, 15}, {540}, {960}})
    ->ArgsProduct({{5, 8, 10, 15}, {1280}, {800}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// One frame at 1 s, written as look-<width>x<height>.png where
// ZELMORA_RECORD_DIR says, to compare drawing settings side by side.
void BM_IslandLook(benchmark::State &state)
{
    if (!IslandView::rendering_available() || record_dir().isEmpty()) {
        state.SkipWithError("needs GL and ZELMORA_RECORD_DIR");
        return;
    }
    const QSize size(int(state.range(0)), int(state.range(1)));
    for (auto _ : state) {
        ManualAnimationDriver driver;
        QRandomGenerator random(7);
        IslandView view(StylePresets::WARM_NOON, &random);
        view.diorama()->set_wide_layout(size.width() >= 1.1 * size.height());
        view.resize(size);
        view.show();
        for (int n = 0; n < 1000 && !view.on_screen(); ++n)
            QApplication::processEvents();
        for (int k = 0; k < 100; ++k) {
            platform::FrameClock::instance().step(FRAME_MS / 1000.0);
            driver.advance_ms(FRAME_MS);
        }
        QApplication::processEvents();
        view.grab_frame().save(
            QDir(record_dir()).filePath(QStringLiteral("look-%1x%2.png").arg(size.width()).arg(size.height())));
    }
}
BENCHMARK(BM_IslandLook)->Args({540, 960})->Args({1280, 800})->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
