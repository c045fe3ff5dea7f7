#pragma once

// The logging category of src/startup: "zelmora.startup". Warnings and info
// show by default, debug lines on request
// (QT_LOGGING_RULES="zelmora.startup.debug=true"). No line carries a token,
// password or key.

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lc_startup)
