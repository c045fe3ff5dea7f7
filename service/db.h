#pragma once

#include "outcome.h"
#include "writer_queue.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <chrono>
#include <initializer_list>
#include <optional>
#include <string>
#include <unordered_map>

class QSqlError;

namespace service {

class Storage;

// One thread's connection and the way every query is run: prepared
// statements with bound values, never text pasted into SQL.
class Db {
public:
    Db(QSqlDatabase connection, const Storage &storage) : _connection(std::move(connection)), _storage(storage) {}

    // Prepares and runs `sql`; a database failure becomes an internal fault.
    Outcome<QSqlQuery> run(const char *sql, std::initializer_list<QVariant> values);
    // For INSERT ... ON CONFLICT DO NOTHING RETURNING id: the new id, or
    // nullopt when a unique constraint refused the row.
    Outcome<std::optional<qint64>> insert_unique(const char *sql, std::initializer_list<QVariant> values);
    // For INSERT ... RETURNING id where no duplicate is possible.
    Outcome<qint64> insert(const char *sql, std::initializer_list<QVariant> values);
    // Number of rows an UPDATE or DELETE changed.
    Outcome<int> change(const char *sql, std::initializer_list<QVariant> values);

    // Runs `body` in a write transaction that holds the write lock from its
    // first statement: committed when it succeeds, rolled back when it fails
    // or throws. A transaction that only met another writer (the database
    // busy or locked, a deadlock) runs again from the start, with short
    // growing waits, for up to the storage's write_patience; past that the request is
    // answered 503 with Retry-After, never 500. `body` may therefore run
    // more than once and must keep its effects inside the transaction.
    // Where the database takes one writer at a time, the writers of this
    // process first wait their turn, in order, within the same patience.
    // Inside another write, `body` simply joins the outer transaction.
    template <typename F>
    auto write(F &&body) -> decltype(body())
    {
        if (_in_transaction)
            return body();
        const auto deadline = write_deadline();
        WriterQueue *queue = writer_queue();
        if (queue && !queue->enter(deadline))
            return busy_failure();
        struct Turn {
            WriterQueue *queue;
            ~Turn()
            {
                if (queue)
                    queue->leave();
            }
        } turn{queue};
        for (int round = 0;; ++round) {
            auto result = write_once(body);
            if (result || !_busy)
                return result;
            if (!wait_before_retry(round, deadline))
                return busy_failure();
        }
    }

    QSqlDatabase &connection() { return _connection; }
    // Lets go of every statement's rows. Statements stay prepared for the
    // next request, but an unfinished one would keep SQLite's read snapshot
    // of this connection open: called when a request ends, before a
    // request waits, and by every transaction before it begins and ends.
    void release_statements();
    // Why the database must not be written now; empty when it may.
    QString write_refusal() const;
    // False after any database failure: the connection may be broken (a
    // restarted PostgreSQL, say) and is opened afresh for the next request.
    bool healthy() const { return _healthy; }

private:
    std::chrono::steady_clock::time_point write_deadline() const;
    template <typename F>
    auto write_once(F &&body) -> decltype(body())
    {
        _busy = false;
        if (auto writable = check_writable(); !writable)
            return writable.failure();
        if (auto begun = begin(); !begun)
            return begun.failure();
        struct Guard {
            Db &db;
            bool done = false;
            ~Guard()
            {
                db._in_transaction = false;
                if (!done)
                    db.rollback();
            }
        } guard{*this};
        _in_transaction = true;
        auto result = body();
        if (!result)
            return result;
        guard.done = true;
        _in_transaction = false;
        if (auto committed = commit(); !committed) {
            rollback();
            return committed.failure();
        }
        return result;
    }

    // Sleeps before the next round; false when the deadline leaves no time.
    bool wait_before_retry(int round, std::chrono::steady_clock::time_point deadline);
    WriterQueue *writer_queue() const;
    Failure busy_failure();
    Outcome<Done> check_writable();
    Outcome<Done> begin();
    Outcome<Done> commit();
    void rollback();
    Outcome<QSqlQuery> prepare_and_run(const char *sql, std::initializer_list<QVariant> values, bool *duplicate);
    Failure database_failure(const QSqlError &error);

    QSqlDatabase _connection;
    const Storage &_storage;
    bool _healthy = true;
    // The last failure was another writer holding the database.
    bool _busy = false;
    bool _in_transaction = false;
    // Prepared once per connection and text (by the text itself: some
    // statements are built at run time). A statement's rows must be read
    // before the same statement runs again.
    std::unordered_map<std::string, QSqlQuery> _statements;
};

} // namespace service
