// Private: the span kernel of the fast paths. It gives exactly the bytes of the general
// per-pixel path for what it accepts: a run of 1:1 texels (or one constant colour), stage 0
// made of texture and diffuse selections or products, any alpha test, ONE/ZERO or source-alpha
// blending, and depth work that is at most writing one known value.
#pragma once

#include <cstdint>

namespace plat {

struct SpanParams {
    // Fragment = round(((texel | texForce) * multiplier) / 255) per channel.
    uint32_t texForce = 0;
    uint32_t multiplier = 0xFFFFFFFFu;
    uint8_t alphaFunc = 8;  // D3DCMP_ALWAYS
    uint8_t alphaRef = 0;
    bool blend = false;
    bool targetOpaque = false;  // X8 target: the unused byte stays 255
    bool writeDepth = false;
    uint32_t depthValue = 0;  // 24-bit
};

// `texels` may be null: then every texel is opaque white. `depth` may be null.
void SpanKernel(const SpanParams& p, const uint32_t* texels, uint32_t* out, uint32_t* depth,
                int count);

// row[i] = (row[i] & keep) | set for count pixels; keep 0 is a plain fill.
void FillSpan(uint32_t* row, int count, uint32_t keep, uint32_t set);

}  // namespace plat
