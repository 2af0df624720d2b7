// Private to platform/d3d: a rectangle of pixels.
#pragma once

#include <algorithm>

namespace plat {

// A rectangle in pixels, half open.
struct Box {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    bool Empty() const { return x1 <= x0 || y1 <= y0; }
    // Here rather than out of line: the rasterizer intersects boxes for every row it draws.
    Box Intersect(const Box& o) const {
        return Box{std::max(x0, o.x0), std::max(y0, o.y0), std::min(x1, o.x1), std::min(y1, o.y1)};
    }
    // Whether every pixel of `o` lies inside (an empty `o` always does).
    bool Covers(const Box& o) const {
        return o.Empty() || (x0 <= o.x0 && y0 <= o.y0 && o.x1 <= x1 && o.y1 <= y1);
    }
    Box Union(const Box& o) const {
        if (Empty())
            return o;
        if (o.Empty())
            return *this;
        return Box{std::min(x0, o.x0), std::min(y0, o.y0), std::max(x1, o.x1), std::max(y1, o.y1)};
    }
};

}  // namespace plat
