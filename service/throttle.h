#pragma once

#include "outcome.h"

#include <QString>
#include <vector>

namespace service {

struct Context;

// Attempt limits for sign-up, sign-in, pairing and joining, counted in the
// database so that every instance behind a load balancer sees the same
// counts. A limit belongs to one party (an address, an address and a
// family): nobody can spend another party's budget, so no attacker can
// lock a family or the service out.
//
// Each attempt is counted before it is checked, in one statement that
// both counts and decides; concurrent guesses can therefore never pass a
// limit. A limit gives `free` attempts; from then on each further one has
// to wait, first `first_delay` seconds, then twice as long each time, up
// to an hour (answered 429 with Retry-After). A party that makes no
// attempt for THROTTLE_WINDOW_SECONDS starts again with the full budget.
struct Limit {
    QString bucket;
    int free = 0;
    qint64 first_delay = 0;
};

inline constexpr qint64 THROTTLE_WINDOW_SECONDS = 600;
inline constexpr qint64 THROTTLE_MAX_DELAY_SECONDS = 3600;

// Counts one attempt against every limit, in one transaction: admitted
// only when every limit admits it; a refusal counts nothing and is a
// too_many failure whose retry_after says when to come back.
Outcome<Done> admit(Context &ctx, const std::vector<Limit> &limits);
// Gives back the attempt of a request that turned out right (a correct
// password, a good key): only failures use up a budget.
Outcome<Done> refund(Context &ctx, const std::vector<Limit> &limits);

// Tallies that never refuse anyone but tell the limits to tighten: failed
// sign-ins of one family from everywhere, failed keys of the whole service.
Outcome<Done> tally(Context &ctx, const QString &bucket);
// The tally of `bucket` since it last went quiet for a window.
Outcome<qint64> tally_of(Context &ctx, const QString &bucket);

// What attempts of `address` are counted under: an IPv4 address as it is,
// an IPv6 address by its /64 network (one subscriber usually holds a whole
// /64), an IPv4-mapped IPv6 address as its IPv4 address. Text that is no
// address (a proxy's odd header) is kept, cut to 64 characters.
QString address_group(const QString &address);

} // namespace service
