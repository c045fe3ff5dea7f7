#pragma once

#include <QObject>

// What the boot splash uses of the update service: one check in "boot"
// mode, its download progress, the boot mount, the mounted revision and the
// failure report. The entry point hands the splash the update service
// through this port (or none when the service is absent).
class BootUpdates : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Starts check_for_updates in "boot" mode and returns at once;
    // check_ended follows when the check has ended (possibly before this
    // returns, for a refusal such as "disabled").
    virtual void start_boot_check() = 0;
    // The boot mount; its result is not used by the splash.
    virtual void mount_for_boot() = 0;
    // Revision of the pack mounted at this start, 0 for the installed version.
    virtual int pack_revision() const = 0;
    // The application scene could not be started from the mounted pack.
    virtual void report_failed() = 0;

signals:
    void download_progress(qint64 received, qint64 total);
    void check_ended();
};
