/*
 * Reads the system's wall clock through Qt in whole seconds.
 */
#include "clock.h"

#include <QDateTime>

namespace service {

qint64 SystemClock::now() const
{
    return QDateTime::currentSecsSinceEpoch();
}

} // namespace service
