#include "throttle.h"

#include "clock.h"
#include "db.h"
#include "domain.h"
#include "texts.h"

namespace service {

Outcome<Done> check_buckets(Context &ctx, const std::vector<Bucket> &buckets)
{
    const qint64 since = ctx.clock.now() - THROTTLE_WINDOW_SECONDS;
    for (const Bucket &bucket : buckets) {
        auto count = ctx.db.run("SELECT COUNT(*) FROM auth_failures WHERE bucket = ? AND at > ?",
                                {bucket.name, since});
        if (!count)
            return count.failure();
        if (count->next() && count->value(0).toLongLong() >= bucket.limit)
            return fail(Fault::too_many, QString::fromUtf8(texts::TOO_MANY));
    }
    return Done{};
}

Outcome<Done> record_failure(Context &ctx, const std::vector<Bucket> &buckets)
{
    const qint64 now = ctx.clock.now();
    return ctx.db.write([&]() -> Outcome<Done> {
        // Rows older than the window count for nothing; clearing them as new
        // ones come keeps the table at about one window of failures.
        if (auto cleared = ctx.db.change("DELETE FROM auth_failures WHERE at <= ?", {now - THROTTLE_WINDOW_SECONDS});
            !cleared)
            return cleared.failure();
        for (const Bucket &bucket : buckets) {
            if (auto counted = ctx.db.change("INSERT INTO auth_failures (bucket, at) VALUES (?, ?)", {bucket.name, now});
                !counted)
                return counted.failure();
        }
        return Done{};
    });
}

} // namespace service
