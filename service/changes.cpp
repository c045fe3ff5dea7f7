#include "changes.h"

#include "db.h"
#include "domain.h"

#include <QSqlDriver>
#include <map>

namespace service {

namespace {

bool on_postgres(Context &ctx)
{
    return ctx.db.connection().driverName() == QLatin1String("QPSQL");
}

} // namespace

Outcome<qint64> note_change(Context &ctx, qint64 family_id)
{
    auto bumped = ctx.db.run("UPDATE families SET change_counter = change_counter + 1 WHERE id = ? RETURNING change_counter",
                             {family_id});
    if (!bumped)
        return bumped.failure();
    // A family deleted under the request: nothing left to tell anyone.
    if (!bumped->next())
        return qint64(0);
    const qint64 counter = bumped->value(0).toLongLong();
    bumped->finish();
    if (on_postgres(ctx)) {
        auto sent = ctx.db.run("SELECT pg_notify(?, ?)", {QString::fromLatin1(CHANGES_CHANNEL),
                                                          QStringLiteral("%1:%2").arg(family_id).arg(counter)});
        if (!sent)
            return sent.failure();
    }
    if (ctx.changes)
        ctx.changes->push_back(FamilyChange{family_id, counter});
    return counter;
}

Outcome<Done> lock_family(Context &ctx, qint64 family_id)
{
    auto locked = ctx.db.change("UPDATE families SET change_counter = change_counter WHERE id = ?", {family_id});
    if (!locked)
        return locked.failure();
    return Done{};
}

Outcome<std::optional<qint64>> change_counter(Context &ctx, qint64 family_id)
{
    auto query = ctx.db.run("SELECT change_counter FROM families WHERE id = ?", {family_id});
    if (!query)
        return query.failure();
    if (!query->next())
        return std::optional<qint64>();
    return std::optional<qint64>(query->value(0).toLongLong());
}

struct ChangeHub::Listener {};

std::shared_ptr<ChangeHub> ChangeHub::for_database(const QString &database)
{
    static std::mutex mutex;
    static std::map<QString, std::weak_ptr<ChangeHub>> hubs;
    std::lock_guard lock(mutex);
    std::weak_ptr<ChangeHub> &slot = hubs[database];
    if (auto hub = slot.lock())
        return hub;
    std::shared_ptr<ChangeHub> hub(new ChangeHub);
    slot = hub;
    return hub;
}

ChangeHub::~ChangeHub() = default;

void ChangeHub::publish(qint64 family_id, qint64 counter)
{
    {
        std::lock_guard lock(_mutex);
        qint64 &latest = _latest[family_id];
        if (counter <= latest)
            return;
        latest = counter;
    }
    _changed.notify_all();
}

bool ChangeHub::wait(qint64 family_id, qint64 since, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] {
        const auto it = _latest.find(family_id);
        return it != _latest.end() && it->second > since;
    });
}

} // namespace service
