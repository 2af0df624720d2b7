// The rasterizer: triangles with pre-transformed vertices, one texture stage, alpha test,
// stencil, depth and source-alpha blending, all in 8-bit integer colour arithmetic. Every
// pixel's result depends only on the pixel and the command, so bands of rows can be replayed
// on any number of threads with the same bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "platform/core/program.h"
#include "platform/d3d/d3d_internal.h"
#include "platform/d3d/d3d_span.h"

namespace plat {

namespace {

// Vertices further out than this are not drawn: edge products must fit 64 bits.
constexpr double kMaxCoordinate = 1048576.0;

inline int64_t Snap(float v) {
    return static_cast<int64_t>(std::floor(static_cast<double>(v) * 256.0 + 0.5));
}

inline int64_t FloorDiv(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

// floor(a / b) for b > 0 from a double estimate, corrected exactly: a 64-bit integer divide
// costs several times as much, and rows need three of them per triangle. The estimate is
// within one of the truncated quotient, which is within one of the floor.
inline int64_t FloorDivPositive(int64_t a, int64_t b) {
    int64_t q = static_cast<int64_t>(static_cast<double>(a) / static_cast<double>(b));
    while (q * b > a)
        --q;
    while ((q + 1) * b <= a)
        ++q;
    return q;
}

inline int Wrap(int64_t i, int size) {
    if (i >= 0 && i < size)
        return static_cast<int>(i);
    int64_t m = i % size;
    if (m < 0)
        m += size;
    return static_cast<int>(m);
}

// Texel position in 1/256 of a texel, rounded; the same expression on every path.
inline int64_t Fixed256(double texel) {
    // floor() by truncation and a fix-up: the baseline instruction set has no rounding op.
    const double v = std::clamp(texel, -8.0e6, 8.0e6) * 256.0 + 0.5;
    int64_t i = static_cast<int64_t>(v);
    if (static_cast<double>(i) > v)
        --i;
    return i;
}

using Plane = AttributePlane;
using Edge = EdgeFunction;
using Setup = TriangleSetup;

Plane MakePlane(const double x[3], const double y[3], const double a[3]) {
    const double x10 = x[1] - x[0];
    const double y10 = y[1] - y[0];
    const double x20 = x[2] - x[0];
    const double y20 = y[2] - y[0];
    const double det = x10 * y20 - x20 * y10;
    Plane p;
    p.dx = ((a[1] - a[0]) * y20 - (a[2] - a[0]) * y10) / det;
    p.dy = ((a[2] - a[0]) * x10 - (a[1] - a[0]) * x20) / det;
    p.origin = a[0] - p.dx * x[0] - p.dy * y[0];
    return p;
}

bool SetupTriangle(const Triangle& tri, const Command& cmd, Setup& s) {
    int64_t X[3];
    int64_t Y[3];
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(tri.v[i].x) > kMaxCoordinate || std::fabs(tri.v[i].y) > kMaxCoordinate)
            return false;
        X[i] = Snap(tri.v[i].x);
        Y[i] = Snap(tri.v[i].y);
    }
    const int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
    if (area == 0)
        return false;
    // On a y-down screen a positive area is clockwise.
    if (cmd.state.cull == D3DCULL_CW && area > 0)
        return false;
    if (cmd.state.cull == D3DCULL_CCW && area < 0)
        return false;
    int order[3] = {0, 1, 2};
    if (area < 0)
        std::swap(order[1], order[2]);
    for (int e = 0; e < 3; ++e) {
        const int a = order[e];
        const int b = order[(e + 1) % 3];
        Edge& edge = s.edges[e];
        edge.dx = X[b] - X[a];
        edge.dy = Y[b] - Y[a];
        edge.ax = X[a];
        edge.ay = Y[a];
        const bool topLeft = edge.dy < 0 || (edge.dy == 0 && edge.dx > 0);
        edge.bias = topLeft ? 0 : 1;
        edge.divisor = (edge.dy < 0 ? -edge.dy : edge.dy) * 256;
        if (edge.divisor > 0) {
            edge.stepQuotient = FloorDiv(edge.dx * 256, edge.divisor);
            edge.stepRemainder = edge.dx * 256 - edge.stepQuotient * edge.divisor;
        } else {
            edge.stepQuotient = edge.dx * 256;
            edge.stepRemainder = 0;
        }
    }
    double x[3];
    double y[3];
    double us[3];
    double vs[3];
    double zs[3];
    const double tw = cmd.texture != nullptr ? cmd.texture->width : 1.0;
    const double th = cmd.texture != nullptr ? cmd.texture->height : 1.0;
    for (int i = 0; i < 3; ++i) {
        x[i] = static_cast<double>(X[i]) / 256.0;
        y[i] = static_cast<double>(Y[i]) / 256.0;
        us[i] = static_cast<double>(tri.v[i].u) * tw - 0.5;
        vs[i] = static_cast<double>(tri.v[i].v) * th - 0.5;
        zs[i] = tri.v[i].z;
    }
    s.u = MakePlane(x, y, us);
    s.v = MakePlane(x, y, vs);
    s.z = MakePlane(x, y, zs);
    s.color = tri.v[0].diffuse;
    const double rhoX = std::hypot(s.u.dx, s.v.dx);
    const double rhoY = std::hypot(s.u.dy, s.v.dy);
    const uint8_t filter = std::max(rhoX, rhoY) <= 1.0 ? cmd.state.magFilter : cmd.state.minFilter;
    s.bilinear = filter == D3DTEXF_LINEAR;
    s.alignedTexels = s.u.dx == 1.0 && s.u.dy == 0.0 && s.v.dx == 0.0 && s.v.dy == 1.0;
    // A covered pixel's texel position lies between the corners' (its centre is inside the
    // triangle). With a margin for the 1/256 rounding, the filter's texels then need no
    // per-row check.
    constexpr double kMargin = 1.0 / 64;
    s.texelsInside = cmd.texture != nullptr && std::min({us[0], us[1], us[2]}) >= kMargin &&
                     std::max({us[0], us[1], us[2]}) <= tw - 1 - kMargin &&
                     std::min({vs[0], vs[1], vs[2]}) >= kMargin &&
                     std::max({vs[0], vs[1], vs[2]}) <= th - 1 - kMargin;
    const int64_t minX = std::min({X[0], X[1], X[2]});
    const int64_t maxX = std::max({X[0], X[1], X[2]});
    const int64_t minY = std::min({Y[0], Y[1], Y[2]});
    const int64_t maxY = std::max({Y[0], Y[1], Y[2]});
    s.bounds = Box{
        static_cast<int>(FloorDiv(minX + 255, 256)), static_cast<int>(FloorDiv(minY + 255, 256)),
        static_cast<int>(FloorDiv(maxX, 256)) + 1, static_cast<int>(FloorDiv(maxY, 256)) + 1};
    return true;
}

// The rows of one triangle from a first row down, each row's pixels inside all three edges
// found by stepping every edge's bound exactly in integers: the same pixels as dividing anew.
class ShapeRows {
public:
    void Start(const Setup& s, int py) {
        const int64_t P = int64_t{py} * 256;
        for (int i = 0; i < 3; ++i) {
            const Edge& e = s.edges[i];
            Walk& w = walks_[i];
            // The edge function at pixel 0 of the row, less the bias: a pixel px is inside when
            // n - dy * 256 * px >= 0.
            const int64_t n = e.dx * (P - e.ay) + e.dy * e.ax - e.bias;
            w.stepQ = e.stepQuotient;
            w.stepR = e.stepRemainder;
            w.lower = e.dy < 0;
            w.horizontal = e.divisor == 0;
            if (!w.horizontal) {
                w.divisor = e.divisor;
                w.q = FloorDivPositive(n, e.divisor);
                w.r = n - w.q * e.divisor;
            } else {
                // n itself, stepped by dx * 256 with a remainder that never carries.
                w.divisor = INT64_MAX;
                w.q = n;
                w.r = 0;
            }
        }
    }

