#pragma once

// Structural check of a Qt binary resource file (what `rcc --binary`
// writes, and what a pack is), without mounting it. Qt trusts every offset
// and count in such a file: a pack with a damaged tree makes the first
// resource read leave the mapping (SIGSEGV/SIGBUS) or spin in a loop. This
// walks the header and the whole tree with bounds on everything and says
// why a file is refused, so that a pack is checked before it is staged,
// mounted or published.
//
// The format (big-endian throughout):
//   header  "qres", version (1..3), tree offset, data offset, names offset,
//           and from version 3 a flags word naming the compressions used
//   tree    entries of 14 bytes (22 from version 2: a trailing 64-bit
//           modification time), entry 0 the root directory:
//             name offset (into names), flags (16 bits), then
//             directory: child count, index of the first child
//             file:      territory (16), language (16), data offset
//           A directory's children are the consecutive entries
//           [first, first + count), sorted by name hash.
//   names   16-bit length in UTF-16 units, 32-bit hash, the UTF-16 text
//   data    32-bit length, the bytes; a zlib entry starts with its 32-bit
//           expanded size, a zstd entry is one zstd frame
//
// Plain C++ over bytes, so the fuzz target and every caller share it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rcc_check {

// Entry flags, as rcc writes them.
inline constexpr std::uint16_t FLAG_ZLIB = 0x01;
inline constexpr std::uint16_t FLAG_DIRECTORY = 0x02;
inline constexpr std::uint16_t FLAG_ZSTD = 0x04;

struct Limits {
    // Entries in the whole tree, root included. rcc numbers entries
    // densely, so no index may reach this either.
    std::uint32_t max_entries = 65536;
    // Directory levels below the root.
    std::uint32_t max_depth = 32;
    // UTF-16 units in one name (a file name on disk has at most 255 bytes).
    std::uint32_t max_name_units = 255;
    // What one compressed file may claim to expand to; a reader allocates
    // the claimed size before it inflates.
    std::uint64_t max_expanded_file = 64ull * 1024 * 1024;
};

enum class Fault {
    None,
    Unreadable,     // the file cannot be opened or read
    TooSmall,       // shorter than its header
    TooLarge,       // past what 32-bit offsets can address safely
    Magic,          // no "qres"
    Version,        // not 1, 2 or 3
    FileFlags,      // header flags Qt does not accept
    SectionOffset,  // tree, data or names offset inside the header or past the end
    RootNotDirectory,
    EntryFlags,     // unknown flag bits or combinations
    ChildRange,     // a directory's children lie outside the tree
    Loop,           // an entry is reached twice (a cycle or a shared child)
    TooDeep,
    TooManyEntries,
    NameOutside,    // a name's length, hash or text runs past the end
    BadName,        // empty, too long, or holding '/' or NUL
    NameHash,       // stored hash is not the hash of the name
    ChildOrder,     // siblings not sorted by hash: lookups would miss files
    DataOutside,    // a file's length or bytes run past the end
    Compression,    // a compressed file whose header or sizes are out of range
};

struct Report {
    Fault fault = Fault::None;
    std::string reason; // empty when the file passes
    std::uint32_t entries = 0;
    std::uint32_t files = 0;
    std::uint32_t depth = 0; // levels below the root
    std::uint64_t expanded_bytes = 0; // every file at its expanded size

    bool ok() const { return fault == Fault::None; }
};

// The hash rcc stores beside each name (Qt's qt_hash over UTF-16 units,
// fixed by the file format).
inline std::uint32_t name_hash(const unsigned char *utf16be, std::uint32_t units)
{
    std::uint32_t h = 0;
    for (std::uint32_t i = 0; i < units; ++i) {
        const std::uint32_t c = (std::uint32_t(utf16be[2 * i]) << 8) | utf16be[2 * i + 1];
        h = (h << 4) + c;
        h ^= (h & 0xf0000000u) >> 23;
        h &= 0x0fffffffu;
    }
    return h;
}

