#include "startup/guard_ports.h"

#include "startup/startup_log.h"
#include "updates/update_guard.h"

#include <qcoro/qcorotask.h>

GuardBootUpdates::GuardBootUpdates(UpdateGuard *guard, QObject *parent)
    : BootUpdates(parent), _guard(guard)
{
    if (_guard)
        connect(_guard.data(), &UpdateGuard::download_progress, this, &BootUpdates::download_progress);
}

std::unique_ptr<BootUpdates> GuardBootUpdates::from_registry()
{
    UpdateGuard *guard = UpdateGuard::instance();
    if (!guard)
        return nullptr;
    return std::make_unique<GuardBootUpdates>(guard);
}

void GuardBootUpdates::start_boot_check()
{
    if (!_guard) {
        emit check_ended();
        return;
    }
    // The check goes on by itself; only its end is of interest here.
    QCoro::connect(_guard->check_for_updates(CheckMode::boot), this,
                   [this](const CheckResult &) { emit check_ended(); });
}

void GuardBootUpdates::mount_for_boot()
{
    if (!_guard)
        return;
    const MountResult mounted = _guard->mount_for_boot();
    if (mounted.rolled_back)
        qCWarning(lc_startup) << "a pack that did not start was rolled back; now running pack revision"
                              << mounted.revision;
    else
        qCInfo(lc_startup) << "running pack revision" << mounted.revision;
}

int GuardBootUpdates::pack_revision() const
{
    return _guard ? _guard->pack_revision() : 0;
}

void GuardBootUpdates::report_failed()
{
    if (_guard)
        _guard->report_failed();
}
