// OutputDebugStringA: diagnostic text goes to stderr, converted from CP932 to UTF-8 so it can be
// read in a terminal (bytes that do not convert are written as they are).
#pragma once

#include "platform/core/win_types.h"

namespace plat {

void OutputDebugStringA(LPCSTR text);

}  // namespace plat
