// Private to the layer table: the conversions shared by the commit, the animation step and the
// group operations.
#pragma once

#include <algorithm>
#include <cstdint>

#include "graphics/layer/layer_record.h"

// Floats become colour bytes only here, clamped first, so no tween overshoot wraps a byte.
inline uint32_t ColorByte(float v) {
    return static_cast<uint32_t>(std::clamp(v, 0.0f, 255.0f));
}

inline uint32_t PackColor(const LayerColor& c) {
    return ColorByte(c[3]) << 24 | ColorByte(c[0]) << 16 | ColorByte(c[1]) << 8 | ColorByte(c[2]);
}

// The alpha byte from alpha 0.0-1.0 over the colour bits of the top-left vertex, on all four.
inline void SetVertexAlpha(LayerRecord& r, float alpha) {
    const uint32_t argb = ColorByte(alpha * 255.0f) << 24 | (r.vertices[0].diffuse & 0x00FFFFFFu);
    for (LayerVertex& v : r.vertices) {
        v.diffuse = argb;
    }
}

// The rectangle at (x, y) of w x h, with the half-pixel offset that maps texels 1:1.
inline void PlaceRect(LayerRecord& r, float x, float y, float w, float h) {
    const float left = x - 0.5f;
    const float top = y - 0.5f;
    r.vertices[0].x = left;
    r.vertices[0].y = top;
    r.vertices[1].x = left + w;
    r.vertices[1].y = top;
    r.vertices[2].x = left + w;
    r.vertices[2].y = top + h;
    r.vertices[3].x = left;
    r.vertices[3].y = top + h;
}

// Clock times compared by signed difference, so a wrap of the 32-bit clock changes nothing.
inline bool IsBefore(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) < 0;
}
