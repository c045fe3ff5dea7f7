/*
 * Defines the logging category that startup code writes to, debug lines off.
 */
#include "startup/startup_log.h"

Q_LOGGING_CATEGORY(lc_startup, "zelmora.startup", QtInfoMsg)
