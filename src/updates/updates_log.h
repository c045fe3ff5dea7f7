#pragma once

#include <QLoggingCategory>

// The update service's decisions and failures, in every build. (The
// "[UpdateGuard] " lines on standard output are a development run's test
// interface and stay separate.)
Q_DECLARE_LOGGING_CATEGORY(lc_updates)
