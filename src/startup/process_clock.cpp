#include "startup/process_clock.h"

#include <QElapsedTimer>
#include <QFile>
#include <ctime>
#include <unistd.h>

namespace boot {
namespace {

// Milliseconds between boot and the process start, or -1 when unknown.
// Field 22 of /proc/self/stat is the start time in clock ticks since boot;
// the command name (field 2) may hold spaces, so fields are counted after
// its closing parenthesis.
qint64 process_start_since_boot_msec()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    if (close < 0)
        return -1;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    // After the name: field 3 is index 0, so field 22 is index 19.
    if (fields.size() < 20)
        return -1;
    bool ok = false;
    const qint64 ticks = fields.at(19).toLongLong(&ok);
    const long hz = sysconf(_SC_CLK_TCK);
    if (!ok || hz <= 0)
        return -1;
    return ticks * 1000 / hz;
}

qint64 boot_time_msec()
{
    timespec now{};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1;
    return qint64(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

struct Origin {
    Origin()
    {
        timer.start();
        const qint64 started = process_start_since_boot_msec();
        const qint64 now = boot_time_msec();
        if (started >= 0 && now >= started)
            offset = now - started;
    }
    QElapsedTimer timer;
    qint64 offset = 0; // process age when the timer started
};

// Started during static initialisation, as early as this library allows.
const Origin &origin()
{
    static const Origin value;
    return value;
}
[[maybe_unused]] const Origin &early = origin();

} // namespace

qint64 msec_since_process_start()
{
    return origin().offset + origin().timer.elapsed();
}

} // namespace boot
