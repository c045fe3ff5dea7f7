/*
 * Defines the family logging category; debug messages are off by default.
 */
#include "family/family_log.h"

Q_LOGGING_CATEGORY(lc_family, "zelmora.family", QtInfoMsg)
