/*
 * Runs SQL on one connection and sorts what goes wrong into faults the caller can answer with.
 * Statements come from a per-connection cache and are lent out as Rows, which give them back when
 * finished or dropped. A failure passes through database_failure(), which separates a busy
 * database, worth another try, from a real error that marks the connection unhealthy. The write()
 * template in the header drives begin(), commit(), rollback() and the waits between rounds, and
 * reads the busy flag to decide whether to go again. The error and retry counters are shared by
 * all connections of the process.
 */
#include "db.h"

#include "storage.h"
#include "texts.h"

#include <QSqlError>
#include <QRandomGenerator>
#include <atomic>
#include <cstdio>
#include <thread>
#include <utility>

namespace service {

namespace {
// Relaxed order is enough for both counters: they are only totals, and no other data is published
// through them.
std::atomic<long long> g_errors{0};
std::atomic<long long> g_write_retries{0};
} // namespace

long long Db::errors_total()
{
    return g_errors.load(std::memory_order_relaxed);
}

long long Db::write_retries_total()
{
    return g_write_retries.load(std::memory_order_relaxed);
}

Failure Db::database_failure(const QSqlError &error)
{
    // Another writer holding the lock is no fault of the connection: the
    // transaction is run again (see write()).
    if (_storage.is_busy(error)) {
        // write() repeats its transaction only when this is set. The connection stays healthy and
        // the error counter is left alone.
        _busy = true;
        return busy_failure();
    }
    // The reason goes to the operator's log; the caller gets a plain 500.
    std::fprintf(stderr, "database: %s\n", qPrintable(error.text()));
    g_errors.fetch_add(1, std::memory_order_relaxed);
    // Nothing in this class sets it back to true; the connection has to be replaced.
    _healthy = false;
    return fail(Fault::internal, QString::fromUtf8(texts::INTERNAL));
}

Failure Db::busy_failure()
{
    Failure failure = fail(Fault::unavailable, QString::fromUtf8(texts::BUSY));
    failure.retry_after = 1;
    return failure;
}

bool Db::wait_before_retry(int round, std::chrono::steady_clock::time_point deadline)
{
    // 2, 4, 8 ... ms, at most 64, with jitter, so writers that collided once
    // do not collide again in step.
    const int base = 2 << std::min(round, 5);
    // Round 0 has base 2 and pauses 1 or 2 ms; round 2 has base 8 and pauses 4 to 11 ms; from
    // round 5 on base stays 64 and the pause is 32 to 95 ms.
    const auto pause = std::chrono::milliseconds(base / 2 + QRandomGenerator::global()->bounded(base));
    // Gives up at once rather than sleep past the deadline, so a retry is counted only when
    // another round follows.
    if (std::chrono::steady_clock::now() + pause >= deadline)
        return false;
    std::this_thread::sleep_for(pause);
    g_write_retries.fetch_add(1, std::memory_order_relaxed);
    return true;
}

WriterQueue *Db::writer_queue() const
{
    return _storage.writer_queue();
}

QString Db::write_refusal() const
{
    return _storage.write_refusal();
}

// Asked at the start of each round of a write. A refusal leaves the busy flag unset, so write()
// returns it at once instead of retrying, and the client is told to wait 60 seconds rather than 1.
Outcome<Done> Db::check_writable()
{
    if (_storage.write_refusal().isEmpty())
        return Done{};
    Failure failure = fail(Fault::unavailable, QString::fromUtf8(texts::DATABASE_UNAVAILABLE));
    failure.retry_after = 60;
    return failure;
}

Rows::Rows(QSqlQuery query) : _own(std::move(query)), _query(&*_own) {}

Rows::Rows(QSqlQuery &cached, bool &lent) : _query(&cached), _lent(&lent)
{
    lent = true;
}

// An owned query moves into this object, so the pointer must be aimed at the new place; a cached
// one stays where it is. Taking over the lent flag leaves the old object with nothing to give
// back.
Rows::Rows(Rows &&other) noexcept
    : _own(std::move(other._own)), _query(_own ? &*_own : other._query), _lent(std::exchange(other._lent, nullptr))
{
}

Rows::~Rows()
{
    // After an early finish() the flag pointer is null, so the destructor does not reset a
    // statement that may already be lent to someone else.
    if (_lent)
        finish();
}

void Rows::finish()
{
    _query->finish();
    if (_lent)
        *std::exchange(_lent, nullptr) = false;
}

QSqlError Rows::lastError() const
{
    return _query->lastError();
}

// The returned Rows may point into the cache, so they must not outlive this Db. A text whose
// cached statement is lent falls through to a statement of its own, since running the shared one
// again would discard the rows still being read.
Outcome<Rows> Db::prepared(const char *sql)
{
    const std::string_view text(sql);
    if (const auto found = _statements.find(text); found != _statements.end()) {
        if (!found->second->lent)
            return Rows(found->second->query, found->second->lent);
    } else if (_statements.size() < MAX_STATEMENTS) {
        auto made = std::make_unique<Statement>(Statement{QSqlQuery(_connection)});
        // Set before prepare() so that Qt does not keep rows already read.
        made->query.setForwardOnly(true);
        if (!made->query.prepare(QString::fromUtf8(sql)))
            return database_failure(made->query.lastError());
        // Stored only once prepare() has succeeded, so a failing text leaves no entry behind.
        Statement &statement = *_statements.emplace(text, std::move(made)).first->second;
        return Rows(statement.query, statement.lent);
    }
    QSqlQuery own(_connection);
    own.setForwardOnly(true);
    if (!own.prepare(QString::fromUtf8(sql)))
        return database_failure(own.lastError());
    return Rows(std::move(own));
}

Outcome<Rows> Db::prepare_and_run(const char *sql, std::initializer_list<QVariant> values, bool *duplicate)
{
    auto rows = prepared(sql);
    if (!rows)
        return rows;
    QSqlQuery &query = rows->query();
    int position = 0;
    for (const QVariant &value : values)
        query.bindValue(position++, value);
    if (!query.exec()) {
        // With a `duplicate` flag, a unique violation is an expected answer: it is neither logged
        // nor counted, and the connection stays healthy. Without one, as in run(), it is a
        // database failure.
        if (duplicate && _storage.is_unique_violation(query.lastError())) {
            *duplicate = true;
            return rows;
        }
        return database_failure(query.lastError());
    }
    return rows;
}

Outcome<Rows> Db::run(const char *sql, std::initializer_list<QVariant> values)
{
    return prepare_and_run(sql, values, nullptr);
}

Outcome<std::optional<qint64>> Db::insert_unique(const char *sql, std::initializer_list<QVariant> values)
{
    bool duplicate = false;
    auto query = prepare_and_run(sql, values, &duplicate);
    if (!query)
        return query.error();
    // With ON CONFLICT DO NOTHING a refused row simply returns nothing.
    if (duplicate || !query->next())
        return std::optional<qint64>();
    const qint64 id = query->value(0).toLongLong();
    // Until it is finished, a statement with RETURNING has not completed
    // its write.
    query->finish();
    return std::optional<qint64>(id);
}

Outcome<qint64> Db::insert(const char *sql, std::initializer_list<QVariant> values)
{
    auto query = run(sql, values);
    if (!query)
        return query.error();
    // A missing row is a failure here, whereas insert_unique() takes it for a refused duplicate.
    if (!query->next())
        return database_failure(query->lastError());
    const qint64 id = query->value(0).toLongLong();
    query->finish();
    return id;
}

Outcome<int> Db::change(const char *sql, std::initializer_list<QVariant> values)
{
    auto query = run(sql, values);
    if (!query)
        return query.error();
    // Read before finish(), after which Qt reports -1 for the inactive query.
    const int rows = query->numRowsAffected();
    query->finish();
    return rows;
}

void Db::release_statements()
{
    // A lent statement stays lent: its rows end here, and it goes back to
    // the cache when they are dropped.
    for (auto &[sql, statement] : _statements)
        statement->query.finish();
}

Outcome<Done> Db::begin()
{
    release_statements();
    QSqlQuery query(_connection);
    if (!query.exec(_storage.begin_write()))
        return database_failure(query.lastError());
    return Done{};
}

Outcome<Done> Db::commit()
{
    // SQLite commits nothing while a statement of the transaction is
    // still open.
    release_statements();
    QSqlQuery query(_connection);
    if (!query.exec(QStringLiteral("COMMIT")))
        return database_failure(query.lastError());
    return Done{};
}

// The result of ROLLBACK is ignored: the caller already has the failure that led here, or an
// exception is under way.
void Db::rollback()
{
    release_statements();
    QSqlQuery query(_connection);
    query.exec(QStringLiteral("ROLLBACK"));
}

// Taken once per write(), so waiting in the writer queue and all retries draw on the same
// patience. The steady clock keeps it unaffected by changes to the system time.
std::chrono::steady_clock::time_point Db::write_deadline() const
{
    return std::chrono::steady_clock::now() + _storage.write_patience;
}

} // namespace service
