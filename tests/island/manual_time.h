#pragma once

// Time stepped by hand for the island's tests: the frame clock for the idle
// motion and a manual animation driver for Qt's animations, advanced together
// one frame at a time (idle motion first, animations after, as in the app).

#include "manual_animation_driver.h"
#include "platform/frame_clock.h"

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QCoreApplication>

// One frame of `ms` milliseconds: idle motion, then animations.
inline void step_frame(ManualAnimationDriver &driver, qint64 ms)
{
    platform::FrameClock::instance().step(double(ms) / 1000.0);
    driver.advance_ms(ms);
}

inline void run_for(ManualAnimationDriver &driver, qint64 total_ms, qint64 frame_ms = 10)
{
    for (qint64 t = 0; t < total_ms; t += frame_ms)
        step_frame(driver, frame_ms);
}
