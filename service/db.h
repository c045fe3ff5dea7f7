#pragma once

#include "outcome.h"
#include "writer_queue.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

class QSqlError;

namespace service {

class Storage;

// The rows of one statement run. A statement taken from the connection's
// cache goes back to it when the rows go, reset, so that SQLite ends the
// read it holds (an unfinished SELECT would keep its snapshot, and the WAL
// could not be checkpointed past it).
class Rows {
public:
    // A statement of its own, finalised with the rows.
    explicit Rows(QSqlQuery query);
    // A statement lent by the cache; `lent` is cleared when the rows go.
    Rows(QSqlQuery &cached, bool &lent);
    Rows(Rows &&other) noexcept;
    Rows &operator=(Rows &&) = delete;
    ~Rows();

    bool next() { return _query->next(); }
    QVariant value(int column) const { return _query->value(column); }
    int numRowsAffected() const { return _query->numRowsAffected(); }
    // The current row with its column names.
    QSqlRecord record() const { return _query->record(); }
    QSqlError lastError() const;
    // Ends the reading early (SQLite ends its read transaction); a lent
    // statement goes back to the cache at once.
    void finish();

private:
    friend class Db;
    QSqlQuery &query() { return *_query; }

    std::optional<QSqlQuery> _own;
    QSqlQuery *_query;
    bool *_lent = nullptr;
};

// One thread's connection and the way every query is run: prepared
// statements with bound values, never text pasted into SQL.
class Db {
public:
    Db(QSqlDatabase connection, const Storage &storage) : _connection(std::move(connection)), _storage(storage) {}

    // Runs `sql` with `values` bound in order; a database failure becomes an
    // internal fault. Each SQL text is prepared once per connection and the
    // statement kept for the next run (on PostgreSQL a named server-side
    // statement, so a run is one EXECUTE). Kept by the text itself, since
    // some statements are put together at run time from a few fixed parts.
    Outcome<Rows> run(const char *sql, std::initializer_list<QVariant> values);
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

    // Process-wide counts for the metrics: failures other than a busy lock,
    // and write transactions run again after one.
    static long long errors_total();
    static long long write_retries_total();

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
            return writable.error();
        if (auto begun = begin(); !begun)
            return begun.error();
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
            return committed.error();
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
    Outcome<Rows> prepare_and_run(const char *sql, std::initializer_list<QVariant> values, bool *duplicate);
    struct Statement {
        QSqlQuery query;
        bool lent = false;
    };
    // A statement prepared for `sql`: the cached one, prepared on first use;
    // one of its own while the cached one is still being read (a nested run
    // of the same text) or once the cache is full.
    Outcome<Rows> prepared(const char *sql);
    Failure database_failure(const QSqlError &error);

    struct SqlHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Far more than the service's texts; it keeps a caller that builds SQL
    // from growing the cache without end (past it, statements are not kept).
    static constexpr size_t MAX_STATEMENTS = 256;

    QSqlDatabase _connection;
    const Storage &_storage;
    // Declared after the connection: statements end before it closes.
    std::unordered_map<std::string, std::unique_ptr<Statement>, SqlHash, std::equal_to<>> _statements;
    bool _healthy = true;
    // The last failure was another writer holding the database.
    bool _busy = false;
    bool _in_transaction = false;
};

} // namespace service
