#pragma once

#include <QString>
#include <condition_variable>
#include <deque>
#include <functional>
#include <httplib.h>
#include <mutex>
#include <thread>
#include <vector>

namespace service {

class Db;
class Storage;

// The threads that answer requests. Each owns one database connection,
// opened on the thread itself (Qt Sql connections cannot change threads)
// and closed there when the pool shuts down.
class WorkerPool final : public httplib::TaskQueue {
public:
    WorkerPool(int threads, const Storage &storage, QString connection_prefix);
    ~WorkerPool() override;

    void enqueue(std::function<void()> job) override;
    void shutdown() override;

    // The calling worker's connection, opened on first use (and again after
    // a failed open); null outside a worker or when the database is down.
    static Db *current_db();

private:
    void run(int index);

    const Storage &_storage;
    const QString _prefix;
    std::vector<std::thread> _threads;
    std::deque<std::function<void()>> _jobs;
    std::mutex _mutex;
    std::condition_variable _wake;
    bool _stopping = false;
};

} // namespace service
