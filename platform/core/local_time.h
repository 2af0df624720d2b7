// The local date and time in the shape of GetLocalTime, for the save slots' time stamps.
// Tests fix the reported time so stamped records are reproducible.
#pragma once

#include "platform/core/win_types.h"

namespace plat {

void GetLocalTime(SYSTEMTIME* out);

// Test hook: while set, GetLocalTime reports this time. Null returns to the real clock.
void SetFixedLocalTime(const SYSTEMTIME* fixed);

}  // namespace plat
