#include "throttle.h"

#include "clock.h"
#include "db.h"
#include "domain.h"
#include "texts.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cstring>

namespace service {

namespace {

// One statement counts and decides. A new bucket starts at one attempt; a
// known one starts over after a quiet window, or else counts on. The
// update happens only while budget is left or the last delay has passed;
// when it does not, nothing is returned and the attempt is refused.
QString admission_sql(const Limit &limit)
{
    const QString next = QStringLiteral("(CASE WHEN auth_limits.last_at <= excluded.last_at - %1 THEN 1"
                                        " ELSE auth_limits.attempts + 1 END)")
                             .arg(THROTTLE_WINDOW_SECONDS);
    return QStringLiteral("INSERT INTO auth_limits (bucket, attempts, last_at, delay) VALUES (?, 1, ?, ?)"
                          " ON CONFLICT (bucket) DO UPDATE SET attempts = %1, last_at = excluded.last_at,"
                          " delay = CASE WHEN %1 < %2 THEN 0 WHEN auth_limits.delay = 0 THEN %3"
                          " WHEN auth_limits.delay * 2 >= %4 THEN %4 ELSE auth_limits.delay * 2 END"
                          // A budget lowered after the fact has no delay set yet:
                          // the first delay applies.
                          " WHERE auth_limits.attempts < %2 OR auth_limits.last_at"
                          " + CASE WHEN auth_limits.delay = 0 THEN %3 ELSE auth_limits.delay END <= excluded.last_at"
                          " RETURNING attempts")
        .arg(next)
        .arg(limit.free)
        .arg(limit.first_delay)
        .arg(THROTTLE_MAX_DELAY_SECONDS);
}

Failure too_many(qint64 wait)
{
    Failure failure = fail(Fault::too_many, QString::fromUtf8(texts::TOO_MANY));
    failure.retry_after = static_cast<int>(std::clamp<qint64>(wait, 1, THROTTLE_MAX_DELAY_SECONDS));
    return failure;
}

// Buckets that went quiet and whose delay has passed hold nothing; they
// are swept at most once a minute per process, so the table stays at
// about one window of parties.
std::atomic<qint64> g_next_sweep{0};

Outcome<Done> sweep(Context &ctx, qint64 now)
{
    qint64 due = g_next_sweep.load();
    if (now < due || !g_next_sweep.compare_exchange_strong(due, now + 60))
        return Done{};
    auto swept = ctx.db.change("DELETE FROM auth_limits WHERE last_at <= ? AND last_at + delay <= ?",
                               {now - THROTTLE_WINDOW_SECONDS, now});
    if (!swept)
        return swept.error();
    return Done{};
}

} // namespace

Outcome<Done> admit(Context &ctx, const std::vector<Limit> &limits)
{
    const qint64 now = ctx.clock.now();
    return ctx.db.write([&]() -> Outcome<Done> {
        if (auto swept = sweep(ctx, now); !swept)
            return swept;
        for (const Limit &limit : limits) {
            const QByteArray sql = admission_sql(limit).toUtf8();
            const qint64 first_delay = limit.free <= 1 ? limit.first_delay : 0;
            auto counted = ctx.db.run(sql.constData(), {limit.bucket, now, first_delay});
            if (!counted)
                return counted.error();
            const bool admitted = counted->next();
            counted->finish();
            if (admitted)
                continue;
            // The transaction is rolled back: limits counted before this
            // one count nothing either.
            auto open = ctx.db.run("SELECT last_at + CASE WHEN delay = 0 THEN ? ELSE delay END FROM auth_limits WHERE bucket = ?",
                                   {limit.first_delay, limit.bucket});
            if (!open)
                return open.error();
            return too_many(open->next() ? open->value(0).toLongLong() - now : 1);
        }
        return Done{};
    });
}

Outcome<Done> refund(Context &ctx, const std::vector<Limit> &limits)
{
    return ctx.db.write([&]() -> Outcome<Done> {
        for (const Limit &limit : limits) {
            auto given_back =
                ctx.db.change("UPDATE auth_limits SET attempts = attempts - 1 WHERE bucket = ? AND attempts > 0", {limit.bucket});
            if (!given_back)
                return given_back.error();
        }
        return Done{};
    });
}

Outcome<Done> tally(Context &ctx, const QString &bucket)
{
    const qint64 now = ctx.clock.now();
    return ctx.db.write([&]() -> Outcome<Done> {
        // The same start-over rule as admission, without any refusal.
        auto counted = ctx.db.change(
            "INSERT INTO auth_limits (bucket, attempts, last_at, delay) VALUES (?, 1, ?, 0)"
            " ON CONFLICT (bucket) DO UPDATE SET attempts = CASE WHEN auth_limits.last_at <= ?"
            " THEN 1 ELSE auth_limits.attempts + 1 END, last_at = excluded.last_at",
            {bucket, now, now - THROTTLE_WINDOW_SECONDS});
        if (!counted)
            return counted.error();
        return Done{};
    });
}

Outcome<qint64> tally_of(Context &ctx, const QString &bucket)
{
    auto query = ctx.db.run("SELECT attempts FROM auth_limits WHERE bucket = ? AND last_at > ?",
                            {bucket, ctx.clock.now() - THROTTLE_WINDOW_SECONDS});
    if (!query)
        return query.error();
    return query->next() ? query->value(0).toLongLong() : 0;
}

QString address_group(const QString &address)
{
    const QByteArray text = address.trimmed().toLatin1();
    in_addr v4{};
    if (::inet_pton(AF_INET, text.constData(), &v4) == 1)
        return QString::fromLatin1(text);
    in6_addr v6{};
    if (::inet_pton(AF_INET6, text.constData(), &v6) != 1)
        return address.left(64).toLower();
    char out[INET6_ADDRSTRLEN] = {};
    static constexpr unsigned char MAPPED[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
    if (std::memcmp(v6.s6_addr, MAPPED, sizeof MAPPED) == 0) {
        std::memcpy(&v4, v6.s6_addr + 12, 4);
        ::inet_ntop(AF_INET, &v4, out, sizeof out);
        return QString::fromLatin1(out);
    }
    std::memset(v6.s6_addr + 8, 0, 8);
    ::inet_ntop(AF_INET6, &v6, out, sizeof out);
    return QString::fromLatin1(out) + QStringLiteral("/64");
}

} // namespace service
