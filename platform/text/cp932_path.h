// The last path separator of a CP932 path, for taking the file name off a Windows path.
#pragma once

#include "platform/core/win_types.h"

namespace plat {

// The last '\' or '/' of the text that is a character of its own, walking CP932 characters from
// the start (so the 0x5C second byte of "ソ" or "表" is never taken for one); null when there is
// none or the text is null.
LPCSTR FindLastPathSeparator(LPCSTR text);

}  // namespace plat
