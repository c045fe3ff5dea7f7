#pragma once

// The bounds of the updates wire formats, shared by the client's update
// service and the publisher so that both hold the same rules.

#include <cstdint>

namespace update_limits {

inline constexpr std::int64_t MAX_MANIFEST_SIZE = 65536;
inline constexpr std::int64_t MAX_SIGNATURE_SIZE = 2048;
inline constexpr std::int64_t MAX_KEY_LIST_SIZE = 65536;
inline constexpr std::int64_t MAX_PACK_SIZE = 31457280; // 30 MiB
inline constexpr std::int64_t MAX_REVISION = 2000000000;
inline constexpr std::int64_t MAX_VERSION_CODE = 2100000000;

// A device's rollout bucket lies in [0, ROLLOUT_BUCKETS); a manifest's
// "rollout_percent" reaches the buckets below it, so ROLLOUT_BUCKETS (the
// value when it names none) reaches every device.
inline constexpr std::int64_t ROLLOUT_BUCKETS = 100;
// The update state file's "state_version"; a file of another version is
// not read.
inline constexpr std::int64_t STATE_VERSION = 1;

// The publisher refuses a larger step between two revisions of a channel
// without --force, so one typo cannot use up the revision space.
inline constexpr std::int64_t MAX_REVISION_JUMP = 1000000;

// A manifest's signed "expires_at": written this far after its issue time
// unless the publisher asks otherwise, and never further than the maximum.
inline constexpr std::int64_t DEFAULT_EXPIRY_DAYS = 30;
inline constexpr std::int64_t MAX_EXPIRY_DAYS = 365;
// How far a manifest's issue time may lie ahead of the reader's clock;
// beyond it the manifest is stale (a mis-dated one would freeze the
// channel, since later manifests may not be issued earlier).
inline constexpr std::int64_t MAX_ISSUED_AHEAD_SECONDS = 86400;

enum class Freshness { Fresh, Expired, IssuedAhead };

// Whether a manifest issued at `issued` (Unix seconds) and expiring at
// `expires` (0: the manifest names no expiry) may be taken at `now`.
inline Freshness freshness(std::int64_t issued, std::int64_t expires, std::int64_t now)
{
    if (expires > 0 && now >= expires)
        return Freshness::Expired;
    if (issued > now + MAX_ISSUED_AHEAD_SECONDS)
        return Freshness::IssuedAhead;
    return Freshness::Fresh;
}

} // namespace update_limits
