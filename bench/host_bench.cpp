// One rebuild of the demo board followed by its layout, as every tap on the
// board costs: emptying the card, making the widgets, measuring the content
// and placing the card. Runs on Qt's offscreen platform without the island.
#include "main.h"

#include <QApplication>
#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

class BenchHost : public Main {
public:
    BenchHost() : Main(World::NoIsland) {}
    void rebuild_and_lay_out()
    {
        _refresh();
        _apply_layout();
        // Deleting the previous screen's widgets belongs to the cost.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

void BM_DemoBoardRefreshAndLayout(benchmark::State &state)
{
    BenchHost host;
    host.resize(int(state.range(0)), int(state.range(1)));
    host.show();
    host.start();
    for (auto _ : state)
        host.rebuild_and_lay_out();
}
BENCHMARK(BM_DemoBoardRefreshAndLayout)->Args({1080, 2340})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("zelmora"));
    QCoreApplication::setApplicationName(QStringLiteral("zelmora-bench"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
