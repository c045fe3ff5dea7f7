#include "db.h"

#include "storage.h"
#include "texts.h"

#include <QSqlError>
#include <QRandomGenerator>
#include <cstdio>
#include <thread>

namespace service {

Failure Db::database_failure(const QSqlError &error)
{
    // Another writer holding the lock is no fault of the connection: the
    // transaction is run again (see write()).
    if (_storage.is_busy(error)) {
        _busy = true;
        return busy_failure();
    }
    // The reason goes to the operator's log; the caller gets a plain 500.
    std::fprintf(stderr, "database: %s\n", qPrintable(error.text()));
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
    const auto pause = std::chrono::milliseconds(base / 2 + QRandomGenerator::global()->bounded(base));
    if (std::chrono::steady_clock::now() + pause >= deadline)
        return false;
    std::this_thread::sleep_for(pause);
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

Outcome<Done> Db::check_writable()
{
    if (_storage.write_refusal().isEmpty())
        return Done{};
    Failure failure = fail(Fault::unavailable, QString::fromUtf8(texts::DATABASE_UNAVAILABLE));
    failure.retry_after = 60;
    return failure;
}

Outcome<QSqlQuery> Db::prepare_and_run(const char *sql, std::initializer_list<QVariant> values, bool *duplicate)
{
    std::string text(sql);
    auto found = _statements.find(text);
    if (found == _statements.end()) {
        QSqlQuery prepared(_connection);
        prepared.setForwardOnly(true);
        if (!prepared.prepare(QString::fromUtf8(sql)))
            return database_failure(prepared.lastError());
        found = _statements.emplace(std::move(text), std::move(prepared)).first;
    }
    QSqlQuery &query = found->second;
    query.finish();
    int position = 0;
    for (const QVariant &value : values)
        query.bindValue(position++, value);
    if (!query.exec()) {
        if (duplicate && _storage.is_unique_violation(query.lastError())) {
            *duplicate = true;
            return query;
        }
        return database_failure(query.lastError());
    }
    return query;
}

Outcome<QSqlQuery> Db::run(const char *sql, std::initializer_list<QVariant> values)
{
    return prepare_and_run(sql, values, nullptr);
}

Outcome<std::optional<qint64>> Db::insert_unique(const char *sql, std::initializer_list<QVariant> values)
{
    bool duplicate = false;
    auto query = prepare_and_run(sql, values, &duplicate);
    if (!query)
        return query.failure();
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
        return query.failure();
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
        return query.failure();
    const int rows = query->numRowsAffected();
    query->finish();
    return rows;
}

void Db::release_statements()
{
    for (auto &[sql, query] : _statements)
        query.finish();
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

void Db::rollback()
{
    release_statements();
    QSqlQuery query(_connection);
    query.exec(QStringLiteral("ROLLBACK"));
}

std::chrono::steady_clock::time_point Db::write_deadline() const
{
    return std::chrono::steady_clock::now() + _storage.write_patience;
}

} // namespace service
