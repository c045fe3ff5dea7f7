#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace service {

enum class DecodeFault { none, too_large, corrupt, unknown_coding };

struct DecodedBody {
    std::string bytes;
    DecodeFault fault = DecodeFault::none;
};

// Undoes a request's Content-Encoding ("gzip", "x-gzip", "deflate"; empty
// or "identity" leaves the body as it is). Stops as soon as the result
// passes `limit` bytes, so a small bomb never unpacks in memory.
[[nodiscard]] DecodedBody decode_content(std::string_view coding, std::string body, std::size_t limit);

} // namespace service
