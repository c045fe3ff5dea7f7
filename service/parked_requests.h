#pragma once

#include "http_request.h"
#include "routes.h"

#include <QtGlobal>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>

namespace service {

class ChangeHub;

// The requests of one server that wait for a change of their family
// (/api/changes with `wait`). A parked request holds no worker and no
// database connection: only its entry here, the hub's subscription and a
// timer of the HTTP front. It is answered again on a worker once the
// family changes or its time is up, and at once, with the counter it
// waited on, when the server stops or no worker can take it.
class ParkedRequests {
public:
    using After = std::function<std::function<void()>(std::chrono::milliseconds, std::function<void()>)>;
    // Queues a job for a worker; false when none can take it now.
    using Post = std::function<bool(std::function<void()>)>;

    ParkedRequests(std::shared_ptr<ChangeHub> hub, After after, Post post);
    ~ParkedRequests();

    ParkedRequests(const ParkedRequests &) = delete;
    ParkedRequests &operator=(const ParkedRequests &) = delete;

    // `answer_again` runs on a worker and answers the request; `answer_now`
    // answers it without one.
    void park(const ChangeWait &wait, std::function<void()> answer_again, std::function<void(HttpReply)> answer_now);
    // The server is stopping: every parked request is answered now, and
    // requests that would park from now on are answered at once.
    void answer_all();
    size_t parked() const;

private:
    struct Entry;
    enum class End { changed, timed_out, stopping };
    void end(const std::shared_ptr<Entry> &entry, End why);

    const std::shared_ptr<ChangeHub> _hub;
    const After _after;
    const Post _post;
    mutable std::mutex _mutex;
    std::unordered_map<quint64, std::shared_ptr<Entry>> _entries;
    quint64 _next = 1;
    bool _stopping = false;
};

} // namespace service
