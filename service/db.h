#pragma once

#include "outcome.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>
#include <initializer_list>
#include <optional>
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

    // Runs `body` in a write transaction: committed when it succeeds, rolled
    // back when it fails or throws. Inside another write it joins that one,
    // which then commits or rolls back everything.
    template <typename F>
    auto write(F &&body) -> decltype(body())
    {
        if (_depth > 0)
            return body();
        if (auto begun = begin(); !begun)
            return begun.failure();
        struct Guard {
            Db &db;
            bool done = false;
            ~Guard()
            {
                --db._depth;
                if (!done)
                    db.rollback();
            }
        } guard{*this};
        ++_depth;
        auto result = body();
        if (!result)
            return result;
        guard.done = true;
        if (auto committed = commit(); !committed) {
            rollback();
            return committed.failure();
        }
        return result;
    }

    QSqlDatabase &connection() { return _connection; }
    // Lets go of every statement's rows. Statements stay prepared for the
    // next request, but an unfinished one would keep SQLite's read snapshot
    // of this connection open: called when a request ends, before a
    // request waits, and by every write before it begins.
    void release_statements();
    // False after any database failure: the connection may be broken (a
    // restarted PostgreSQL, say) and is opened afresh for the next request.
    bool healthy() const { return _healthy; }

private:
    Outcome<Done> begin();
    Outcome<Done> commit();
    void rollback();
    Outcome<QSqlQuery> prepare_and_run(const char *sql, std::initializer_list<QVariant> values, bool *duplicate);
    Failure database_failure(const QSqlError &error);

    QSqlDatabase _connection;
    const Storage &_storage;
    bool _healthy = true;
    // Prepared once per connection and text (every statement is a string
    // literal, so its address names it). A statement's rows must be read
    // before the same statement runs again.
    std::unordered_map<const char *, QSqlQuery> _statements;
    int _depth = 0; // writes open on this connection, the outermost owning the transaction
};

} // namespace service
