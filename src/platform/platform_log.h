#pragma once

// The logging category of src/platform: "zelmora.platform". Warnings and info
// show by default, debug lines on request
// (QT_LOGGING_RULES="zelmora.platform.debug=true"). No line carries a token,
// password or key.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lc_platform)
