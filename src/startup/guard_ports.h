#pragma once

#include "startup/boot_updates.h"

#include <QPointer>
#include <memory>

class UpdateGuard;

// The boot splash's port onto the process-wide update service.
class GuardBootUpdates : public BootUpdates {
    Q_OBJECT
public:
    explicit GuardBootUpdates(UpdateGuard *guard, QObject *parent = nullptr);

    // A port onto the registered service, or null when the run has none.
    static std::unique_ptr<BootUpdates> from_registry();

    void start_boot_check() override;
    void mount_for_boot() override;
    int pack_revision() const override;
    void report_failed() override;

private:
    QPointer<UpdateGuard> _guard;
};
