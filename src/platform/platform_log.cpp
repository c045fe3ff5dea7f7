#include "platform/platform_log.h"

Q_LOGGING_CATEGORY(lc_platform, "zelmora.platform", QtInfoMsg)
