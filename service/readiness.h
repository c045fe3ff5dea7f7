#pragma once

#include <QString>

// Tells systemd how the service is doing (Type=notify). Every call is a
// no-op when the service was not started by systemd (NOTIFY_SOCKET unset).
namespace service::readiness {

// The database is open and the socket listens; `status` is shown by
// "systemctl status".
void ready(const QString &status);
void stopping();

} // namespace service::readiness
