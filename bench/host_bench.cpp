// One rebuild of the demo board followed by its layout, as every tap on the
// board costs: emptying the card, making the widgets, measuring the content
// and placing the card. Runs on Qt's offscreen platform without the island.
#include "card_bench.h"
#include "host/demo_host.h"

namespace {

using BenchHost = CardBench<DemoHost>;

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
    return run_offscreen_benchmarks(argc, argv);
}
