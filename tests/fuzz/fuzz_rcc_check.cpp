// Fuzzes the structural pack check. Whatever it lets through is mounted
// from a guarded copy and every entry read back through Qt's resource
// system: a pack that passes the check must never make Qt read outside the
// file, loop, or fail on a size the check allowed.
#include "common/rcc_check.h"

#include <QDirIterator>
#include <QFile>
#include <QResource>
#include <QString>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// The input copied so that it ends where an inaccessible page begins, with
// another such page in front: a read past either end faults at once
// (Qt itself is not instrumented, so ASan would not see it).
class GuardedCopy {
public:
    GuardedCopy(const uint8_t *data, size_t size)
    {
        const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
        const size_t body = (size + page - 1) / page * page;
        _length = body + 2 * page;
        void *map = mmap(nullptr, _length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (map == MAP_FAILED)
            std::abort();
        _base = static_cast<uint8_t *>(map);
        mprotect(_base, page, PROT_NONE);
        mprotect(_base + page + body, page, PROT_NONE);
        _data = _base + page + body - size;
        std::memcpy(_data, data, size);
    }
    ~GuardedCopy() { munmap(_base, _length); }
    const uchar *data() const { return _data; }

private:
    uint8_t *_base = nullptr;
    uint8_t *_data = nullptr;
    size_t _length = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const rcc_check::Report report = rcc_check::check(data, size);
    if (report.ok() != report.reason.empty())
        std::abort();
    if (!report.ok())
        return 0;
    if (report.entries < 1 || report.files >= report.entries)
        std::abort();

    const GuardedCopy copy(data, size);
    const QString root = QStringLiteral("/fuzz");
    // Qt may still refuse the file on its own grounds; nothing to read then.
    if (!QResource::registerResource(copy.data(), root))
        return 0;
    QDirIterator it(QStringLiteral(":/fuzz"), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    uint32_t seen = 0;
    while (it.hasNext()) {
        if (++seen > report.entries)
            std::abort(); // more entries listed than the walk counted: a loop
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly))
            (void)f.read(1 << 16);
    }
    QResource::unregisterResource(copy.data(), root);
    return 0;
}
