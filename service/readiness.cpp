/*
 * Reports start and stop to systemd through sd_notify, ignoring its result.
 */
#include "readiness.h"

#include <systemd/sd-daemon.h>

namespace service::readiness {

void ready(const QString &status)
{
    // Newlines separate assignments, so status must be one line.
    const QByteArray message = QByteArrayLiteral("READY=1\nSTATUS=") + status.toUtf8();
    sd_notify(0, message.constData());
}

void stopping()
{
    sd_notify(0, "STOPPING=1");
}

} // namespace service::readiness