namespace detail {

inline std::uint16_t be16(const unsigned char *p)
{
    return std::uint16_t((p[0] << 8) | p[1]);
}

inline std::uint32_t be32(const unsigned char *p)
{
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

class Walker {
public:
    Walker(const unsigned char *data, std::uint64_t size, const Limits &limits)
        : _d(data), _size(size), _limits(limits)
    {
    }

    Report run()
    {
        if (!header())
            return std::move(_report);
        tree();
        return std::move(_report);
    }

private:
    bool fail(Fault fault, std::string reason)
    {
        _report.fault = fault;
        _report.reason = std::move(reason);
        return false;
    }
    bool fail_at(std::uint32_t entry, Fault fault, const std::string &what)
    {
        return fail(fault, "entry " + std::to_string(entry) + ": " + what);
    }
    bool inside(std::uint64_t offset, std::uint64_t length) const
    {
        return offset <= _size && length <= _size - offset;
    }

    bool header()
    {
        if (_size < 20)
            return fail(Fault::TooSmall, "shorter than a resource header (" + std::to_string(_size) + " bytes)");
        // Qt reads offsets as signed 32-bit numbers.
        if (_size > 0x7fffffffu)
            return fail(Fault::TooLarge, "larger than 2 GiB");
        if (_d[0] != 'q' || _d[1] != 'r' || _d[2] != 'e' || _d[3] != 's')
            return fail(Fault::Magic, "does not start with \"qres\"");
        _version = be32(_d + 4);
        if (_version < 1 || _version > 3)
            return fail(Fault::Version, "format version " + std::to_string(_version) + " (Qt reads 1 to 3)");
        const std::uint64_t header_size = _version >= 3 ? 24 : 20;
        if (_size < header_size)
            return fail(Fault::TooSmall, "shorter than its version 3 header");
        _tree = be32(_d + 8);
        _data = be32(_d + 12);
        _names = be32(_d + 16);
        if (_version >= 3) {
            _file_flags = be32(_d + 20);
            if (_file_flags & ~std::uint32_t(FLAG_ZLIB | FLAG_ZSTD))
                return fail(Fault::FileFlags, "header flags " + std::to_string(_file_flags) + " name an unknown feature");
        }
        const std::pair<const char *, std::uint64_t> sections[] = {{"tree", _tree}, {"data", _data}, {"names", _names}};
        for (const auto &[name, offset] : sections) {
            if (offset < header_size || offset >= _size)
                return fail(Fault::SectionOffset, std::string(name) + " offset " + std::to_string(offset)
                                                      + " lies outside the file's body (" + std::to_string(header_size)
                                                      + " to " + std::to_string(_size) + ")");
        }
        _entry_size = _version >= 2 ? 22 : 14;
        // Entries that fit between the tree offset and the end of the file.
        _capacity = (_size - _tree) / _entry_size;
        return true;
    }

    const unsigned char *entry(std::uint32_t index) const { return _d + _tree + std::uint64_t(index) * _entry_size; }

    void tree()
    {
        if (_capacity < 1) {
            fail(Fault::SectionOffset, "the tree has no room for its root entry");
            return;
        }
        const std::uint16_t root_flags = be16(entry(0) + 4);
        if (root_flags != FLAG_DIRECTORY) {
            fail(Fault::RootNotDirectory, "the root entry is not a plain directory (flags " + std::to_string(root_flags) + ")");
            return;
        }
        const std::uint64_t reachable = std::min<std::uint64_t>(_capacity, _limits.max_entries);
        std::vector<bool> seen(static_cast<std::size_t>(reachable), false);
        seen[0] = true;
        _report.entries = 1;

        // Breadth first, as rcc lays the tree out; each queued item is a
        // directory and its depth.
        std::vector<std::pair<std::uint32_t, std::uint32_t>> queue{{0, 0}};
        for (std::size_t next = 0; next < queue.size(); ++next) {
            const auto [dir, depth] = queue[next];
            const unsigned char *e = entry(dir);
            const std::uint32_t count = be32(e + 6);
            const std::uint32_t first = be32(e + 10);
            if (count == 0)
                continue;
            if (count > _limits.max_entries) {
                fail_at(dir, Fault::TooManyEntries, "claims " + std::to_string(count) + " children");
                return;
            }
            if (depth + 1 > _limits.max_depth) {
                fail_at(dir, Fault::TooDeep, "lies deeper than " + std::to_string(_limits.max_depth) + " levels");
                return;
            }
            const std::uint64_t end = std::uint64_t(first) + count;
            if (first == 0) {
                fail_at(dir, Fault::Loop, "its children start at the root");
                return;
            }
            if (end > _capacity) {
                fail_at(dir, Fault::ChildRange, "children " + std::to_string(first) + " to " + std::to_string(end)
                                                    + " lie outside the tree's " + std::to_string(_capacity) + " entries");
                return;
            }
            if (end > reachable) {
                fail_at(dir, Fault::TooManyEntries, "children reach entry " + std::to_string(end) + ", past the limit of "
                                                        + std::to_string(_limits.max_entries));
                return;
            }
            std::uint32_t previous_hash = 0;
            for (std::uint32_t child = first; child < end; ++child) {
                if (seen[child]) {
                    fail_at(dir, Fault::Loop, "child " + std::to_string(child) + " is already part of the tree");
                    return;
                }
                seen[child] = true;
                if (++_report.entries > _limits.max_entries) {
                    fail(Fault::TooManyEntries, "more than " + std::to_string(_limits.max_entries) + " entries");
                    return;
                }
                std::uint32_t hash = 0;
                if (!name(child, &hash))
                    return;
                if (child > first && hash < previous_hash) {
                    fail_at(child, Fault::ChildOrder, "sorts before its elder sibling, so lookups would not find it");
                    return;
                }
                previous_hash = hash;
                _report.depth = std::max(_report.depth, depth + 1);
                const std::uint16_t flags = be16(entry(child) + 4);
                if (flags == FLAG_DIRECTORY)
                    queue.emplace_back(child, depth + 1);
                else if (!file(child, flags))
                    return;
            }
        }
    }

    bool name(std::uint32_t index, std::uint32_t *hash)
    {
        const std::uint64_t at = _names + std::uint64_t(be32(entry(index)));
        if (!inside(at, 6))
            return fail_at(index, Fault::NameOutside, "its name lies past the end of the file");
        const std::uint32_t units = be16(_d + at);
        if (units == 0 || units > _limits.max_name_units)
            return fail_at(index, Fault::BadName, "a name of " + std::to_string(units) + " characters");
        if (!inside(at + 6, std::uint64_t(units) * 2))
            return fail_at(index, Fault::NameOutside, "its name runs past the end of the file");
        const unsigned char *text = _d + at + 6;
        for (std::uint32_t i = 0; i < units; ++i) {
            const std::uint16_t c = be16(text + 2 * i);
            if (c == 0 || c == '/')
                return fail_at(index, Fault::BadName, "its name holds '/' or a NUL character");
        }
        *hash = be32(_d + at + 2);
        if (*hash != name_hash(text, units))
            return fail_at(index, Fault::NameHash, "the stored name hash does not match the name");
        return true;
    }

    bool file(std::uint32_t index, std::uint16_t flags)
    {
        if (flags != 0 && flags != FLAG_ZLIB && flags != FLAG_ZSTD)
            return fail_at(index, Fault::EntryFlags, "unknown flags " + std::to_string(flags));
        if (_version >= 3 && (flags & ~_file_flags))
            return fail_at(index, Fault::Compression, "compressed in a way the header does not declare");
        const std::uint64_t at = _data + std::uint64_t(be32(entry(index) + 10));
        if (!inside(at, 4))
            return fail_at(index, Fault::DataOutside, "its data length lies past the end of the file");
        const std::uint64_t length = be32(_d + at);
        if (!inside(at + 4, length))
            return fail_at(index, Fault::DataOutside, "its " + std::to_string(length) + " bytes run past the end of the file");
        std::uint64_t expanded = length;
        if (flags == FLAG_ZLIB && !zlib(index, _d + at + 4, length, &expanded))
            return false;
        if (flags == FLAG_ZSTD && !zstd(index, _d + at + 4, length, &expanded))
            return false;
        ++_report.files;
        _report.expanded_bytes += expanded;
        return true;
    }

    // Qt's zlib form: the expanded size, then a zlib stream.
    bool zlib(std::uint32_t index, const unsigned char *p, std::uint64_t length, std::uint64_t *expanded)
    {
        if (length < 6)
            return fail_at(index, Fault::Compression, "a zlib entry too short for its header");
        *expanded = be32(p);
        if (*expanded > _limits.max_expanded_file)
            return fail_at(index, Fault::Compression, "claims to expand to " + std::to_string(*expanded) + " bytes");
        const unsigned cmf = p[4], flg = p[5];
        if ((cmf & 0x0f) != 8 || (cmf >> 4) > 7 || ((cmf << 8) | flg) % 31 != 0 || (flg & 0x20))
            return fail_at(index, Fault::Compression, "no valid zlib stream header");
        return true;
    }

    // One zstd frame whose header states its content size (Qt sizes its
    // buffer from it).
    bool zstd(std::uint32_t index, const unsigned char *p, std::uint64_t length, std::uint64_t *expanded)
    {
        if (length < 6 || p[0] != 0x28 || p[1] != 0xb5 || p[2] != 0x2f || p[3] != 0xfd)
            return fail_at(index, Fault::Compression, "not a zstd frame");
        const unsigned descriptor = p[4];
        const unsigned fcs_flag = descriptor >> 6;
        const bool single_segment = (descriptor >> 5) & 1;
        if ((descriptor >> 3) & 1)
            return fail_at(index, Fault::Compression, "a zstd frame with its reserved bit set");
        if (descriptor & 3)
            return fail_at(index, Fault::Compression, "a zstd frame that needs a dictionary");
        static constexpr unsigned FCS_BYTES[4] = {0, 2, 4, 8};
        const unsigned fcs_bytes = fcs_flag == 0 && single_segment ? 1 : FCS_BYTES[fcs_flag];
        if (fcs_bytes == 0)
            return fail_at(index, Fault::Compression, "a zstd frame without its content size");
        const std::uint64_t fcs_at = 5 + (single_segment ? 0 : 1);
        if (fcs_at + fcs_bytes > length)
            return fail_at(index, Fault::Compression, "a zstd frame header longer than the entry");
        std::uint64_t size = 0;
        for (unsigned i = 0; i < fcs_bytes; ++i)
            size |= std::uint64_t(p[fcs_at + i]) << (8 * i);
        if (fcs_bytes == 2)
            size += 256;
        if (size > _limits.max_expanded_file)
            return fail_at(index, Fault::Compression, "claims to expand to " + std::to_string(size) + " bytes");
        *expanded = size;
        return true;
    }

    const unsigned char *_d;
    std::uint64_t _size;
    Limits _limits;
    Report _report;
    std::uint32_t _version = 0;
    std::uint64_t _tree = 0, _data = 0, _names = 0;
    std::uint32_t _file_flags = 0;
    std::uint64_t _entry_size = 22;
    std::uint64_t _capacity = 0;
};

} // namespace detail

// Walks the whole file; the first fault found decides the report.
inline Report check(const unsigned char *data, std::size_t size, const Limits &limits = {})
{
    if (data == nullptr)
        size = 0;
    return detail::Walker(data, size, limits).run();
}

} // namespace rcc_check
