// What the data-file tools share: Linux paths handed to the engine's file classes, and the one
// line a failed step prints.
#pragma once

#include <string>
#include <string_view>

#include "base/file/file_result.h"

namespace tool {

// The code's name, e.g. "FILE_OPEN_FAILED".
const char* ResultName(FileResult result);

// A Linux path (UTF-8) as the engine's file calls take it: the same path in CP932, which they
// resolve with '/' as a separator, absolute or relative to the current folder. False when the
// path has no CP932 form.
bool EnginePath(const std::string& linuxPath, std::string& enginePath);

// Prints "<tool>: <step>: <code name> (<number>)" to stderr and returns 1, the exit status.
int Fail(const char* tool, const std::string& step, FileResult result);
// Prints "<tool>: <message>" to stderr and returns 1.
int Fail(const char* tool, const std::string& message);

// The CP932 name as UTF-8; bytes that do not convert are written as \xHH.
std::string PrintableName(std::string_view cp932);

}  // namespace tool
