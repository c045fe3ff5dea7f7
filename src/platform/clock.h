#pragma once

#include <QtGlobal>

namespace platform {

// Time for the engine layer: a monotonic clock started with the process and
// the wall clock. Tests switch both to manual mode so time-outs, stalls and
// "six hours later" are stepped by hand instead of waited for: monotonic
// time then moves only by advance_ms() and by the dt of every FrameClock
// frame (FrameClock::step(21.0) is 21 seconds later), and the wall clock
// moves along with it.
class Clock {
public:
    // Milliseconds since the process started.
    static qint64 monotonic_ms();
    // Unix time in whole seconds.
    static qint64 unix_seconds();

    // Tests: freeze both clocks; the wall clock reads `unix_seconds`.
    // Call before anything that listens to FrameClock is made, so frames
    // advance the clock before other listeners read it.
    static void set_manual(qint64 unix_seconds = 1'700'000'000);
    static void set_real();
    static bool is_manual();
    static void advance_ms(qint64 ms);
    static void set_unix_seconds(qint64 seconds);
};

} // namespace platform
