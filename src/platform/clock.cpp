/*
 * Serves monotonic and wall-clock time from one shared state, read from the system or from two
 * manual counters. After set_manual(), each FrameClock frame moves both counters through
 * advance_ms(), until set_real() drops that connection. In real mode advance_ms() and
 * set_unix_seconds() do nothing.
 */
#include "platform/clock.h"

#include "platform/frame_clock.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMetaObject>
#include <cmath>

namespace platform {
namespace {

struct ClockState {
    QElapsedTimer since_start;
    bool manual = false;
    qint64 manual_ms = 0;
    qint64 manual_unix_ms = 0;
    QMetaObject::Connection follow;

    ClockState() { since_start.start(); }
};

ClockState &state()
{
    static ClockState s;
    return s;
}

// Touch the clock during static initialisation, so "since the process
// started" does not mean "since the first reading".
const bool started_with_process = (state(), true);

} // namespace

qint64 Clock::monotonic_ms()
{
    ClockState &s = state();
    return s.manual ? s.manual_ms : s.since_start.elapsed();
}

qint64 Clock::unix_seconds()
{
    ClockState &s = state();
    if (s.manual)
        return s.manual_unix_ms / 1000;
    return QDateTime::currentSecsSinceEpoch();
}

void Clock::set_manual(qint64 unix_seconds)
{
    ClockState &s = state();
    // Monotonic time carries on from the real reading without a jump; a repeated call keeps its
    // count and resets only wall time.
    if (!s.manual)
        s.manual_ms = s.since_start.elapsed();
    s.manual = true;
    s.manual_unix_ms = unix_seconds * 1000;
    // A second connection would advance time twice per frame. Steps are rounded to whole
    // milliseconds: a dt of 0.0166 adds 17.
    if (!s.follow) {
        s.follow = QObject::connect(&FrameClock::instance(), &FrameClock::frame, &FrameClock::instance(),
                                    [](double dt) { Clock::advance_ms(std::llround(dt * 1000.0)); });
    }
}

void Clock::set_real()
{
    ClockState &s = state();
    s.manual = false;
    QObject::disconnect(s.follow);
    s.follow = {};
}

bool Clock::is_manual()
{
    return state().manual;
}

void Clock::advance_ms(qint64 ms)
{
    ClockState &s = state();
    if (!s.manual || ms <= 0)
        return;
    s.manual_ms += ms;
    s.manual_unix_ms += ms;
}

// Moves wall time alone, so intervals measured with monotonic_ms() are unaffected.
void Clock::set_unix_seconds(qint64 seconds)
{
    ClockState &s = state();
    if (s.manual)
        s.manual_unix_ms = seconds * 1000;
}

} // namespace platform
