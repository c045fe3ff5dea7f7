#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace service {

// One writer at a time, served in the order they came. SQLite admits one
// writer anyway; queueing the writers of this process here, rather than
// letting each poll the file lock with sleeps, keeps a burst from leaving
// some waiting for seconds while later ones pass.
class WriterQueue {
public:
    // Waits for this caller's turn; false (and out of the queue) when the
    // deadline comes first.
    bool enter(std::chrono::steady_clock::time_point deadline);
    void leave();

private:
    std::mutex _mutex;
    std::condition_variable _turn;
    std::deque<std::uint64_t> _waiting;
    std::uint64_t _next_ticket = 0;
    bool _busy = false;
};

} // namespace service
