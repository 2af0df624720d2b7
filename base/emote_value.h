// The rows that drive animated-character variables: a pattern row sets one variable to a value,
// a wait-pose row gives the range an idle variation picks from. The define data owns the lists
// (scenario/define), the layer table and the character code read them (graphics/). A list ends at
// its first row with an empty name, or at the end of its span.
#pragma once

#include <array>
#include <cstdint>

inline constexpr int kEmoteNameBytes = 100;  // 99 bytes and the NUL

struct EmoteValue {
    std::array<char, kEmoteNameBytes> name{};
    float value = 0.0f;
};

struct EmoteValueRange {
    std::array<char, kEmoteNameBytes> name{};
    float minimum = 0.0f;
    float maximum = 0.0f;
};
