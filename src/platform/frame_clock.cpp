/*
 * Drives the per-frame signal from a precise timer or from direct calls to step(). Timer ticks go
 * through step() too, so both count and emit alike.
 */
#include "platform/frame_clock.h"

namespace platform {

FrameClock &FrameClock::instance()
{
    static FrameClock clock;
    return clock;
}

FrameClock::FrameClock()
{
    _timer.setTimerType(Qt::PreciseTimer);
    connect(&_timer, &QTimer::timeout, this, &FrameClock::_tick);
}

void FrameClock::start(int interval_ms)
{
    _elapsed.start();
    _timer.start(interval_ms);
}

void FrameClock::stop()
{
    _timer.stop();
}

void FrameClock::step(double dt)
{
    // Counted before the signal, so listeners already see the current frame in frame_count().
    ++_frames;
    emit frame(dt);
}

void FrameClock::_tick()
{
    // Clamp long stalls (debugger, suspended window) so animations don't jump.
    const double dt = qMin(_elapsed.restart() / 1000.0, 0.1);
    step(dt);
}

} // namespace platform
