// The parameters of a scenario transition or shake, worked out from the command's operands, the
// player's effect setting and the play mode: a pure function, so the rules are testable alone.
#pragma once

#include <array>
#include <cstdint>

#include "graphics/effect/effect_params.h"
#include "graphics/layer/layer_record.h"

struct EffectOperands {
    uint8_t type = 0;
    int32_t duration = 0;
    std::array<uint8_t, 5> fill{};  // colour fade: red, green, blue, from-alpha, to-alpha
    int32_t rotation = 0;           // rotation: thousandths of a degree per update
    int32_t interval = 0;           // shake: interval, amplitudes, seeded flag
    int32_t amplitudeX = 0;
    int32_t amplitudeY = 0;
    int32_t seeded = 0;
};

struct EffectBuild {
    EffectParams params;
    bool saveEffect = false;  // the record keeps the shake for a restored game
    bool storeFade = false;   // the record keeps the fade colour
    std::array<uint8_t, 4> fadeColor{};
};

// effectSetting 2 runs every effect at once; in skip mode effects run short, and the plain
// transitions become cuts. Fades, rotations and shakes keep their type.
EffectBuild BuildEffect(const EffectOperands& operands, int effectSetting, int32_t playMode);

// The layer record a cut-in starts from: moved over ms (16 for 0), faded in when asked.
LayerRecord BuildCutInRecord(int32_t layer, uint32_t width, uint32_t height, float x, float y,
                             float targetX, float targetY, int32_t ms, bool fade);
// The record a cut-out moves its layer by, faded out when asked.
LayerRecord BuildCutOutRecord(int32_t layer, float targetX, float targetY, int32_t ms, bool fade);
