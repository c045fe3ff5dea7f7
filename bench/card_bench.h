#pragma once

// Shared by the benchmarks of windows built on ScreenHost (the family client, the
// screen host): the window without its island, rebuilt on demand, and a
// benchmark main on Qt's offscreen platform.

#include <QApplication>
#include <QCoreApplication>
#include <benchmark/benchmark.h>

template <typename Window>
class CardBench : public Window {
public:
    CardBench() : Window(Window::World::NoIsland) {}

    // One rebuild of the current screen followed by its card layout.
    void rebuild_and_lay_out()
    {
        this->_refresh();
        this->_apply_layout();
        // Deleting the previous screen's widgets belongs to the cost.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

inline int run_offscreen_benchmarks(int argc, char **argv)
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
