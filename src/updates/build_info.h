#pragma once

#include <QString>

// Constants that identify the installed build. They come from the CMake
// cache variables ZELMORA_PACKAGE_NAME, ZELMORA_VERSION_CODE,
// ZELMORA_VERSION_NAME, ZELMORA_UPDATES_BASE_URL and ZELMORA_DEVELOPMENT.
// The values live in build_info.cpp so that changing a setting rebuilds
// one file, not every user of this header.
struct BuildInfo {
    // Reverse-domain identifier; a manifest must name exactly this package.
    static const QString PACKAGE_NAME;
    // Integer version of the installer, tested against manifest ranges.
    static const int VERSION_CODE;
    // Version text shown to users.
    static const QString VERSION_NAME;
    // Root of everything on the updates host: HTTPS, ending in "/".
    static const QString UPDATES_BASE_URL;
    // True in development runs, which may read the update test variables.
    static const bool DEVELOPMENT;
};
