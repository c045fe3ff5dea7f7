/*
 * Hands out turns by ticket: enter queues a number and waits until nobody is busy and that number
 * is at the front, and each enter that returns true must be matched by one leave.
 */
#include "writer_queue.h"

#include <algorithm>

namespace service {

bool WriterQueue::enter(std::chrono::steady_clock::time_point deadline)
{
    std::unique_lock lock(_mutex);
    const std::uint64_t ticket = _next_ticket++;
    _waiting.push_back(ticket);
    const bool served =
        _turn.wait_until(lock, deadline, [&] { return !_busy && _waiting.front() == ticket; });
    if (!served) {
        _waiting.erase(std::find(_waiting.begin(), _waiting.end(), ticket));
        // The one behind may now be first.
        _turn.notify_all();
        return false;
    }
    _waiting.pop_front();
    _busy = true;
    return true;
}

void WriterQueue::leave()
{
    {
        std::lock_guard lock(_mutex);
        _busy = false;
    }
    // Every waiter is woken because notify_one could pick a thread whose ticket is not at the
    // front, which would go back to sleep and leave the turn unused.
    _turn.notify_all();
}

} // namespace service
