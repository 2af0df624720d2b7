// A face with fixed metrics for layout tests: every double-byte character advances by the font
// height and every single-byte one by half of it, with bearing 0 and ink over the whole cell, so a
// 15 x 30 font gives 30 x 30 and 15 x 30 glyph cells. It is a small TrueType font made in memory,
// written to a folder and added to the fonts of this process only.
#pragma once

#include <string>

namespace plat {

// The face name to ask for (ASCII, so the same in CP932).
inline constexpr const char* kFixedTestFace = "VelmoraFixedTest";

// The font file's bytes.
std::string BuildFixedTestFont();
// Writes the font into the folder and makes it resolvable by its name; false when the file cannot
// be written or the font service refuses it. Later calls do nothing and give the first result.
bool InstallFixedTestFace(const std::string& folder);

}  // namespace plat