    // The pixels of [x0, x1) inside the triangle on the current row.
    bool Span(int& x0, int& x1) const {
        int64_t lo = x0;
        int64_t hi = x1 - 1;
        for (const Walk& w : walks_) {
            if (w.horizontal) {
                if (w.q < 0)
                    return false;
            } else if (w.lower) {
                lo = std::max(lo, -w.q);
            } else {
                hi = std::min(hi, w.q);
            }
        }
        if (lo > hi)
            return false;
        x0 = static_cast<int>(lo);
        x1 = static_cast<int>(hi + 1);
        return true;
    }

    void Next() {
        for (Walk& w : walks_) {
            w.r += w.stepR;
            const bool carry = w.r >= w.divisor;
            w.q += w.stepQ + (carry ? 1 : 0);
            w.r -= carry ? w.divisor : 0;
        }
    }

private:
    struct Walk {
        int64_t q = 0;  // floor(n / divisor), or n itself for a horizontal edge
        int64_t r = 0;  // n - q * divisor
        int64_t divisor = 0;
        int64_t stepQ = 0;
        int64_t stepR = 0;
        bool lower = false;       // q bounds the first pixel (from below) rather than the last
        bool horizontal = false;  // q < 0 empties the row
    };
    Walk walks_[3];
};

inline uint32_t Channel(uint32_t c, int shift) {
    return (c >> shift) & 0xFF;
}

// Four 8-bit channels spread into 16-bit lanes.
inline uint64_t Spread(uint32_t c) {
    uint64_t v = c;
    v = (v | (v << 16)) & 0x0000FFFF0000FFFFull;
    v = (v | (v << 8)) & 0x00FF00FF00FF00FFull;
    return v;
}

inline uint32_t Bilinear(const uint32_t* texels, int tw, int th, int64_t fu, int64_t fv) {
    const int x0 = Wrap(fu >> 8, tw);
    const int x1 = x0 + 1 == tw ? 0 : x0 + 1;
    const int y0 = Wrap(fv >> 8, th);
    const int y1 = y0 + 1 == th ? 0 : y0 + 1;
    const uint32_t* r0 = texels + static_cast<size_t>(y0) * tw;
    const uint32_t* r1 = texels + static_cast<size_t>(y1) * tw;
    return Filter(r0[x0], r0[x1], r1[x0], r1[x1], static_cast<uint32_t>(fu & 255),
                  static_cast<uint32_t>(fv & 255));
}

// Texel positions along one row. Where the values allow it they are stepped in integers of
// 2^-32 texel from the row's first covered pixel, which depends only on the row, so a pixel's
// position never depends on bands or chunks; rounded to 1/256 it matches the per-pixel
// doubles except for values within about 2^-13 of a rounding step.
struct RowTexels {
    bool stepped = false;
    bool inside = false;  // every pixel's filter texels lie inside the texture
    int x0 = 0;
    int64_t u = 0;
    int64_t v = 0;
    int64_t du = 0;
    int64_t dv = 0;
    double uRow = 0;
    double vRow = 0;
    double dux = 0;
    double dvx = 0;

