#pragma once

#include "outcome.h"

#include <QString>
#include <vector>

namespace service {

struct Context;

// Failed sign-ins, pairings and joins are counted per bucket in the
// database, so every instance behind a load balancer sees the same counts.
// A bucket that reached its limit within the window refuses further tries
// with 429 until old failures age out.
struct Bucket {
    QString name;
    int limit;
};

inline constexpr qint64 THROTTLE_WINDOW_SECONDS = 600;

Outcome<Done> check_buckets(Context &ctx, const std::vector<Bucket> &buckets);
// Counts one failure in every bucket, in a transaction of its own. When the
// count cannot be written the request must fail: a guess is never checked
// without being counted.
Outcome<Done> record_failure(Context &ctx, const std::vector<Bucket> &buckets);

} // namespace service
