#pragma once

// An animation driver whose time the test advances by hand, shared by every
// room's widget and animation tests.

#include <QAbstractAnimation>
#include <QAnimationDriver>
#include <QCoreApplication>

// Qt's animation timer reads the wall clock whenever its driver is stopped:
// a driver that stops when the last animation ends and starts again with the
// next one hands the wall time in between (up to 50 ms) to the first step of
// the new animations, so a loaded machine shifts them. This driver is
// therefore kept running from construction to destruction by an endless
// animation of its own, and Qt's last tick is brought up to the driver's
// time before the test starts anything. From then on animation time moves
// only by advance_ms().
class ManualAnimationDriver : public QAnimationDriver {
public:
    ManualAnimationDriver()
    {
        // Qt adds elapsed() to the time it had when the driver started.
        connect(this, &QAnimationDriver::started, this, [this] { _elapsed = 0; });
        install();
        _keep_running.start();
        // The animation joins in two queued stages; the driver starts at the
        // second. Pending stops left by an earlier driver run out here too.
        for (int round = 0; round < 8 && !isRunning(); ++round)
            QCoreApplication::processEvents();
        // Any wall time Qt counted up to now goes to the endless animation.
        advanceAnimation();
    }
    ~ManualAnimationDriver() override
    {
        _keep_running.stop();
        uninstall();
    }

    qint64 elapsed() const override { return _elapsed; }

    void advance_ms(qint64 ms)
    {
        // Animations started since the last step join the running set first.
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        _elapsed += ms;
        advanceAnimation();
    }

private:
    class Endless : public QAbstractAnimation {
    public:
        int duration() const override { return -1; }

    protected:
        void updateCurrentTime(int) override {}
    };

    qint64 _elapsed = 0;
    Endless _keep_running;
};