    int64_t U256(int px) const {
        return stepped ? (u + du * (px - x0) + (int64_t{1} << 23)) >> 24
                       : Fixed256(uRow + dux * px);
    }
    int64_t V256(int px) const {
        return stepped ? (v + dv * (px - x0) + (int64_t{1} << 23)) >> 24
                       : Fixed256(vRow + dvx * px);
    }
};

constexpr double kStepScale = 4294967296.0;
constexpr double kStepLimit = 4194304.0;

// floor(t * 2^32 + 0.5) for |t| below kStepLimit, by truncation and a fix-up (no libm call).
inline int64_t ToStep(double t) {
    const double v = t * kStepScale + 0.5;
    int64_t i = static_cast<int64_t>(v);
    if (static_cast<double>(i) > v)
        --i;
    return i;
}

inline bool Whole(double v) {
    return static_cast<double>(static_cast<int64_t>(v)) == v;
}

// `inside`: the row's pixels are known to filter texels inside the texture only.
RowTexels MakeRowTexels(const Setup& s, int py, int x0, int x1, bool inside) {
    RowTexels r;
    r.x0 = x0;
    r.uRow = s.u.Row(py);
    r.vRow = s.v.Row(py);
    r.dux = s.u.dx;
    r.dvx = s.v.dx;
    const double u0 = r.uRow + r.dux * x0;
    const double v0 = r.vRow + r.dvx * x0;
    const double u1 = r.uRow + r.dux * x1;
    const double v1 = r.vRow + r.dvx * x1;
    const double most = std::max({std::fabs(u0), std::fabs(v0), std::fabs(u1), std::fabs(v1)});
    if (most < kStepLimit) {
        r.stepped = true;
        r.inside = inside;
        r.u = ToStep(u0);
        r.v = ToStep(v0);
        r.du = ToStep(r.dux);
        r.dv = ToStep(r.dvx);
    }
    return r;
}

inline uint32_t PointTexel(const uint32_t* texels, int tw, int th, int64_t fu, int64_t fv) {
    return texels[static_cast<size_t>(Wrap((fv + 128) >> 8, th)) * tw + Wrap((fu + 128) >> 8, tw)];
}

constexpr int kChunk = 256;

// The pixels [from, to) of a row whose sample starts at a texel inside the command's sample
// limit; those outside are rejected whatever they sample, so the fast path may skip them as
// the per-pixel one does. False when the row's texels wrap, where the run is not one piece.
bool LimitedRun(const Command& cmd, const Setup& s, int py, int x0, int x1, bool inside,
                RowTexels& rt, int& from, int& to) {
    rt = MakeRowTexels(s, py, x0, x1, inside);
    if (!rt.stepped || x1 <= x0)
        return false;
    const int tw = static_cast<int>(cmd.texture->width);
    const int th = static_cast<int>(cmd.texture->height);
    const int64_t round = s.bilinear ? 0 : 128;
    auto texel = [&](int px, bool vertical) {
        return ((vertical ? rt.V256(px) : rt.U256(px)) + round) >> 8;
    };
    // Positions are monotonic along the row, so inside at both ends is inside throughout.
    for (const int px : {x0, x1 - 1}) {
        const int64_t ix = texel(px, false);
        const int64_t iy = texel(px, true);
        if (ix < 0 || ix >= tw || iy < 0 || iy >= th)
            return false;
    }
    // The first pixel of [x0, x1) where `pass` holds, for a `pass` false then true.
    auto first = [&](auto pass) {
        int lo = x0;
        int hi = x1;
        while (lo < hi) {
            const int mid = lo + (hi - lo) / 2;
            if (pass(mid)) {
                hi = mid;
            } else {
                lo = mid + 1;
            }
        }
        return lo;
    };
    // The pixels whose texel along one axis lies in [low, high): one run, as the texel moves
    // one way along the row.
    auto run = [&](bool vertical, int low, int high, int& runFrom, int& runTo) {
        if (texel(x0, vertical) <= texel(x1 - 1, vertical)) {
            runFrom = first([&](int px) { return texel(px, vertical) >= low; });
            runTo = first([&](int px) { return texel(px, vertical) >= high; });
        } else {
            runFrom = first([&](int px) { return texel(px, vertical) < high; });
            runTo = first([&](int px) { return texel(px, vertical) < low; });
        }
    };
    const Box& limit = cmd.sampleLimit;
    int xFrom = x0;
    int xTo = x1;
    int yFrom = x0;
    int yTo = x1;
    run(false, limit.x0, limit.x1, xFrom, xTo);
    run(true, limit.y0, limit.y1, yFrom, yTo);
    from = std::max(xFrom, yFrom);
    to = std::max(from, std::min(xTo, yTo));
    return true;
}

// The pixels [first, last) of n stepped from (u, v) whose four texels all lie inside the
// texture: one run, as positions move monotonically.
void InsideRun(const RowTexels& r, int64_t u, int64_t v, int n, int tw, int th, int& first,
               int& last) {
    auto inside = [&](int k) {
        const int64_t iu = ((u + r.du * k) >> 24) >> 8;
        const int64_t iv = ((v + r.dv * k) >> 24) >> 8;
        return iu >= 0 && iu + 1 < tw && iv >= 0 && iv + 1 < th;
    };
    first = 0;
    last = n;
    if (r.inside)
        return;
    while (first < n && !inside(first))
        ++first;
    while (last > first && !inside(last - 1))
        --last;
}

// Raw texels (no forced alpha) of pixels [px, px + n) of a row.
void SampleSpan(const uint32_t* texels, int tw, int th, bool bilinear, const RowTexels& r, int px,
                int n, uint32_t* out) {
    if (r.stepped) {
        int64_t u = r.u + r.du * (px - r.x0) + (int64_t{1} << 23);
        int64_t v = r.v + r.dv * (px - r.x0) + (int64_t{1} << 23);
        if (bilinear) {
            // Pixels whose four texels lie inside the texture form one run of the span, as
            // positions move monotonically: the ends that wrap go texel by texel, the run at
            // once.
            int first = 0;
            int last = n;
            InsideRun(r, u, v, n, tw, th, first, last);
            for (int k = 0; k < first; ++k)
                out[k] = Bilinear(texels, tw, th, (u + r.du * k) >> 24, (v + r.dv * k) >> 24);
            if (last > first) {
                BilinearSpan(texels, tw, u + r.du * first, v + r.dv * first, r.du, r.dv,
                             last - first, out + first);
            }
            for (int k = last; k < n; ++k)
                out[k] = Bilinear(texels, tw, th, (u + r.du * k) >> 24, (v + r.dv * k) >> 24);
        } else {
            for (int k = 0; k < n; ++k, u += r.du, v += r.dv)
                out[k] = PointTexel(texels, tw, th, u >> 24, v >> 24);
        }
        return;
    }
    for (int k = 0; k < n; ++k) {
        const int64_t fu = r.U256(px + k);
        const int64_t fv = r.V256(px + k);
        out[k] = bilinear ? Bilinear(texels, tw, th, fu, fv) : PointTexel(texels, tw, th, fu, fv);
    }
}

// A chunk of a stepped bilinear row, filtered and shaded in one pass where all four texels of
// its pixels lie inside the texture; the ends that wrap go through the sampler and the kernel.
// False when the pass does not apply: nothing is written then.
bool ShadeRowChunk(SpanParams& p, const uint32_t* texels, int tw, int th, const RowTexels& r,
                   int px, int n, uint32_t* out, uint32_t* ds) {
    const int64_t u = r.u + r.du * (px - r.x0) + (int64_t{1} << 23);
    const int64_t v = r.v + r.dv * (px - r.x0) + (int64_t{1} << 23);
    int first = 0;
    int last = n;
    InsideRun(r, u, v, n, tw, th, first, last);
    if (last - first < 16)
        return false;
    const int coverX = p.coverX;
    p.coverX = coverX + first;
    const bool done =
        BilinearShadeSpan(p, texels, tw, u + r.du * first, v + r.dv * first, r.du, r.dv,
                          last - first, out + first, ds != nullptr ? ds + first : nullptr);
    p.coverX = coverX;
    if (!done)
        return false;
    uint32_t sampled[kChunk];
    auto ends = [&](int from, int to) {
        if (from >= to)
            return;
        for (int k = from; k < to; ++k)
            sampled[k - from] =
                Bilinear(texels, tw, th, (u + r.du * k) >> 24, (v + r.dv * k) >> 24);
        p.coverX = coverX + from;
        SpanKernel(p, sampled, out + from, ds != nullptr ? ds + from : nullptr, to - from);
        p.coverX = coverX;
    };
    ends(0, first);
    ends(last, n);
    return true;
}

inline uint32_t Select(uint8_t arg, uint32_t tex, uint32_t diffuse) {
    return arg == D3DTA_TEXTURE ? tex : diffuse;
}

inline uint32_t Combine(const DrawState& st, uint32_t tex, uint32_t diffuse) {
    uint32_t rgb = 0;
    switch (st.colorOp) {
        case D3DTOP_SELECTARG1:
            rgb = Select(st.colorArg1, tex, diffuse);
            break;
        case D3DTOP_SELECTARG2:
            rgb = Select(st.colorArg2, tex, diffuse);
            break;
        default: {
            const uint32_t a = Select(st.colorArg1, tex, diffuse);
            const uint32_t b = Select(st.colorArg2, tex, diffuse);
            rgb = (Mul255(Channel(a, 16), Channel(b, 16)) << 16) |
                  (Mul255(Channel(a, 8), Channel(b, 8)) << 8) |
                  Mul255(Channel(a, 0), Channel(b, 0));
            break;
        }
    }
    uint32_t alpha = 0;
    switch (st.alphaOp) {
        case D3DTOP_SELECTARG1:
            alpha = Channel(Select(st.alphaArg1, tex, diffuse), 24);
            break;
        case D3DTOP_SELECTARG2:
            alpha = Channel(Select(st.alphaArg2, tex, diffuse), 24);
            break;
        default:
            alpha = Mul255(Channel(Select(st.alphaArg1, tex, diffuse), 24),
                           Channel(Select(st.alphaArg2, tex, diffuse), 24));
            break;
    }
    return (rgb & 0x00FFFFFFu) | (alpha << 24);
}

// round((s * a + d * (255 - a)) / 255) on all four channels, two channels per 16-bit pair.
inline uint32_t BlendOver(uint32_t src, uint32_t dst) {
    const uint32_t a = src >> 24;
    const uint32_t ia = 255 - a;
    uint32_t rb = (src & 0x00FF00FFu) * a + (dst & 0x00FF00FFu) * ia + 0x00800080u;
    uint32_t ag = ((src >> 8) & 0x00FF00FFu) * a + ((dst >> 8) & 0x00FF00FFu) * ia + 0x00800080u;
    rb = ((rb + ((rb >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    ag = ((ag + ((ag >> 8) & 0x00FF00FFu)) >> 8) & 0x00FF00FFu;
    return rb | (ag << 8);
}

inline uint8_t StencilOp(uint8_t op, uint8_t current, uint8_t ref) {
    switch (op) {
        case D3DSTENCILOP_ZERO:
            return 0;
        case D3DSTENCILOP_REPLACE:
            return ref;
        default:
            return current;
    }
}

// Stage 0 as "(texel | force) x multiplier" for one channel group, when it can be written so.
bool GroupTerms(uint8_t op, uint8_t arg1, uint8_t arg2, uint32_t diffuse, uint32_t& force,
                uint32_t& mul) {
    auto select = [&](uint8_t arg) {
        if (arg == D3DTA_TEXTURE) {
            force = 0;
            mul = 255;
        } else {
            force = 255;
            mul = diffuse;
        }
    };
    switch (op) {
        case D3DTOP_SELECTARG1:
            select(arg1);
            return true;
        case D3DTOP_SELECTARG2:
            select(arg2);
            return true;
        default:
            if (arg1 == D3DTA_TEXTURE && arg2 == D3DTA_TEXTURE)
                return false;
            if (arg1 != D3DTA_TEXTURE && arg2 != D3DTA_TEXTURE) {
                force = 255;
                mul = Mul255(diffuse, diffuse);
            } else {
                force = 0;
                mul = diffuse;
            }
            return true;
    }
}

// Whether the span kernel gives this triangle's exact result, and its parameters.
bool FastSpanParams(const Command& cmd, const Setup& s, SpanParams& p) {
    const DrawState& st = cmd.state;
    // On the cover, the tests cannot fail and the depth values are not touched.
    const bool useStencil = cmd.depth != nullptr && !cmd.onCover && st.stencil;
    const bool useDepth = cmd.depth != nullptr && !cmd.onCover && st.zEnable;
    if (useStencil &&
        !(st.stencilFunc == D3DCMP_ALWAYS && st.stencilFail == D3DSTENCILOP_KEEP &&
          st.stencilZFail == D3DSTENCILOP_KEEP && st.stencilPass == D3DSTENCILOP_KEEP)) {
        return false;
    }
    if (useDepth) {
        if (s.z.dx != 0.0 || s.z.dy != 0.0)
            return false;
        const double zv = std::clamp(s.z.origin, 0.0, 1.0);
        const auto z = static_cast<uint32_t>(std::floor(zv * 16777215.0 + 0.5));
        const bool always = st.zFunc == D3DCMP_ALWAYS || (st.zFunc == D3DCMP_LESSEQUAL && z == 0) ||
                            (st.zFunc == D3DCMP_GREATEREQUAL && z == 0xFFFFFFu);
        if (!always)
            return false;
        p.writeDepth = st.zWrite;
        p.depthValue = z;
    }
    uint32_t cForce = 0, cMul = 0, aForce = 0, aMul = 0;
    const uint32_t d = s.color;
    uint32_t dr = (d >> 16) & 0xFF, dg = (d >> 8) & 0xFF, db = d & 0xFF, da = d >> 24;
    uint32_t fr = 0, mr = 0, fg = 0, mg = 0, fb = 0, mb = 0;
    if (!GroupTerms(st.colorOp, st.colorArg1, st.colorArg2, dr, fr, mr))
        return false;
    GroupTerms(st.colorOp, st.colorArg1, st.colorArg2, dg, fg, mg);
    GroupTerms(st.colorOp, st.colorArg1, st.colorArg2, db, fb, mb);
    if (!GroupTerms(st.alphaOp, st.alphaArg1, st.alphaArg2, da, aForce, aMul))
        return false;
    cForce = (fr << 16) | (fg << 8) | fb;
    cMul = (mr << 16) | (mg << 8) | mb;
    p.texForce = cForce | (aForce << 24);
    if (cmd.texture != nullptr && !cmd.texture->HasAlpha())
        p.texForce |= 0xFF000000u;
    p.multiplier = cMul | (aMul << 24);
    p.alphaFunc = st.alphaTest ? st.alphaFunc : static_cast<uint8_t>(D3DCMP_ALWAYS);
    p.alphaRef = st.alphaRef;
    p.blend = st.blend;
    p.targetOpaque = !cmd.target->HasAlpha();
    return true;
}

// Two triangles with the same attribute planes and colour, like the halves of a quad, give
// every pixel the same value whichever of them covers it.
bool SamePlanes(const Setup& a, const Setup& b) {
    return a.valid && b.valid && a.color == b.color && a.bilinear == b.bilinear &&
           a.alignedTexels == b.alignedTexels && std::memcmp(&a.u, &b.u, sizeof a.u) == 0 &&
           std::memcmp(&a.v, &b.v, sizeof a.v) == 0 && std::memcmp(&a.z, &b.z, sizeof a.z) == 0;
}

// Whether two triangles are the halves of one axis-aligned rectangle, split along a diagonal,
// and if so its pixels. By the top-left rule its left and top sides are in and its right and
// bottom sides out, and the shared diagonal gives each pixel to exactly one half, so every row
// is one run between the sides.
bool RectanglePixels(const Setup& a, const Setup& b, Box& pixels) {
    const int64_t x0 = std::min({a.edges[0].ax, a.edges[1].ax, a.edges[2].ax});
    const int64_t x1 = std::max({a.edges[0].ax, a.edges[1].ax, a.edges[2].ax});
    const int64_t y0 = std::min({a.edges[0].ay, a.edges[1].ay, a.edges[2].ay});
    const int64_t y1 = std::max({a.edges[0].ay, a.edges[1].ay, a.edges[2].ay});
    // Each half holds three of the four corners; the one it lacks is given as a bit mask
    // (bit 0: right, bit 1: bottom).
    auto missing = [&](const Setup& t) {
        bool seen[4] = {false, false, false, false};
        for (const Edge& e : t.edges) {
            const bool right = e.ax == x1;
            const bool bottom = e.ay == y1;
            if ((!right && e.ax != x0) || (!bottom && e.ay != y0))
                return -1;
            seen[(right ? 1 : 0) | (bottom ? 2 : 0)] = true;
        }
        int lacking = -1;
        for (int corner = 0; corner < 4; ++corner) {
            if (!seen[corner]) {
                if (lacking >= 0)
                    return -1;
                lacking = corner;
            }
        }
        return lacking;
    };
    if (x0 == x1 || y0 == y1)
        return false;
    const int ma = missing(a);
    const int mb = missing(b);
    // Opposite corners: the halves share the diagonal and cover the rectangle once.
    if (ma < 0 || mb < 0 || (ma ^ mb) != 3)
        return false;
    pixels =
        Box{static_cast<int>(FloorDiv(x0 + 255, 256)), static_cast<int>(FloorDiv(y0 + 255, 256)),
            static_cast<int>(FloorDiv(x1 + 255, 256)), static_cast<int>(FloorDiv(y1 + 255, 256))};
    return true;
}

// Rows [y0, y1) of one triangle, or of two with the same planes (`partner`): where their spans
// of a row touch, they are shaded as one, which halves the work at the ends of the spans.
void DrawRows(const Command& cmd, const Setup& s, const Setup* partner, int y0, int y1) {
    const DrawState& st = cmd.state;
    SurfaceImpl& target = *cmd.target;
    const int tw = cmd.texture != nullptr ? static_cast<int>(cmd.texture->width) : 1;
    const int th = cmd.texture != nullptr ? static_cast<int>(cmd.texture->height) : 1;
    const uint32_t* texels = cmd.texture != nullptr ? cmd.texture->pixels.get() : nullptr;
    const bool opaqueTexture = cmd.texture != nullptr && !cmd.texture->HasAlpha();
    const bool targetAlpha = target.HasAlpha();
    uint32_t* depthPixels =
        cmd.depth != nullptr && !cmd.onCover ? cmd.depth->pixels.get() : nullptr;
    uint64_t* coverBits = cmd.coverSet ? cmd.depth->coverBits.data() : nullptr;
    const size_t coverWords = cmd.coverSet ? cmd.depth->CoverWords() : 0;
    const bool useStencil = depthPixels != nullptr && st.stencil;
    const bool useDepth = depthPixels != nullptr && st.zEnable;
    // A depth-stencil surface smaller than the target bounds the drawing, as nothing could be
    // tested outside it.
    const Box clip = cmd.area.Intersect(target.Whole())
                         .Intersect(partner != nullptr ? s.pairBounds : s.bounds)
                         .Intersect(cmd.depth != nullptr ? cmd.depth->Whole() : target.Whole());
    const Box rows = clip.Intersect(Box{clip.x0, y0, clip.x1, y1});
    if (rows.Empty())
        return;
    const uint32_t diffuse = s.color;
    const uint32_t constantColor = texels == nullptr ? Combine(st, 0xFFFFFFFFu, diffuse) : 0;
    if (texels == nullptr && st.alphaTest &&
        !Compare(st.alphaFunc, constantColor >> 24, st.alphaRef))
        return;
    const uint8_t stencilRef = st.stencilRef;
    const uint8_t stencilMaskedRef = stencilRef & st.stencilMask;
    const uint8_t writeMask = st.stencilWriteMask;
    SpanParams fast = s.fast;
    const bool fastOk = s.fastOk;
    // Without a texture the kernel's fragment is the multiplier itself; where blending leaves
    // it as it is (or leaves the target), the kernel's bytes are a fill of colour and depth.
    bool fill = false;
    uint32_t fillKeep = 0;
    uint32_t fillSet = 0;
    if (fastOk && texels == nullptr) {
        const uint32_t frag = fast.multiplier;
        if (!Compare(fast.alphaFunc, frag >> 24, fast.alphaRef))
            return;
        const uint32_t opaque = fast.targetOpaque ? 0xFF000000u : 0;
        if (!fast.blend || frag >> 24 == 255) {
            fill = true;
            fillSet = frag | opaque;
        } else if (frag >> 24 == 0) {
            fill = true;
            fillKeep = 0xFFFFFFFFu;
            fillSet = opaque;
        }
    }

    const bool texelsInside = s.texelsInside && (partner == nullptr || partner->texelsInside);
    const bool rectangle = partner != nullptr && s.pairIsRectangle;
    const int shapeCount = rectangle ? 0 : partner != nullptr ? 2 : 1;
    ShapeRows walkers[2];
    if (shapeCount > 0)
        walkers[0].Start(s, rows.y0);
    if (shapeCount > 1)
        walkers[1].Start(*partner, rows.y0);
    for (int py = rows.y0; py < rows.y1; ++py) {
        int spans[2][2];
        int count = 0;
        if (rectangle && py >= s.rectangle.y0 && py < s.rectangle.y1) {
            spans[0][0] = std::max(rows.x0, s.rectangle.x0);
            spans[0][1] = std::min(rows.x1, s.rectangle.x1);
            count = spans[0][0] < spans[0][1] ? 1 : 0;
        }
        for (int shape = 0; shape < shapeCount; ++shape) {
            int from = rows.x0;
            int to = rows.x1;
            if (walkers[shape].Span(from, to)) {
                spans[count][0] = from;
                spans[count][1] = to;
                ++count;
            }
            walkers[shape].Next();
        }
        if (count == 2 && (spans[0][1] == spans[1][0] || spans[1][1] == spans[0][0])) {
            spans[0][0] = std::min(spans[0][0], spans[1][0]);
            spans[0][1] = std::max(spans[0][1], spans[1][1]);
            count = 1;
        }
        for (int span = 0; span < count; ++span) {
            const int x0 = spans[span][0];
            const int x1 = spans[span][1];
            uint32_t* out = target.pixels.get() + static_cast<size_t>(py) * target.width;
            uint64_t* cover =
                coverBits != nullptr ? coverBits + static_cast<size_t>(py) * coverWords : nullptr;
            fast.cover = cover;
            uint32_t* ds = depthPixels != nullptr
                               ? depthPixels + static_cast<size_t>(py) * cmd.depth->width
                               : nullptr;
            if (fill) {
                FillSpan(out + x0, x1 - x0, fillKeep, fillSet);
                if (ds != nullptr && fast.writeDepth)
                    FillSpan(ds + x0, x1 - x0, 0xFF000000u, fast.depthValue);
                if (cover != nullptr)
                    SetCoverRun(cover, x0, x1);
                continue;
            }
            // 1:1 texels: both paths give the same positions when the row's start is whole.
            bool aligned = false;
            int64_t alignedV = 0;
            int64_t alignedU = 0;
            if (texels != nullptr && s.alignedTexels) {
                const double uRow = s.u.Row(py);
                const double vRow = s.v.Row(py);
                const double uRow256 = uRow * 256.0;
                const double vRow256 = vRow * 256.0;
                aligned = std::fabs(uRow) < 4.0e6 && std::fabs(vRow) < 4.0e6 && Whole(uRow256) &&
                          Whole(vRow256);
                alignedV = aligned ? static_cast<int64_t>(vRow256) : 0;
                alignedU = aligned ? static_cast<int64_t>(uRow256) : 0;
            }
            const bool alignedWhole = aligned && (alignedU & 255) == 0 && (alignedV & 255) == 0;
            const uint32_t* alignedRow =
                alignedWhole ? texels + static_cast<size_t>(Wrap(alignedV >> 8, th)) * tw : nullptr;
            if (fastOk && texels == nullptr) {
                fast.coverX = x0;
                SpanKernel(fast, nullptr, out + x0, ds != nullptr ? ds + x0 : nullptr, x1 - x0);
                continue;
            }
            if (fastOk && alignedRow != nullptr) {
                const int iy = Wrap(alignedV >> 8, th);
                if (cmd.hasSampleLimit && (iy < cmd.sampleLimit.y0 || iy >= cmd.sampleLimit.y1))
                    continue;
                int px = x0;
                int ix = Wrap((alignedU >> 8) + x0, tw);
                while (px < x1) {
                    const int run = std::min(x1 - px, tw - ix);
                    int from = 0;
                    int to = run;
                    if (cmd.hasSampleLimit) {
                        from = std::clamp(cmd.sampleLimit.x0 - ix, 0, run);
                        to = std::clamp(cmd.sampleLimit.x1 - ix, from, run);
                    }
                    if (to > from) {
                        fast.coverX = px + from;
                        SpanKernel(fast, alignedRow + ix + from, out + px + from,
                                   ds != nullptr ? ds + px + from : nullptr, to - from);
                    }
                    px += run;
                    ix = 0;
                }
                continue;
            }
            RowTexels limitedRow;
            int from = x0;
            int to = x1;
            const bool limited = fastOk && cmd.hasSampleLimit &&
                                 LimitedRun(cmd, s, py, x0, x1, texelsInside, limitedRow, from, to);
            if (fastOk && (!cmd.hasSampleLimit || limited)) {
                // Sample a chunk, then shade it with the kernel: the same texels, the same bytes.
                uint32_t sampled[kChunk];
                const RowTexels rt =
                    limited ? limitedRow : MakeRowTexels(s, py, x0, x1, texelsInside);
                const bool fused = s.bilinear && rt.stepped;
                for (int start = from; start < to; start += kChunk) {
                    const int n = std::min(kChunk, to - start);
                    fast.coverX = start;
                    if (fused && ShadeRowChunk(fast, texels, tw, th, rt, start, n, out + start,
                                               ds != nullptr ? ds + start : nullptr)) {
                        continue;
                    }
                    SampleSpan(texels, tw, th, s.bilinear, rt, start, n, sampled);
                    SpanKernel(fast, sampled, out + start, ds != nullptr ? ds + start : nullptr, n);
                }
                continue;
            }

            const double zRow = s.z.Row(py);
            // Texels come from the same sampler as the fast paths, a chunk at a time.
            const RowTexels rt = texels != nullptr && alignedRow == nullptr
                                     ? MakeRowTexels(s, py, x0, x1, texelsInside)
                                     : RowTexels{};
            uint32_t sampled[kChunk];
            int sampledFrom = x0;
            int sampledTo = x0;
            for (int px = x0; px < x1; ++px) {
                uint32_t frag = constantColor;
                if (texels != nullptr) {
                    uint32_t tex = 0;
                    if (alignedRow != nullptr) {
                        const int ix = Wrap((alignedU >> 8) + px, tw);
                        if (cmd.hasSampleLimit &&
                            (ix < cmd.sampleLimit.x0 || ix >= cmd.sampleLimit.x1 ||
                             Wrap(alignedV >> 8, th) < cmd.sampleLimit.y0 ||
                             Wrap(alignedV >> 8, th) >= cmd.sampleLimit.y1)) {
                            continue;
                        }
                        tex = alignedRow[ix];
                    } else {
                        if (px >= sampledTo) {
                            sampledFrom = px;
                            sampledTo = std::min(px + kChunk, x1);
                            SampleSpan(texels, tw, th, s.bilinear, rt, px, sampledTo - px, sampled);
                        }
                        if (cmd.hasSampleLimit) {
                            // The texel the sample starts from (bilinear) or is (point).
                            const int64_t round = s.bilinear ? 0 : 128;
                            const int ix = Wrap((rt.U256(px) + round) >> 8, tw);
                            const int iy = Wrap((rt.V256(px) + round) >> 8, th);
                            if (ix < cmd.sampleLimit.x0 || ix >= cmd.sampleLimit.x1 ||
                                iy < cmd.sampleLimit.y0 || iy >= cmd.sampleLimit.y1) {
                                continue;
                            }
                        }
                        tex = sampled[px - sampledFrom];
                    }
                    if (opaqueTexture)
                        tex |= 0xFF000000u;
                    frag = Combine(st, tex, diffuse);
                    if (st.alphaTest && !Compare(st.alphaFunc, frag >> 24, st.alphaRef))
                        continue;
                }
                if (ds != nullptr) {
                    uint32_t d = ds[px];
                    uint8_t stencil = static_cast<uint8_t>(d >> 24);
                    uint32_t depth = d & 0xFFFFFFu;
                    bool pass = true;
                    uint8_t op = D3DSTENCILOP_KEEP;
                    if (useStencil &&
                        !Compare(st.stencilFunc, stencilMaskedRef, stencil & st.stencilMask)) {
                        pass = false;
                        op = st.stencilFail;
                    }
                    uint32_t z = 0;
                    if (pass && useDepth) {
                        const double zv = std::clamp(zRow + s.z.dx * px, 0.0, 1.0);
                        z = static_cast<uint32_t>(std::floor(zv * 16777215.0 + 0.5));
                        if (!Compare(st.zFunc, z, depth)) {
                            pass = false;
                            op = st.stencilZFail;
                        }
                    }
                    if (pass)
                        op = st.stencilPass;
                    if (useStencil && op != D3DSTENCILOP_KEEP) {
                        const uint8_t value = StencilOp(op, stencil, stencilRef);
                        stencil =
                            static_cast<uint8_t>((stencil & ~writeMask) | (value & writeMask));
                    }
                    if (pass && useDepth && st.zWrite)
                        depth = z;
                    const uint32_t updated = (static_cast<uint32_t>(stencil) << 24) | depth;
                    if (updated != d)
                        ds[px] = updated;
                    if (!pass)
                        continue;
                }
                uint32_t result = st.blend ? BlendOver(frag, out[px]) : frag;
                if (!targetAlpha)
                    result |= 0xFF000000u;
                out[px] = result;
                if (cover != nullptr)
                    SetCoverBits(cover, px, 1);
            }
        }
    }
}

void ClearRows(const Command& cmd, int y0, int y1) {
    if (cmd.release) {
        SurfaceImpl& t = *cmd.target;
        const Box b =
            cmd.area.Intersect(t.Whole()).Intersect(Box{0, y0, static_cast<int>(t.width), y1});
        const Box all = cmd.area.Intersect(t.Whole());
        if (!b.Empty()) {
            const size_t row = size_t{t.width} * sizeof(uint32_t);
            char* base = reinterpret_cast<char*>(t.pixels.get());
            ZeroAndGiveBack(base + size_t(all.y0) * row, base + size_t(all.y1) * row,
                            base + size_t(b.y0) * row, base + size_t(b.y1) * row);
        }
        return;
    }
    if (cmd.clearFlags & D3DCLEAR_TARGET) {
        SurfaceImpl& t = *cmd.target;
        const Box b =
            cmd.area.Intersect(t.Whole()).Intersect(Box{0, y0, static_cast<int>(t.width), y1});
        for (int y = b.y0; y < b.y1; ++y) {
            uint32_t* row = t.pixels.get() + static_cast<size_t>(y) * t.width;
            FillSpan(row + b.x0, b.x1 - b.x0, 0, cmd.clearColor);
        }
    }
    if (cmd.coverReset) {
        ResetCoverRows(cmd, y0, y1);
        return;
    }
    if (cmd.depth != nullptr && (cmd.clearFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) {
        SurfaceImpl& d = *cmd.depth;
        const Box b =
            cmd.area.Intersect(d.Whole()).Intersect(Box{0, y0, static_cast<int>(d.width), y1});
        uint32_t keep = 0;
        uint32_t set = 0;
        if (cmd.clearFlags & D3DCLEAR_ZBUFFER) {
            set |= cmd.clearDepth;
        } else {
            keep |= 0x00FFFFFFu;
        }
        if (cmd.clearFlags & D3DCLEAR_STENCIL) {
            set |= static_cast<uint32_t>(cmd.clearStencil) << 24;
        } else {
            keep |= 0xFF000000u;
        }
        for (int y = b.y0; y < b.y1; ++y) {
            uint32_t* row = d.pixels.get() + static_cast<size_t>(y) * d.width;
            FillSpan(row + b.x0, b.x1 - b.x0, keep, set);
        }
    }
}

}  // namespace

void PrepareCommand(Command& command) {
    if (command.kind != CommandKind::Draw)
        return;
    command.setups.resize(command.triangles.size());
    for (size_t i = 0; i < command.triangles.size(); ++i) {
        Setup& s = command.setups[i];
        s.valid = SetupTriangle(command.triangles[i], command, s);
        s.fastOk = s.valid && FastSpanParams(command, s, s.fast);
    }
    // Pairs are found once here rather than by every band.
    command.drawnBounds = Box{};
    for (size_t i = 0; i < command.setups.size(); ++i) {
        Setup& s = command.setups[i];
        s.pairedWithNext = i + 1 < command.setups.size() && SamePlanes(s, command.setups[i + 1]);
        s.pairBounds = s.pairedWithNext ? s.bounds.Union(command.setups[i + 1].bounds) : s.bounds;
        s.pairIsRectangle =
            s.pairedWithNext && RectanglePixels(s, command.setups[i + 1], s.rectangle);
        if (s.valid)
            command.drawnBounds = command.drawnBounds.Union(s.pairBounds);
        if (s.pairedWithNext)
            ++i;
    }
}

void ExecuteCommandRows(const Command& command, int y0, int y1) {
    if (command.expandFirst) {
        ExpandCoverRows(*command.depth, command.expandArea, command.expandClear,
                        command.expandHasWrite, command.expandWritten, y0, y1);
    }
    if (command.kind == CommandKind::Clear) {
        ClearRows(command, y0, y1);
        return;
    }
    const bool prepared = command.setups.size() == command.triangles.size();
    if (prepared) {
        const Box& drawn = command.drawnBounds;
        if (drawn.Empty() || drawn.y1 <= y0 || drawn.y0 >= y1)
            return;
        for (size_t i = 0; i < command.setups.size(); ++i) {
            const Setup& s = command.setups[i];
            const Setup* partner = s.pairedWithNext ? &command.setups[i + 1] : nullptr;
            if (partner != nullptr)
                ++i;
            if (!s.valid || s.pairBounds.y1 <= y0 || s.pairBounds.y0 >= y1)
                continue;
            DrawRows(command, s, partner, y0, y1);
        }
        return;
    }
    for (size_t i = 0; i < command.triangles.size(); ++i) {
        Setup local;
        if (!prepared) {
            local.valid = SetupTriangle(command.triangles[i], command, local);
            local.fastOk = local.valid && FastSpanParams(command, local, local.fast);
        }
        const Setup& s = prepared ? command.setups[i] : local;
        const Setup* partner =
            prepared && i + 1 < command.setups.size() && SamePlanes(s, command.setups[i + 1])
                ? &command.setups[i + 1]
                : nullptr;
        if (partner != nullptr)
            ++i;
        const Box bounds = partner != nullptr ? s.bounds.Union(partner->bounds) : s.bounds;
        if (!s.valid || bounds.y1 <= y0 || bounds.y0 >= y1)
            continue;
        DrawRows(command, s, partner, y0, y1);
    }
}

void StretchCopy(const SurfaceImpl& source, const Box& sb, SurfaceImpl& dest, const Box& db) {
    const int64_t sw = sb.x1 - sb.x0;
    const int64_t sh = sb.y1 - sb.y0;
    const int64_t dw = db.x1 - db.x0;
    const int64_t dh = db.y1 - db.y0;
    const uint32_t forceAlpha = (!source.HasAlpha() || !dest.HasAlpha()) ? 0xFF000000u : 0;
    std::vector<int> columns(static_cast<size_t>(dw));
    for (int64_t x = 0; x < dw; ++x) {
        // The destination pixel's centre, mapped into the source, names the pixel it lies in.
        columns[static_cast<size_t>(x)] = static_cast<int>(sb.x0 + ((2 * x + 1) * sw) / (2 * dw));
    }
    for (int64_t y = 0; y < dh; ++y) {
        const int64_t sy = sb.y0 + ((2 * y + 1) * sh) / (2 * dh);
        const uint32_t* src = source.pixels.get() + static_cast<size_t>(sy) * source.width;
        uint32_t* dst = dest.pixels.get() + static_cast<size_t>(db.y0 + y) * dest.width + db.x0;
        for (int64_t x = 0; x < dw; ++x)
            dst[x] = src[columns[static_cast<size_t>(x)]] | forceAlpha;
    }
}

}  // namespace plat
