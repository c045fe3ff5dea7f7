/*
 * Runs queued jobs on a fixed set of threads, each with a database connection of its own. try_post
 * appends a job under the mutex and wakes one thread; run takes jobs from the front, so they start
 * in the order they were queued. For the length of its loop, run keeps a thread-local pointer to
 * its connection, through which current_db serves a job without the job being handed anything.
 */
#include "worker_pool.h"

#include "db.h"
#include "storage.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace service {

namespace {

// One worker's connection: opened lazily, closed and unregistered on the
// worker when it ends.
class ThreadConnection {
public:
    ThreadConnection(const Storage &storage, QString name) : _storage(storage), _name(std::move(name)) {}

    ~ThreadConnection()
    {
        // get leaves the name registered only while _db holds a value, so this is noted before the
        // reset. The Db has to go before removeDatabase, because Qt expects no handle to a
        // connection that is being removed.
        const bool registered = _db.has_value();
        if (_db) {
            _db->connection().close();
            _db.reset();
        }
        if (registered)
            QSqlDatabase::removeDatabase(_name);
    }

    Db *get()
    {
        // A connection that is unhealthy or closed is replaced on the next call, so a job should
        // not go on using a pointer from an earlier get: its Db may be destroyed by then.
        if (_db && _db->healthy() && _db->connection().isOpen())
            return &*_db;
        if (_db) {
            _db.reset();
            QSqlDatabase::removeDatabase(_name);
        }
        const QString error = _storage.open(_name);
        if (!error.isEmpty()) {
            std::fprintf(stderr, "database: cannot open: %s\n", qPrintable(error));
            // Frees the name, so that the next get can register it again and retry the open.
            QSqlDatabase::removeDatabase(_name);
            return nullptr;
        }
        // The false keeps Qt from opening the connection a second time; _storage.open has just
        // done so.
        _db.emplace(QSqlDatabase::database(_name, false), _storage);
        return &*_db;
    }

private:
    const Storage &_storage;
    const QString _name;
    std::optional<Db> _db;
};

thread_local ThreadConnection *t_connection = nullptr;

} // namespace

// A queue_limit of zero or less counts as 1, otherwise try_post would refuse every job.
WorkerPool::WorkerPool(int threads, int queue_limit, const Storage &storage, QString connection_prefix)
    : _storage(storage), _prefix(std::move(connection_prefix)), _queue_limit(static_cast<size_t>(std::max(1, queue_limit)))
{
    _threads.reserve(static_cast<size_t>(threads));
    for (int i = 0; i < threads; ++i)
        _threads.emplace_back([this, i] { run(i); });
}

WorkerPool::~WorkerPool()
{
    shutdown();
}

bool WorkerPool::try_post(std::function<void()> job)
{
    {
        std::lock_guard lock(_mutex);
        // Only waiting jobs count, since run removes a job before starting it. With a limit of 2
        // and two jobs waiting, a third is refused however many are running.
        if (_stopping || _jobs.size() >= _queue_limit)
            return false;
        _jobs.push_back(std::move(job));
    }
    _wake.notify_one();
    return true;
}

void WorkerPool::shutdown()
{
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_all();
    for (std::thread &thread : _threads) {
        // A second call, such as the destructor's after an explicit shutdown, finds the threads
        // already joined and skips them.
        if (thread.joinable())
            thread.join();
    }
}

Db *WorkerPool::current_db()
{
    return t_connection ? t_connection->get() : nullptr;
}

void WorkerPool::run(int index)
{
    ThreadConnection connection(_storage, _prefix + QString::number(index));
    t_connection = &connection;
    // Opening at once makes the first request as fast as the rest.
    (void)connection.get();
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_mutex);
            _wake.wait(lock, [this] { return _stopping || !_jobs.empty(); });
            // Jobs already queued still run: each is a request whose
            // client waits for its answer.
            if (_jobs.empty())
                break;
            job = std::move(_jobs.front());
            _jobs.pop_front();
        }
        // The lock is released by now, so other workers can take jobs and try_post can add them
        // while this one runs.
        job();
    }
    t_connection = nullptr;
}

} // namespace service
