// OutputDebugStringA: diagnostic text goes to stderr, converted from CP932 to UTF-8 so it can be
// read in a terminal (bytes that do not convert are written as they are). Paths there take this
// system's own form: every '\' that is a character of its own becomes '/', while the second
// byte 0x5C of a two-byte character such as "表" stays.
#pragma once

#include "platform/core/win_types.h"

namespace plat {

void OutputDebugStringA(LPCSTR text);

}  // namespace plat
