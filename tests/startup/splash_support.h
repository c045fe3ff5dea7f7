#pragma once

// Helpers of the splash and information-screen tests: an animation driver
// whose time the test advances, and real resource packs built with rcc.

#include "manual_animation_driver.h"

#include "rcc_pack.h"

#include <QAnimationDriver>
#include <QCoreApplication>
#include <QTemporaryDir>

namespace test_support {

using ManualAnimationDriver = ::ManualAnimationDriver;

// A pack file (rcc --binary) holding the given files at its root, as the
// publisher builds them.
class TempPack {
public:
    using Files = PackFiles;

    explicit TempPack(const Files &files) { build_pack(_dir.filePath(QStringLiteral("tree")), files, path()); }

    QString path() const { return _dir.filePath(QStringLiteral("pack.pck")); }

private:
    QTemporaryDir _dir;
};

} // namespace test_support
