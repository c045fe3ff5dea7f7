/*
 * Turns the ZELMORA_* build macros into typed constants for the rest of the program, and stops the
 * compile when the package name is not defined.
 */
#include "updates/build_info.h"

#ifndef ZELMORA_PACKAGE_NAME
#error "ZELMORA_PACKAGE_NAME must be defined by the build"
#endif

const QString BuildInfo::PACKAGE_NAME = QStringLiteral(ZELMORA_PACKAGE_NAME);
const int BuildInfo::VERSION_CODE = ZELMORA_VERSION_CODE;
const QString BuildInfo::VERSION_NAME = QStringLiteral(ZELMORA_VERSION_NAME);
const QString BuildInfo::UPDATES_BASE_URL = QStringLiteral(ZELMORA_UPDATES_BASE_URL);
const bool BuildInfo::DEVELOPMENT = ZELMORA_DEVELOPMENT_RUN != 0;
