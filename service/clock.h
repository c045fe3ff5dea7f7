#pragma once

#include <QtGlobal>
#include <atomic>

namespace service {

// Wall-clock time in Unix seconds. The domain reads time only through this,
// so tests can step time by hand (key expiry, period roll-over).
class Clock {
public:
    virtual ~Clock() = default;
    virtual qint64 now() const = 0;
};

class SystemClock final : public Clock {
public:
    qint64 now() const override;
};

// A clock that moves only when told to. Safe to step from a test thread
// while the server's workers read it.
class ManualClock final : public Clock {
public:
    explicit ManualClock(qint64 start) : _now(start) {}
    qint64 now() const override { return _now.load(); }
    void set(qint64 seconds) { _now.store(seconds); }
    void advance(qint64 seconds) { _now.fetch_add(seconds); }

private:
    std::atomic<qint64> _now;
};

} // namespace service
