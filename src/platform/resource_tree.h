#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <optional>

namespace platform {

// The application resource tree: the installed files compiled into the
// binary under ":/zelmora", overlaid by mounted resource packs. Every
// resource read goes through here, newest mounted pack first, because a
// compiled-in resource always wins over a later registerResource() at the
// same path.
class ResourceTree {
public:
    // Relative paths such as "locales/en.json" (a leading '/' is ignored).
    static bool exists(const QString &path);
    static std::optional<QByteArray> read(const QString &path);
    // The Qt resource path (":/…") that answers `path`, or empty when none.
    static QString resolve(const QString &path);
    // Files directly under a folder, merged over all layers, sorted.
    static QStringList list(const QString &folder);

    // Registers a pack file (rcc --binary) above everything mounted so far.
    // Returns false when the file is not a valid resource file.
    static bool mount(const QString &pack_file);
    static QStringList mounted();
    // Tests only: drop every mounted pack.
    static void unmount_all();

    static constexpr const char *INSTALLED_ROOT = ":/zelmora/";
};

} // namespace platform
