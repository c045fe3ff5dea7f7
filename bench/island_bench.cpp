// Island costs: mesh generation, building the whole island, and one frame of
// idle motion. The idle frame must stay far below 1 % of a 60 Hz frame
// (about 167 µs).

#include "island/diorama.h"
#include "island/mesh_lib.h"
#include "island/style_presets.h"

#include "island/quick_scene.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickItem>
#include <QRandomGenerator>
#include <memory>
#include <benchmark/benchmark.h>

static void rounded_box_defaults(benchmark::State &state)
{
    for (auto _ : state) {
        Mesh mesh = MeshLib::rounded_box({2, 1, 3});
        benchmark::DoNotOptimize(mesh.positions.data());
    }
}
BENCHMARK(rounded_box_defaults);

static void rounded_box_fine(benchmark::State &state)
{
    const int rings = int(state.range(0));
    for (auto _ : state) {
        Mesh mesh = MeshLib::rounded_box({10.6f, 1.7f, 8.6f}, 4.2, rings, 2 * rings);
        benchmark::DoNotOptimize(mesh.positions.data());
    }
    state.SetComplexityN(rings * rings);
}
BENCHMARK(rounded_box_fine)->RangeMultiplier(2)->Range(8, 128)->Complexity(benchmark::oN);

static void build_island(benchmark::State &state)
{
    QRandomGenerator random(1);
    for (auto _ : state) {
        IslandDiorama island(StylePresets::WARM_NOON, &random);
        island.build();
        benchmark::DoNotOptimize(island.root());
    }
}
BENCHMARK(build_island)->Unit(benchmark::kMillisecond);

static void idle_frame(benchmark::State &state)
{
    QRandomGenerator random(1);
    IslandDiorama island(StylePresets::WARM_NOON, &random);
    island.build();
    // With the star ring shown, the frame does its largest fixed amount of work.
    island.stars()->set_visible(true);
    for (auto _ : state)
        island.advance(1.0 / 60.0);
}
BENCHMARK(idle_frame)->Unit(benchmark::kMicrosecond);

// The same frame with the Quick 3D mirror attached, so the cost of pushing
// the changed nodes into the engine objects is counted too. Nothing is
// drawn: the scene has no window.
static void idle_frame_mirrored(benchmark::State &state)
{
    QRandomGenerator random(1);
    IslandDiorama island(StylePresets::WARM_NOON, &random);
    island.build();
    island.stars()->set_visible(true);
    QQmlEngine engine;
    engine.rootContext()->setContextProperty(QStringLiteral("island_inline_render"), false);
    QQmlComponent component(&engine, QUrl(QStringLiteral("qrc:/zelmora_island/island.qml")));
    std::unique_ptr<QObject> root(component.create());
    auto *view3d = qobject_cast<QQuickItem *>(root.get());
    island::QuickScene scene(island, view3d, engine);
    if (!scene.ok()) {
        state.SkipWithError("the Quick 3D scene could not be made");
        return;
    }
    for (auto _ : state)
        island.advance(1.0 / 60.0);
}
BENCHMARK(idle_frame_mirrored)->Unit(benchmark::kMicrosecond);

int main(int argc, char **argv)
{
    // The mirrored frame needs a GUI application, never a display.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
