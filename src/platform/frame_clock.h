#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace platform {

// One process-wide per-frame clock. In the app it ticks at display rate;
// tests switch it to manual mode and call step() themselves, so countdowns
// such as "three frames later" are exact and nothing sleeps.
class FrameClock : public QObject {
    Q_OBJECT
public:
    static FrameClock &instance();

    // Starts ticking about every interval_ms, emitting the real elapsed time.
    void start(int interval_ms = 16);
    void stop();
    bool running() const { return _timer.isActive(); }

    // Emits one frame of dt seconds right now (manual driving).
    void step(double dt = 1.0 / 60.0);

    // Number of frames emitted since the process started.
    quint64 frame_count() const { return _frames; }

signals:
    void frame(double dt);

private:
    FrameClock();
    void _tick();

    QTimer _timer;
    QElapsedTimer _elapsed;
    quint64 _frames = 0;
};

} // namespace platform
