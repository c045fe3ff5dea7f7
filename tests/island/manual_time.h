#pragma once

// Time stepped by hand for the island's tests: the frame clock for the idle
// motion and a manual animation driver for Qt's animations, advanced together
// one frame at a time (idle motion first, animations after, as in the app).

#include "platform/frame_clock.h"

#include <QAnimationDriver>
#include <QCoreApplication>

class ManualAnimationDriver : public QAnimationDriver {
public:
    ManualAnimationDriver()
    {
        // Qt measures animation time from the moment the driver (re)starts.
        connect(this, &QAnimationDriver::started, this, [this] { _elapsed = 0; });
        install();
    }
    ~ManualAnimationDriver() override { uninstall(); }

    qint64 elapsed() const override { return _elapsed; }

    void step_ms(qint64 ms)
    {
        // Animations started since the last step join the running set first;
        // Qt hands them over in two queued stages.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        _elapsed += ms;
        // Ticking an idle driver would start it without animations, and Qt
        // then measures the next animation from a stale reference.
        if (isRunning())
            advanceAnimation();
    }

private:
    qint64 _elapsed = 0;
};

// One frame of `ms` milliseconds: idle motion, then animations.
inline void step_frame(ManualAnimationDriver &driver, qint64 ms)
{
    platform::FrameClock::instance().step(double(ms) / 1000.0);
    driver.step_ms(ms);
}

inline void run_for(ManualAnimationDriver &driver, qint64 total_ms, qint64 frame_ms = 10)
{
    for (qint64 t = 0; t < total_ms; t += frame_ms)
        step_frame(driver, frame_ms);
}
