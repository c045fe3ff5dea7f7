/*
 * Undoes a body's compression in memory and reports a fault instead of throwing one. The coding
 * name decides first whether the body passes through, is refused or goes to zlib, which then
 * unpacks it chunk by chunk against the limit.
 */
#include "content_coding.h"

#include <array>
#include <cctype>
#include <zlib.h>

namespace service {

namespace {

std::string lower(std::string_view text)
{
    std::string out;
    for (const char c : text)
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// zlib inflates both a gzip member and a zlib stream when told to look
// at the header (32 added to the window bits).
DecodedBody inflate_body(const std::string &body, std::size_t limit)
{
    z_stream stream{};
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return DecodedBody{std::string(), DecodeFault::corrupt};
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(body.data()));
    stream.avail_in = static_cast<uInt>(body.size());
    DecodedBody out;
    std::array<char, 16 * 1024> chunk{};
    int result = Z_OK;
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk.data());
        stream.avail_out = static_cast<uInt>(chunk.size());
        result = inflate(&stream, Z_NO_FLUSH);
        out.bytes.append(chunk.data(), chunk.size() - stream.avail_out);
        // Checked after each chunk, so the output passes the limit by at most 16 KiB before it
        // stops.
        if (out.bytes.size() > limit) {
            out.fault = DecodeFault::too_large;
            break;
        }
        if (result == Z_BUF_ERROR && stream.avail_in == 0)
            break; // the input ended before the stream did
    }
    // Anything but a clean end of the stream is corrupt, including input that was cut short.
    // too_large is kept as it is.
    if (out.fault == DecodeFault::none && result != Z_STREAM_END)
        out.fault = DecodeFault::corrupt;
    inflateEnd(&stream);
    if (out.fault != DecodeFault::none)
        out.bytes.clear();
    return out;
}

} // namespace

DecodedBody decode_content(std::string_view coding, std::string body, std::size_t limit)
{
    const std::string name = lower(coding);
    if (name.empty() || name == "identity")
        return DecodedBody{std::move(body), DecodeFault::none};
    if (name != "gzip" && name != "x-gzip" && name != "deflate")
        return DecodedBody{std::string(), DecodeFault::unknown_coding};
    // zlib would find no stream in an empty body and it would count as corrupt; here it decodes to
    // nothing.
    if (body.empty())
        return DecodedBody{};
    return inflate_body(body, limit);
}

} // namespace service
