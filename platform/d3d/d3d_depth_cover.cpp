/*
 * Replays the two cover steps of a depth surface over a band of rows: expansion writes the clear
 * value and then the one drawn value wherever a bit is set, while a reset only zeroes bits.
 */
#include "platform/d3d/d3d_depth_cover.h"

#include <algorithm>

#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/d3d_span.h"

namespace plat {

void ExpandCoverRows(SurfaceImpl& d, const Box& area, uint32_t clear, bool hasWrite,
                     uint32_t written, int y0, int y1) {
    const Box b = area.Intersect(d.Whole()).Intersect(Box{0, y0, static_cast<int>(d.width), y1});
    const size_t words = d.CoverWords();
    for (int y = b.y0; y < b.y1; ++y) {
        uint32_t* row = d.pixels.get() + static_cast<size_t>(y) * d.width;
        FillSpan(row + b.x0, b.x1 - b.x0, 0, clear);
        if (!hasWrite)
            continue;
        const uint64_t* bits = d.coverBits.data() + static_cast<size_t>(y) * words;
        // With x0 = 70 and x1 = 130, words 1 and 2 are read, and the test below drops their bits
        // outside the box.
        for (size_t w = static_cast<size_t>(b.x0) / 64; w * 64 < static_cast<size_t>(b.x1); ++w) {
            // Each turn drops the lowest set bit, so only marked pixels are visited: 0b1010 gives
            // offsets 1, then 3.
            for (uint64_t m = bits[w]; m != 0; m &= m - 1) {
                const size_t x = w * 64 + static_cast<size_t>(__builtin_ctzll(m));
                if (x >= static_cast<size_t>(b.x0) && x < static_cast<size_t>(b.x1))
                    row[x] = written;
            }
        }
    }
}

void ResetCoverRows(const Command& cmd, int y0, int y1) {
    SurfaceImpl& d = *cmd.depth;
    const Box b = cmd.area.Intersect(Box{0, y0, static_cast<int>(d.width), y1});
    const size_t words = d.CoverWords();
    for (int y = b.y0; y < b.y1; ++y)
        std::fill_n(d.coverBits.data() + static_cast<size_t>(y) * words, words, uint64_t{0});
}

}  // namespace plat
