/*
 * Defines the kit's logging category, with debug messages off by default.
 */
#include "kit/kit_log.h"

Q_LOGGING_CATEGORY(lc_kit, "zelmora.kit", QtInfoMsg)
