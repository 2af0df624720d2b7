// The parameters of one screen transition or shake. The scenario's effect commands fill them and
// the save record keeps a copy while a shake runs, so a loaded game can start the shake again.
// The record is stored in the save file at 36 bytes; the save codec writes it field by field.
#pragma once

#include <array>
#include <cstdint>

// The transitions. Any value not listed crossfades like EFFECT_CROSSFADE.
enum EffectType : int32_t {
    EFFECT_CUT = 0,
    EFFECT_CROSSFADE = 1,
    EFFECT_SLIDE_OUT_DOWN = 2,
    EFFECT_SLIDE_OUT_UP = 3,
    EFFECT_SLIDE_OUT_RIGHT = 4,
    EFFECT_SLIDE_OUT_LEFT = 5,
    EFFECT_TILES_RANDOM_8 = 10,
    EFFECT_TILES_RANDOM_16 = 11,
    EFFECT_TILES_ROWS = 20,
    EFFECT_TILES_SPIRAL = 21,
    EFFECT_STRIPES_BOTH = 30,
    EFFECT_STRIPES_LEFT = 31,
    EFFECT_BANDS = 32,
    EFFECT_BOXES = 33,
    EFFECT_STRIPS_4 = 34,
    EFFECT_STRIPS_8 = 35,
    EFFECT_COLOR_FADE = 40,
    EFFECT_ROTATE_OUT = 70,
    EFFECT_SHAKE = 71,
};

struct EffectParams {
    int32_t type = 0;       // EffectType
    uint32_t duration = 0;  // milliseconds; for a shake a count of 16-ms ticks
    // Fill red, green, blue, from-alpha and to-alpha of a colour fade.
    std::array<uint8_t, 5> fill{};
    std::array<uint8_t, 3> reserved13{};
    float rotation = 0.0f;  // degrees per update of the rotating transition
    float shakeX = 0.0f;    // shake amplitudes in pixels
    float shakeY = 0.0f;
    int32_t shakeInterval = 0;  // ticks
    int32_t seeded = 0;         // 1: the shake reseeds the generator with its start time
};

inline constexpr uint32_t kEffectParamsBytes = 36;
static_assert(sizeof(EffectParams) == kEffectParamsBytes);
