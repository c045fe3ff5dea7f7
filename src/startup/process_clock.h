#pragma once

#include <QtGlobal>

namespace boot {

// Monotonic milliseconds since this process started (not since main() or
// the splash began): on Linux the kernel's record of the process start is
// used, so library loading and static start-up count too.
qint64 msec_since_process_start();

} // namespace boot
