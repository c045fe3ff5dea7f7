// One rebuild of the parent's busiest tab (tasks: 20 recurring tasks and 10
// waiting for approval) followed by its card layout, as every action on the
// parent dashboard costs. Runs on Qt's offscreen platform without the island.
#include "card_bench.h"
#include "family/app.h"

#include <QJsonArray>

namespace {

using BenchApp = CardBench<App>;

QJsonObject busy_family()
{
    const char *cadences[] = {"daily", "weekly", "monthly", "once"};
    QJsonArray children{QJsonObject{{"id", 1}, {"name", "Ира"}}, QJsonObject{{"id", 2}, {"name", "Тёма"}}};
    QJsonArray rules;
    for (int i = 0; i < 20; ++i)
        rules.append(QJsonObject{{"title", QStringLiteral("Дело номер %1").arg(i + 1)},
                                 {"points", 5 + i},
                                 {"cadence", cadences[i % 4]},
                                 {"creator_name", i % 2 ? "Папа" : "Мама"}});
    QJsonArray tasks;
    for (int i = 0; i < 10; ++i)
        tasks.append(QJsonObject{{"id", 100 + i},
                                 {"title", QStringLiteral("Сделано дело %1").arg(i + 1)},
                                 {"points", 10},
                                 {"status", "submitted"},
                                 {"child_name", i % 2 ? "Тёма" : "Ира"}});
    return {{"parents", QJsonArray{QJsonObject{{"name", "Мама"}}, QJsonObject{{"name", "Папа"}}}},
            {"children", children},
            {"rules", rules},
            {"tasks", tasks},
            {"redemptions", QJsonArray{}}};
}

void BM_ParentTasksTabRefreshAndLayout(benchmark::State &state)
{
    BenchApp app;
    app.resize(int(state.range(0)), int(state.range(1)));
    app.show();
    app.start();
    app.role = QStringLiteral("parent");
    app.parent_token = QStringLiteral("bench");
    app.parent_data = busy_family();
    app.parent_tab = 1;
    for (auto _ : state)
        app.rebuild_and_lay_out();
}
BENCHMARK(BM_ParentTasksTabRefreshAndLayout)->Args({1080, 2340})->Args({1920, 1080})->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    return run_offscreen_benchmarks(argc, argv);
}
