#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace service {

class Db;
class Storage;

// The threads that do the database work of requests. Each owns one
// database connection, opened on the thread itself (Qt Sql connections
// cannot change threads) and closed there when the pool shuts down.
class WorkerPool final {
public:
    // At most `queue_limit` jobs wait for a free worker.
    WorkerPool(int threads, int queue_limit, const Storage &storage, QString connection_prefix);
    ~WorkerPool();

    WorkerPool(const WorkerPool &) = delete;
    WorkerPool &operator=(const WorkerPool &) = delete;

    // Queues `job` for the next free worker; false (and `job` not kept)
    // when the queue is full or the pool is shutting down.
    [[nodiscard]] bool try_post(std::function<void()> job);
    // Runs the jobs already queued, then ends the threads.
    void shutdown();

    // The calling worker's connection, opened on first use (and again after
    // a failed open); null outside a worker or when the database is down.
    static Db *current_db();

private:
    void run(int index);

    const Storage &_storage;
    const QString _prefix;
    const size_t _queue_limit;
    std::vector<std::thread> _threads;
    std::deque<std::function<void()>> _jobs;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
};

} // namespace service
