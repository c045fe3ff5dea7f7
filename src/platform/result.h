#pragma once

// The client's result type is common/result.h; these names keep the
// publisher's spelling (platform::Result) compiling until it moves over.
#include "common/result.h"

namespace platform {

using zelmora::Error;
using zelmora::Result;
using zelmora::Unit;

} // namespace platform
