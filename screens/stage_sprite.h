// The one kind of layer most screens commit: an opaque white-tinted quad cut from a named sheet
// under cg\, at its source size.
#pragma once

#include <cstdint>

struct StageSprite {
    int32_t layer = 0;
    int32_t group = 0;
    float x = 0.0f;
    float y = 0.0f;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t srcX = 0;
    uint32_t srcY = 0;
    const char* sheet = nullptr;  // null: an untextured quad
};

// Alpha 1.0, colour white, visible; the source rectangle is the layer's size.
void CommitStageSprite(const StageSprite& sprite);
