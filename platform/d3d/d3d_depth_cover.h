// Private to platform/d3d: the depth cover, a shortcut for the engine's frames, which clear the
// depth-stencil surface whole and then draw with depth and stencil tests that cannot fail.
//
// Invariant. While a depth-stencil surface's cover is active, its true content is: every pixel
// is `coverClear`, except where its bit in `coverBits` is set, where it is `coverWritten`.
// No bit is set outside `coverDirty`; outside `coverStale` the pixel memory holds `coverClear`
// already. The pixel memory is not the content there: every command that reads or writes depth
// values any other way, and every lock, first writes the true values out (`expandFirst`,
// ExpandCoverRows), and the cover ends. So a frame's bytes are the same with the cover as
// without it (the reference tests draw both ways); the shortcut only saves moving four bytes a
// pixel for draws that change no value or write the one value the cover allows.
//
// Recording decides (d3d_device_draw.cpp: a whole clear to one value starts or resets the
// cover, a draw is placed on it or expands it); replay (here and in the span kernels) follows
// the command's CoverStep.
#pragma once

#include <algorithm>
#include <cstdint>

#include "platform/d3d/d3d_box.h"

namespace plat {

class SurfaceImpl;
struct Command;

// A command's part in its depth surface's cover, set when it is recorded.
struct CoverStep {
    // A clear that only zeroes the bits in `area` instead of writing values.
    bool coverReset = false;
    // A draw whose tests cannot fail: the depth values are left alone...
    bool onCover = false;
    // ...and, with this, the bits of the pixels it writes are set.
    bool coverSet = false;
    // Before the command runs, the cover is written out as values over `expandArea`.
    bool expandFirst = false;
    Box expandArea;
    uint32_t expandClear = 0;
    bool expandHasWrite = false;
    uint32_t expandWritten = 0;
};

// Writes a depth surface's cover out as values over `area`, rows [y0, y1).
void ExpandCoverRows(SurfaceImpl& depth, const Box& area, uint32_t clear, bool hasWrite,
                     uint32_t written, int y0, int y1);
// A `coverReset` clear over rows [y0, y1): the bits in its area go to zero.
void ResetCoverRows(const Command& clear, int y0, int y1);

// Sets the bits of pixels [x0, x1) in a row of 64-bit words.
inline void SetCoverRun(uint64_t* row, int x0, int x1) {
    for (int x = x0; x < x1;) {
        const int shift = x & 63;
        const int n = std::min(64 - shift, x1 - x);
        const uint64_t ones = n == 64 ? ~uint64_t{0} : ((uint64_t{1} << n) - 1);
        row[x >> 6] |= ones << shift;
        x += n;
    }
}

// Sets `bits` (one per pixel, pixel x first) at bit x of a row of 64-bit words. Words are
// touched only where a bit is set, so the word after a row's last pixel is never written.
inline void SetCoverBits(uint64_t* row, int x, uint32_t bits) {
    if (bits == 0)
        return;
    const int shift = x & 63;
    uint64_t* word = row + (x >> 6);
    word[0] |= static_cast<uint64_t>(bits) << shift;
    if (shift != 0 && (static_cast<uint64_t>(bits) >> (64 - shift)) != 0)
        word[1] |= static_cast<uint64_t>(bits) >> (64 - shift);
}

// Sets 64 bits, pixel by pixel, at any bit of a cover row.
inline void SetCoverBits64(uint64_t* row, int x, uint64_t bits) {
    if (bits == 0)
        return;
    const int shift = x & 63;
    uint64_t* word = row + (x >> 6);
    word[0] |= bits << shift;
    if (shift != 0 && (bits >> (64 - shift)) != 0)
        word[1] |= bits >> (64 - shift);
}

// Gathers the written pixels' cover bits of a span 64 at a time, from groups of eight at
// offsets i = 0, 8, 16 ... in turn: one store where each group would need its own. Each
// group's bits enter at the top and move down a byte a group, so that no shift depends on i.
// `row` null: nothing is recorded.
class CoverGather {
public:
    CoverGather(uint64_t* row, int x) : row_(row), x_(x) {}

    void Add(int i, uint64_t written) {
        bits_ = (bits_ >> 8) | (written << 56);
        if ((i & 63) == 56) {
            if (row_ != nullptr)
                SetCoverBits64(row_, x_ + (i & ~63), bits_);
            bits_ = 0;
        }
    }

    // After the last group of a span of `count` pixels.
    void Finish(int count) {
        if (row_ == nullptr || count <= 0)
            return;
        const int last = (count - 1) & ~7;  // the last group
        const int groups = ((last & 63) >> 3) + 1;
        if (groups < 8)
            SetCoverBits64(row_, x_ + (last & ~63), bits_ >> (8 * (8 - groups)));
    }

private:
    uint64_t* row_;
    int x_;
    uint64_t bits_ = 0;
};

}  // namespace plat
