/*
 * Defines the logging category that the header declares, named zelmora.updates.
 */
#include "updates/updates_log.h"

Q_LOGGING_CATEGORY(lc_updates, "zelmora.updates")
