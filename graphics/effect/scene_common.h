// Private to the scene and transition code: the helpers both halves share.
#pragma once

#include <cstdint>
#include <string_view>

#include "graphics/layer/layer_record.h"

namespace scene {

inline constexpr int kPositionCount = 6;      // script positions 0-5
inline constexpr int kAnimatedSlotCount = 5;  // slots with a render target
inline constexpr int kCutInCount = 47;        // cut-ins 0-46 stay below the display cover
inline constexpr float kCoordLimit = 100000.0f;
inline constexpr float kShakeLimit = 2048.0f;

inline int32_t CharacterLayer(int slot) {
    return LAYER_CHARACTER + 4 * slot;
}
inline int32_t LeavingLayer(int slot) {
    return LAYER_CHARACTER + 1 + 4 * slot;
}
inline int32_t OldCharacterLayer(int slot) {
    return LAYER_OLD_CHARACTER + slot;
}

// Non-finite values count as 0 and the rest are bounded, so every later conversion to int32 is
// defined and no layer is sent to infinity.
float Bounded(float v, float limit);
inline float Coord(float v) {
    return Bounded(v, kCoordLimit);
}
int32_t TruncToInt(float v);

// The play screen runs in skip mode: every scene change is immediate.
bool IsSkipMode();
// One diagnostic line.
// One diagnostic line: what was refused and what would have been accepted.
void Refuse(std::string_view what, int64_t value, std::string_view accepted);

// The animated-character file for a ".psb" name: the name when the archive or "cg\" holds it,
// else the test character.
std::string_view ChooseEmoteFile(std::string_view name);

// Commits a copy of the table's record again; a delayed start it carries stays where it was.
void Recommit(LayerRecord& copy);

// Before a copy is committed over it, the record gives up what it holds, in use or not.
void GiveUp(int32_t number);

}  // namespace scene
