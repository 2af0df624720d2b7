// Private to the animated-character code: the small conversions its halves share.
#pragma once

#include <cstdint>
#include <string_view>

namespace character {

// Saturating float-to-int32 conversions: NaN gives 0, values beyond the range its end.
int32_t SaturateToInt32(double v);
// Pixels the character of that file stands lower (the first five bytes, folding ASCII case).
int32_t VerticalOffset(std::string_view fileName);
// The name cut to at most maxBytes bytes without splitting a double-byte character.
std::string_view CutWhole(std::string_view name, size_t maxBytes);

}  // namespace character
