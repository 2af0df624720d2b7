// The rasterizer against a plain per-pixel reference written here: one thread, every pixel
// tested against every edge, double-precision texel positions (rounded to 1/256 of a texel,
// like the rasterizer's) and exact filter weights. Random scenes cover positions at whole, half and
// sub-pixel places, 1:1, scaled, rotated, magnified and wrapping mappings, positions millions
// of texels out, NPOT textures, A8 and X8, and the state mixes, each replayed with a random
// thread count and SIMD width; the frame test checks thread counts and widths on one frame.
#include <algorithm>
#include <cmath>
#include <random>

#include "platform/d3d/testing/d3d_test_support.h"

namespace plat {
namespace {

// The state a draw depends on, kept as plain data so that Apply() can hand it to the device while
// ReferenceDraw() interprets the same values in software. The defaults describe a draw with alpha
// test, blending, depth and stencil off, no culling, point sampling, and texture times diffuse. A
// field added here has to be handled in both functions, or the two sides drift apart.
struct RefState {
    bool alphaTest = false;
    DWORD alphaFunc = D3DCMP_ALWAYS;
    DWORD alphaRef = 0;
    bool blend = false;
    DWORD cull = D3DCULL_NONE;
    bool zEnable = false;
    bool zWrite = false;
    DWORD zFunc = D3DCMP_LESSEQUAL;
    bool stencil = false;
    DWORD stencilFunc = D3DCMP_ALWAYS;
    DWORD stencilFail = D3DSTENCILOP_KEEP;
    DWORD stencilZFail = D3DSTENCILOP_KEEP;
    DWORD stencilPass = D3DSTENCILOP_KEEP;
    DWORD stencilRef = 0;
    DWORD stencilMask = 0xFF;
    DWORD stencilWriteMask = 0xFF;
    DWORD colorOp = D3DTOP_MODULATE;
    DWORD colorArg1 = D3DTA_TEXTURE;
    DWORD colorArg2 = D3DTA_DIFFUSE;
    DWORD alphaOp = D3DTOP_MODULATE;
    DWORD alphaArg1 = D3DTA_TEXTURE;
    DWORD alphaArg2 = D3DTA_DIFFUSE;
    DWORD magFilter = D3DTEXF_POINT;
    DWORD minFilter = D3DTEXF_POINT;
};

// A row-major 32-bit image with w pixels to a row, used both as the texture and as the expected
// target. With alpha false the top byte carries no information: texture fetches read it as 255 and
// target writes force it to 0xFF.
struct RefImage {
    int w = 0;
    int h = 0;
    bool alpha = true;
    std::vector<uint32_t> px;
};

// The operand order matters for the ordered functions: callers pass the incoming value (alpha,
// stencil reference or new depth) as a and the value it is held against as b. D3DCMP_ALWAYS lands
// in the default branch.
bool Cmp(DWORD f, uint32_t a, uint32_t b) {
    switch (f) {
        case D3DCMP_NEVER:
            return false;
        case D3DCMP_LESS:
            return a < b;
        case D3DCMP_EQUAL:
            return a == b;
        case D3DCMP_LESSEQUAL:
            return a <= b;
        case D3DCMP_GREATER:
            return a > b;
        case D3DCMP_NOTEQUAL:
            return a != b;
        case D3DCMP_GREATEREQUAL:
            return a >= b;
        default:
            return true;
    }
}

// Channels count up from the low byte: 0 is blue, 1 green, 2 red and 3 alpha. Every loop over c
// below relies on this order.
uint32_t Ch(uint32_t c, int i) {
    return (c >> (i * 8)) & 0xFF;
}
// Rounds to nearest with halves going up, so 128 * 128 = 16384 gives 64.25 and returns 64.
uint32_t RoundDiv255(double v) {
    return static_cast<uint32_t>(std::floor(v / 255.0 + 0.5));
}

// One draw by the reference. `unsure` marks pixels whose result the bilinear tolerance leaves
// open (reference alpha within 1 of the alpha reference).
void ReferenceDraw(const RefState& st, const std::vector<std::array<TestVertex, 3>>& tris,
                   const RefImage* tex, RefImage& target, std::vector<uint32_t>* depthStencil,
                   const RECT& viewport, std::vector<uint8_t>& unsure,
                   std::vector<int>& tolerance) {
    // Triangles go one after another in list order, and the second sees what the first left in
    // target and depthStencil. Swapping them would change blended, depth-tested and stencilled
    // results wherever they overlap.
    for (const auto& tri : tris) {
        int64_t X[3];
        int64_t Y[3];
        for (int i = 0; i < 3; ++i) {
            // Snaps vertices to 1/256 of a pixel, so 10.5 becomes 2688. From here on coverage is
            // pure integer arithmetic, which makes the on-the-edge test exact.
            X[i] = static_cast<int64_t>(std::floor(static_cast<double>(tri[i].x) * 256.0 + 0.5));
            Y[i] = static_cast<int64_t>(std::floor(static_cast<double>(tri[i].y) * 256.0 + 0.5));
        }
        // Twice the signed area, in units of 1/65536 of a square pixel. As y grows downwards, a
        // positive value means clockwise on screen: (0,0), (1,0), (0,1) gives +65536. D3DCULL_CW
        // therefore drops positive areas. Zero is dropped under every cull mode, which also keeps
        // the divisions by area and det below from dividing by zero.
        int64_t area = (X[1] - X[0]) * (Y[2] - Y[0]) - (X[2] - X[0]) * (Y[1] - Y[0]);
        if (area == 0 || (st.cull == D3DCULL_CW && area > 0) ||
            (st.cull == D3DCULL_CCW && area < 0))
            continue;
        // Order in which the edges are walked. Swapping the last two entries for a negative area
        // makes the inside of every edge positive, so a single inside test serves both windings.
        // The vertex arrays themselves stay in their original order and are reached through o.
        int o[3] = {0, 1, 2};
        if (area < 0) {
            std::swap(o[1], o[2]);
            area = -area;
        }
        const double tw = tex != nullptr ? tex->w : 1;
        const double th = tex != nullptr ? tex->h : 1;
        // Texel-space derivatives, for the magnify / minify choice.
        double x[3], y[3], us[3], vs[3];
        // Texture coordinates become texel units with texel centres on whole numbers, hence the
        // half subtracted: u = 0.5 / w maps to 0, the centre of the first texel. The positions
        // used are the snapped ones, so the gradients match the coverage.
        for (int i = 0; i < 3; ++i) {
            x[i] = X[i] / 256.0;
            y[i] = Y[i] / 256.0;
            us[i] = tri[i].u * tw - 0.5;
            vs[i] = tri[i].v * th - 0.5;
        }
        // Taken in the original vertex order, so it may be negative. The numerators below change
        // sign with it, and each quotient comes out the same for either winding.
        const double det = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
        const double dudx =
            ((us[1] - us[0]) * (y[2] - y[0]) - (us[2] - us[0]) * (y[1] - y[0])) / det;
        const double dudy =
            ((us[2] - us[0]) * (x[1] - x[0]) - (us[1] - us[0]) * (x[2] - x[0])) / det;
        const double dvdx =
            ((vs[1] - vs[0]) * (y[2] - y[0]) - (vs[2] - vs[0]) * (y[1] - y[0])) / det;
        const double dvdy =
            ((vs[2] - vs[0]) * (x[1] - x[0]) - (vs[1] - vs[0]) * (x[2] - x[0])) / det;
        // Compares the longer of the two texel steps, one pixel right and one pixel down, with a
        // single texel. A step of exactly 1 counts as magnification, so unscaled draws use
        // magFilter. The choice is made once for the whole triangle.
        const bool mag = std::max(std::hypot(dudx, dvdx), std::hypot(dudy, dvdy)) <= 1.0;
        const bool linear = (mag ? st.magFilter : st.minFilter) == D3DTEXF_LINEAR;

        for (int py = viewport.top; py < viewport.bottom; ++py) {
            for (int px = viewport.left; px < viewport.right; ++px) {
                // Direct3D 9 places pixel centres at whole coordinates, so the sample point of
                // pixel (3, 2) is (768, 512) with no half-pixel added.
                const int64_t P[2] = {int64_t{px} * 256, int64_t{py} * 256};
                int64_t E[3];
                bool inside = true;
                for (int e = 0; e < 3; ++e) {
                    const int a = o[e];
                    const int b = o[(e + 1) % 3];
                    const int64_t dx = X[b] - X[a];
                    const int64_t dy = Y[b] - Y[a];
                    // Positive when the pixel lies on the inner side of edge a to b, zero exactly
                    // on the line. The three values add up to area, so the weights derived from
                    // them add up to 1.
                    E[e] = dx * (P[1] - Y[a]) - dy * (P[0] - X[a]);
                    // With the winding normalised, an edge going up the screen is a left edge and
                    // a horizontal one going right is a top edge.
                    const bool topLeft = dy < 0 || (dy == 0 && dx > 0);
                    // A pixel exactly on an edge has E = 0 and is kept only for top and left
                    // edges; other edges need at least 1, the smallest positive integer. Two
                    // triangles sharing a diagonal walk it in opposite directions, so each pixel
                    // on it belongs to just one of them and is not blended twice.
                    if (E[e] < (topLeft ? 0 : 1))
                        inside = false;
                }
                if (!inside)
                    continue;
                // Weight of a vertex: the edge opposite it.
                double l[3];
                // E[1] belongs to the edge from o[1] to o[2], the one facing o[0]. Going through o
                // puts each weight back at its original vertex index, which us, vs and tri use.
                l[o[0]] = static_cast<double>(E[1]) / static_cast<double>(area);
                l[o[1]] = static_cast<double>(E[2]) / static_cast<double>(area);
                l[o[2]] = static_cast<double>(E[0]) / static_cast<double>(area);
                const double tu = l[0] * us[0] + l[1] * us[1] + l[2] * us[2];
                const double tv = l[0] * vs[0] + l[1] * vs[1] + l[2] * vs[2];
                // White when no texture is bound: modulating gives 255 * d / 255 = d, so the
                // diffuse value passes through unchanged.
                double texel[4] = {255, 255, 255, 255};  // b, g, r, a
                if (tex != nullptr) {
                    auto fetch = [&](int64_t ix, int64_t iy, int c) {
                        // The remainder of a negative index is negative in C++, so the width is
                        // added and the remainder taken again. For a width of 4, index -1 gives
                        // -1, then 3, the last texel; index 5 gives 1.
                        const int wx = static_cast<int>(((ix % tex->w) + tex->w) % tex->w);
                        const int wy = static_cast<int>(((iy % tex->h) + tex->h) % tex->h);
                        const uint32_t t = tex->px[static_cast<size_t>(wy) * tex->w + wx];
                        return c == 3 && !tex->alpha ? 255.0 : static_cast<double>(Ch(t, c));
                    };
                    if (linear) {
                        // The position is rounded to 1/256 of a texel, the weights are exact.
                        const double ru = std::floor(tu * 256 + 0.5) / 256;
                        const double rv = std::floor(tv * 256 + 0.5) / 256;
                        // Uses floor and not truncation, so the fraction stays in 0 to 1 for
                        // negative positions too. At ru = -0.25, fx is -1 and ax is 0.75: the last
                        // texel of the row gets weight 0.25 and the first one 0.75.
                        const double fx = std::floor(ru);
                        const double fy = std::floor(rv);
                        const double ax = ru - fx;
                        const double ay = rv - fy;
                        for (int c = 0; c < 4; ++c) {
                            const auto ix = static_cast<int64_t>(fx);
                            const auto iy = static_cast<int64_t>(fy);
                            texel[c] = fetch(ix, iy, c) * (1 - ax) * (1 - ay) +
                                       fetch(ix + 1, iy, c) * ax * (1 - ay) +
                                       fetch(ix, iy + 1, c) * (1 - ax) * ay +
                                       fetch(ix + 1, iy + 1, c) * ax * ay;
                        }
                    } else {
                        // The outer 0.5 undoes the half taken off in us and picks the nearest
                        // texel. The inner rounding to 1/256 comes first and can decide the
                        // result: 0.499 becomes 128/256 = 0.5 and selects texel 1, where the
                        // unrounded value would select texel 0.
                        const auto ix = static_cast<int64_t>(
                            std::floor(std::floor(tu * 256 + 0.5) / 256 + 0.5));
                        const auto iy = static_cast<int64_t>(
                            std::floor(std::floor(tv * 256 + 0.5) / 256 + 0.5));
                        for (int c = 0; c < 4; ++c)
                            texel[c] = fetch(ix, iy, c);
                    }
                }
                // The whole triangle takes the colour of its first vertex with no interpolation.
                // This matters for the free triangles, whose vertices each have their own colour.
                const uint32_t diffuse = tri[0].diffuse;
                // Any argument other than D3DTA_TEXTURE reads the diffuse colour.
                auto arg = [&](DWORD a, int c) {
                    return a == D3DTA_TEXTURE ? texel[c] : static_cast<double>(Ch(diffuse, c));
                };
                // Any operation other than the two selects is treated as a modulate, so a new
                // operation in the random state needs its own branch here first.
                auto op = [&](DWORD o2, DWORD a1, DWORD a2, int c) {
                    if (o2 == D3DTOP_SELECTARG1)
                        return arg(a1, c);
                    if (o2 == D3DTOP_SELECTARG2)
                        return arg(a2, c);
                    return arg(a1, c) * arg(a2, c) / 255.0;
                };
                // The unrounded values are kept next to the rounded f because the closeness check
                // on alpha below needs the fraction.
                double frag[4];
                for (int c = 0; c < 3; ++c)
                    frag[c] = op(st.colorOp, st.colorArg1, st.colorArg2, c);
                frag[3] = op(st.alphaOp, st.alphaArg1, st.alphaArg2, 3);
                const bool filtered = tex != nullptr && linear;
                uint32_t f[4];
                for (int c = 0; c < 4; ++c)
                    f[c] = static_cast<uint32_t>(std::floor(frag[c] + 0.5));
                const size_t at = static_cast<size_t>(py) * target.w + px;
                // An alpha this close to the reference may pass the test on one side and fail on
                // the other, which would change colour, depth and stencil together. The mark has
                // to be set before the alpha test so that rejected pixels get it too, and it stays
                // set through later draws on the same pixel.
                if (filtered &&
                    std::fabs(frag[3] - static_cast<double>(st.alphaRef & 0xFF)) <= 1.0 &&
                    st.alphaTest) {
                    unsure[at] = 1;
                }
                // Filtered pixels may differ by one step per channel. Point-sampled and untextured
                // draws leave the entry as it was, so pixels touched only by them must match
                // exactly.
                if (filtered)
                    tolerance[at] = std::max(tolerance[at], 1);
                // Alpha test comes before depth and stencil, so a pixel failing here leaves both
                // untouched.
                if (st.alphaTest && !Cmp(st.alphaFunc, f[3], st.alphaRef & 0xFF))
                    continue;
                if (depthStencil != nullptr) {
                    uint32_t& ds = (*depthStencil)[at];
                    // Each depth-stencil word has the stencil in the top 8 bits and the depth in
                    // the low 24, as the final comparison against the read-back surface expects.
                    uint32_t s = ds >> 24;
                    uint32_t d = ds & 0xFFFFFF;
                    bool pass = true;
                    DWORD sop = D3DSTENCILOP_KEEP;
                    // The mask applies to both sides, and the reference value is the left operand:
                    // D3DCMP_LESS passes when the masked reference is below the masked stored
                    // value.
                    if (st.stencil && !Cmp(st.stencilFunc, st.stencilRef & st.stencilMask & 0xFF,
                                           s & st.stencilMask)) {
                        pass = false;
                        sop = st.stencilFail;
                    }
                    // Depth is interpolated linearly in screen space, clamped, then rounded to 24
                    // bits. A depth of 0.5 gives 8388607.5 and rounds up to 8388608.
                    const double zv =
                        std::clamp(l[0] * tri[0].z + l[1] * tri[1].z + l[2] * tri[2].z, 0.0, 1.0);
                    const auto z = static_cast<uint32_t>(std::floor(zv * 16777215.0 + 0.5));
                    // Looked at only after the stencil test has passed, so a pixel failing both
                    // tests takes stencilFail and not stencilZFail. With depth off the pixel
                    // counts as passing.
                    if (pass && st.zEnable && !Cmp(st.zFunc, z, d)) {
                        pass = false;
                        sop = st.stencilZFail;
                    }
                    if (pass)
                        sop = st.stencilPass;
                    if (st.stencil) {
                        uint32_t nv = s;
                        if (sop == D3DSTENCILOP_ZERO)
                            nv = 0;
                        if (sop == D3DSTENCILOP_REPLACE)
                            nv = st.stencilRef & 0xFF;
                        // Only the bits in the write mask change. With s = 3, nv = 0 and a mask of
                        // 0x01 the result is 2.
                        s = (s & ~st.stencilWriteMask & 0xFF) | (nv & st.stencilWriteMask & 0xFF);
                    }
                    // Depth writes need zEnable as well: zWrite on its own changes nothing.
                    if (pass && st.zEnable && st.zWrite)
                        d = z;
                    // Stored before the early exit, because a pixel that fails stencil or depth
                    // can still have changed its stencil value.
                    ds = (s << 24) | d;
                    if (!pass)
                        continue;
                }
                uint32_t& out = target.px[at];
                uint32_t result = 0;
                // All four channels, alpha included, use the same source-alpha formula. Alpha 128
                // over 255 gives (128 * 128 + 255 * 127) / 255 = 191.25, stored as 191. The old
                // value is read from out, which is why the new one is gathered in result first.
                for (int c = 0; c < 4; ++c) {
                    uint32_t v = f[c];
                    if (st.blend)
                        v = RoundDiv255(static_cast<double>(f[c]) * f[3] +
                                        static_cast<double>(Ch(out, c)) * (255 - f[3]));
                    result |= v << (c * 8);
                }
                // Keeps the unused byte of an X8 target at 0xFF, so that blending reads it as 255
                // and the later comparison can cover all four channels.
                if (!target.alpha)
                    result |= 0xFF000000u;
                out = result;
            }
        }
    }
}

class D3DReference : public D3DTest {
protected:
    // Sets every field of RefState on each call, so nothing carries over from the draw before. The
    // blend factors are the pair that ReferenceDraw() hard-codes; with blending off they become
    // one and zero.
    void Apply(const RefState& s) {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, s.alphaTest);
        device->SetRenderState(D3DRS_ALPHAFUNC, s.alphaFunc);
        device->SetRenderState(D3DRS_ALPHAREF, s.alphaRef);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, s.blend);
        device->SetRenderState(D3DRS_SRCBLEND, s.blend ? D3DBLEND_SRCALPHA : D3DBLEND_ONE);
        device->SetRenderState(D3DRS_DESTBLEND, s.blend ? D3DBLEND_INVSRCALPHA : D3DBLEND_ZERO);
        device->SetRenderState(D3DRS_CULLMODE, s.cull);
        device->SetRenderState(D3DRS_ZENABLE, s.zEnable);
        device->SetRenderState(D3DRS_ZWRITEENABLE, s.zWrite);
        device->SetRenderState(D3DRS_ZFUNC, s.zFunc);
        device->SetRenderState(D3DRS_STENCILENABLE, s.stencil);
        device->SetRenderState(D3DRS_STENCILFUNC, s.stencilFunc);
        device->SetRenderState(D3DRS_STENCILFAIL, s.stencilFail);
        device->SetRenderState(D3DRS_STENCILZFAIL, s.stencilZFail);
        device->SetRenderState(D3DRS_STENCILPASS, s.stencilPass);
        device->SetRenderState(D3DRS_STENCILREF, s.stencilRef);
        device->SetRenderState(D3DRS_STENCILMASK, s.stencilMask);
        device->SetRenderState(D3DRS_STENCILWRITEMASK, s.stencilWriteMask);
        device->SetTextureStageState(0, D3DTSS_COLOROP, s.colorOp);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, s.colorArg1);
        device->SetTextureStageState(0, D3DTSS_COLORARG2, s.colorArg2);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, s.alphaOp);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, s.alphaArg1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, s.alphaArg2);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, s.magFilter);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, s.minFilter);
    }
};

// Chooses one option with equal chance. The list must not be empty, since size() - 1 would wrap
// around. All options are evaluated before the choice, so an rng() call inside the list advances
// the generator even when its value is not the one picked.
template <typename T>
T Pick(std::mt19937& rng, std::initializer_list<T> options) {
    std::uniform_int_distribution<size_t> d(0, options.size() - 1);
    return *(options.begin() + d(rng));
}

// Each iteration makes a new target, gives the device and the reference the same starting content,
// performs one random draw on both and compares colour, depth and stencil. The expected images
// carry through both draws, so an error in the first also shows up in the comparison.
TEST_F(D3DReference, RandomScenesMatchTheReference) {
    // With a fixed seed the scenes repeat from run to run. Adding or removing a draw from rng
    // shifts every scene after it, so a failing iteration number is only meaningful for unchanged
    // code.
    std::mt19937 rng(20261218);
    std::mt19937 fillRng(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    constexpr int kW = 61;
    constexpr int kH = 47;
    IDirect3DSurface9* depth = nullptr;
    ASSERT_EQ(device->CreateDepthStencilSurface(kW, kH, D3DFMT_D24S8, D3DMULTISAMPLE_NONE, 0, FALSE,
                                                &depth, nullptr),
              D3D_OK);
    device->BeginScene();
    int compared = 0;
    for (int iteration = 0; iteration < 300; ++iteration) {
        SCOPED_TRACE(iteration);
        const bool targetAlpha = rng() % 2 == 0;
        IDirect3DTexture9* rt = nullptr;
        ASSERT_EQ(device->CreateTexture(kW, kH, 1, D3DUSAGE_RENDERTARGET,
                                        targetAlpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8,
                                        D3DPOOL_DEFAULT, &rt, nullptr),
                  D3D_OK);
        IDirect3DSurface9* rts = nullptr;
        rt->GetSurfaceLevel(0, &rts);
        // Setting render target 0 also resets the viewport to the whole surface in Direct3D 9. The
        // clear and the first quad count on that, because the previous iteration may have left a
        // smaller viewport and the reference covers the full area here.
        device->SetRenderTarget(0, rts);
        device->SetDepthStencilSurface(depth);

        // Known starting content: a clear, then an exact untextured ramp of quads.
        RefImage target{kW, kH, targetAlpha, std::vector<uint32_t>(kW * kH)};
        const uint32_t clearColour = rng();
        const uint32_t clearStencil = rng() % 4;
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL,
                      clearColour, 0.5f, clearStencil);
        std::fill(target.px.begin(), target.px.end(),
                  targetAlpha ? clearColour : (clearColour | 0xFF000000u));
        // The depth part is the clear depth 0.5 in 24 bits: 0.5 * 16777215 = 8388607.5, rounded
        // up.
        std::vector<uint32_t> ds(kW * kH, (clearStencil << 24) | 8388608u);
        std::vector<uint8_t> unsure(kW * kH, 0);
        std::vector<int> tolerance(kW * kH, 0);
        RECT full{0, 0, kW, kH};
        // Selecting the second argument makes the output the plain diffuse colour. The stencil
        // replace can leave a value inside the quad that differs from the cleared one, so the
        // random stencil test may decide differently inside and outside it. Depth is off and keeps
        // its clear value.
        RefState plain;
        plain.colorOp = D3DTOP_SELECTARG2;
        plain.alphaOp = D3DTOP_SELECTARG2;
        plain.stencil = true;
        plain.stencilPass = D3DSTENCILOP_REPLACE;
        plain.stencilRef = rng() % 4;
        Apply(plain);
        device->SetTexture(0, nullptr);
        // The corner is at most (29, 19) and the size 20, so this quad lies wholly inside the 61
        // by 47 target.
        const auto base =
            Quad(static_cast<float>(rng() % 30), static_cast<float>(rng() % 20), 20, 20, rng());
        Draw(base);
        ReferenceDraw(plain, {{base[0], base[1], base[2]}, {base[0], base[2], base[3]}}, nullptr,
                      target, &ds, full, unsure, tolerance);

        // The random draw.
        RefImage tex;
        IDirect3DTexture9* texture = nullptr;
        // One scene in five has no texture; tex.w and tex.h then stay 0, and the geometry below
        // falls back to a size of 16.
        if (rng() % 5 != 0) {
            tex.w = 1 + static_cast<int>(rng() % 37);
            tex.h = 1 + static_cast<int>(rng() % 29);
            tex.alpha = rng() % 3 != 0;
            tex.px.resize(static_cast<size_t>(tex.w) * tex.h);
            for (uint32_t& t : tex.px) {
                t = rng() & 0x00FFFFFFu;
                // Two of the three choices are the extremes 0 and 255, so fully clear and fully
                // opaque texels are common. For an X8 texture these bytes are still random, which
                // checks that sampling ignores them.
                const uint32_t a =
                    Pick<uint32_t>(rng, {0u, 255u, static_cast<uint32_t>(rng() % 256)});
                t |= a << 24;
            }
            texture =
                MakeTexture(tex.w, tex.h, tex.px, tex.alpha ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8);
        }
        RefState s;
        s.alphaTest = rng() % 2 == 0;
        // The comparison functions have the values 1 to 8, from D3DCMP_NEVER to D3DCMP_ALWAYS, so
        // this reaches all of them.
        s.alphaFunc = 1 + rng() % 8;
        s.alphaRef = rng() % 256;
        s.blend = rng() % 2 == 0;
        s.cull = Pick<DWORD>(rng, {D3DCULL_NONE, D3DCULL_CW, D3DCULL_CCW});
        s.zEnable = rng() % 2 == 0;
        s.zWrite = rng() % 2 == 0;
        s.zFunc = 1 + rng() % 8;
        s.stencil = rng() % 2 == 0;
        s.stencilFunc = 1 + rng() % 8;
        // Values 1 to 3 are keep, zero and replace, the only stencil operations ReferenceDraw()
        // models. Widening the range needs matching code there.
        s.stencilFail = 1 + rng() % 3;
        s.stencilZFail = 1 + rng() % 3;
        s.stencilPass = 1 + rng() % 3;
        s.stencilRef = rng() % 4;
        // The all-ones mask must act like 0xFF, as the stencil has only 8 bits. The masks 0x01 and
        // 0x02 make some of the stencil values 0 to 3 compare equal though they differ.
        s.stencilMask = Pick<DWORD>(rng, {0xFFu, 0x01u, 0x02u, 0xFFFFFFFFu});
        s.stencilWriteMask = Pick<DWORD>(rng, {0xFFu, 0x01u, 0xFEu});
        s.colorOp = Pick<DWORD>(rng, {D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2});
        s.alphaOp = Pick<DWORD>(rng, {D3DTOP_MODULATE, D3DTOP_SELECTARG1, D3DTOP_SELECTARG2});
        s.colorArg1 = Pick<DWORD>(rng, {D3DTA_TEXTURE, D3DTA_DIFFUSE});
        s.colorArg2 = Pick<DWORD>(rng, {D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_CURRENT});
        s.alphaArg1 = Pick<DWORD>(rng, {D3DTA_TEXTURE, D3DTA_DIFFUSE});
        s.alphaArg2 = Pick<DWORD>(rng, {D3DTA_TEXTURE, D3DTA_DIFFUSE});
        s.magFilter = Pick<DWORD>(rng, {D3DTEXF_POINT, D3DTEXF_LINEAR});
        s.minFilter = Pick<DWORD>(rng, {D3DTEXF_POINT, D3DTEXF_LINEAR});
        Apply(s);
        // In the first texture stage there is no earlier result, so D3DTA_CURRENT means the
        // diffuse colour. The device still gets the original argument; only the reference's copy
        // is translated.
        RefState ref = s;
        if (ref.colorArg2 == D3DTA_CURRENT)
            ref.colorArg2 = D3DTA_DIFFUSE;
        device->SetTexture(0, texture);

        // Geometry: 1:1, scaled, rotated or free; positions whole, half or sub-pixel.
        const float offset = Pick<float>(rng, {0.0f, 0.5f, 0.25f, unit(rng)});
        // Starts between -5 and 44 plus the offset, so some draws hang over the left or top edge
        // and others over the right or bottom.
        const float x = static_cast<float>(static_cast<int>(rng() % 50) - 5) + offset;
        const float y = static_cast<float>(static_cast<int>(rng() % 40) - 5) + offset;
        const float tw = tex.w > 0 ? static_cast<float>(tex.w) : 16.0f;
        const float th = tex.h > 0 ? static_cast<float>(tex.h) : 16.0f;
        std::vector<TestVertex> verts;
        D3DCOLOR colour = rng();
        // Untextured draws at full or no alpha are fills under every blend state.
        // A generator of their own leaves the other scenes as they were.
        if (texture == nullptr && fillRng() % 2 == 0)
            colour = (colour & 0x00FFFFFFu) | (fillRng() % 2 == 0 ? 0xFF000000u : 0u);
        D3DPRIMITIVETYPE type = D3DPT_TRIANGLEFAN;
        switch (rng() % 6) {
            case 0: {  // 1:1, possibly wrapping
                // A whole-number start and a span of exactly 1 over tw pixels give one texel per
                // pixel, shifted by a full texture width in either direction or not at all.
                const float u0 = static_cast<float>(rng() % 3) - 1.0f;
                const float v0 = static_cast<float>(rng() % 3) - 1.0f;
                verts = Quad(x, y, tw, th, colour, u0, v0, u0 + 1, v0 + 1, unit(rng));
                break;
            }
            case 1: {  // scaled, wrapping
                // The size is unrelated to the texture's, so this covers both filters: 30 texels
                // repeated twice over 10 pixels step 6 texels per pixel and minify, while a few
                // texels over 40 pixels magnify.
                const float w = 1.0f + unit(rng) * 40.0f;
                const float h = 1.0f + unit(rng) * 30.0f;
                verts = Quad(x, y, w, h, colour, -unit(rng), -unit(rng), 1.0f + unit(rng) * 2,
                             1.0f + unit(rng) * 2, unit(rng));
                break;
            }
            case 2: {  // rotated
                const float angle = unit(rng) * 6.2831853f;
                const float cx = 30.0f;
                const float cy = 23.0f;
                verts = Quad(x, y, tw * (0.5f + unit(rng)), th * (0.5f + unit(rng)), colour, 0, 0,
                             1, 1, unit(rng));
                // dx and dy are taken before v.x is overwritten; computing v.y from the updated
                // v.x would skew the quad. The pivot (30, 23) is close to the middle of the
                // target.
                for (TestVertex& v : verts) {
                    const float dx = v.x - cx;
                    const float dy = v.y - cy;
                    v.x = cx + dx * std::cos(angle) - dy * std::sin(angle);
                    v.y = cy + dx * std::sin(angle) + dy * std::cos(angle);
                }
                break;
            }
            case 3: {  // magnified from inside the texture: rows sampled without wrapping
                // The start is at most 0.35 and the span at most 0.6, so the coordinates stay
                // between 0.05 and 0.95.
                const float u0 = 0.05f + unit(rng) * 0.3f;
                const float v0 = 0.05f + unit(rng) * 0.3f;
                verts =
                    Quad(x - 10, y - 10, 20 + unit(rng) * 40, 15 + unit(rng) * 30, colour, u0, v0,
                         u0 + 0.2f + unit(rng) * 0.4f, v0 + 0.2f + unit(rng) * 0.4f, unit(rng));
                break;
            }
            case 4: {  // millions of texels from the origin, past the stepped range
                // Dividing by the texture size puts the start near 5 million texels for any size,
                // and the negative v exercises wrapping below zero. Floats are coarse at this
                // distance, but the device and the reference get the same already rounded
                // vertices.
                const float u0 = 5.0e6f / tw;
                const float v0 = -5.0e6f / th;
                verts = Quad(x, y, 5 + unit(rng) * 40, 5 + unit(rng) * 30, colour, u0, v0,
                             u0 + unit(rng) * 2, v0 + unit(rng) * 2, unit(rng));
                break;
            }
            default:  // free triangles
                type = D3DPT_TRIANGLELIST;
                // Six independent vertices make two triangles of either winding, reaching past the
                // target on all sides. Only here does depth vary across a triangle; the quads take
                // a single depth.
                for (int i = 0; i < 6; ++i) {
                    verts.push_back({unit(rng) * 70 - 5, unit(rng) * 55 - 5, unit(rng), 1,
                                     static_cast<D3DCOLOR>(rng()), unit(rng) * 3 - 1,
                                     unit(rng) * 3 - 1});
                }
                break;
        }
        // A random viewport half the time.
        RECT view = full;
        if (rng() % 2 == 0) {
            view.left = static_cast<LONG>(rng() % 20);
            view.top = static_cast<LONG>(rng() % 15);
            // The added 1 keeps the viewport from being empty. With left = 19 the remainder runs
            // from 0 to 41, so right lies between 20 and 61, the target's width.
            view.right = view.left + 1 + static_cast<LONG>(rng() % (kW - view.left));
            view.bottom = view.top + 1 + static_cast<LONG>(rng() % (kH - view.top));
            // A depth range of 0 to 1 leaves z unchanged. The reference uses the viewport purely
            // as a clip rectangle, with vertices staying in target pixels.
            D3DVIEWPORT9 vp{static_cast<DWORD>(view.left),
                            static_cast<DWORD>(view.top),
                            static_cast<DWORD>(view.right - view.left),
                            static_cast<DWORD>(view.bottom - view.top),
                            0,
                            1};
            ASSERT_EQ(device->SetViewport(&vp), D3D_OK);
        }
        // Bands and SIMD widths never change a byte, so any mix must meet the reference.
        D3DSetWorkerThreads(Pick<int>(rng, {1, 3, 8}));
        D3DSetSimdWidth(Pick<int>(rng, {0, 1, 4}));
        Draw(verts, type);
        // The same split and order as the device's primitives. Both matter: the order decides how
        // overlaps blend, and the first vertex of each triangle supplies its colour.
        std::vector<std::array<TestVertex, 3>> tris;
        if (type == D3DPT_TRIANGLEFAN) {
            tris = {{verts[0], verts[1], verts[2]}, {verts[0], verts[2], verts[3]}};
        } else {
            tris = {{verts[0], verts[1], verts[2]}, {verts[3], verts[4], verts[5]}};
        }
        ReferenceDraw(ref, tris, texture != nullptr ? &tex : nullptr, target, &ds, view, unsure,
                      tolerance);

        const std::vector<uint32_t> got = Read(rts);
        std::vector<uint32_t> gotDs;
        ASSERT_TRUE(D3DTestReadDepthStencil(depth, gotDs));
        int mismatches = 0;
        // Stops after five mismatches, which is enough to see a pattern without flooding the log.
        for (int i = 0; i < kW * kH && mismatches < 5; ++i) {
            // Skips depth and stencil as well as colour, since all of them hang on the undecided
            // alpha test.
            if (unsure[i])
                continue;
            ++compared;
            bool same = true;
            for (int c = 0; c < 4; ++c) {
                const int diff = std::abs(static_cast<int>(Ch(got[i], c)) -
                                          static_cast<int>(Ch(target.px[i], c)));
                if (diff > tolerance[i])
                    same = false;
            }
            // Depth and stencil get no tolerance, even on filtered pixels.
            if (!same || gotDs[i] != ds[i]) {
                ++mismatches;
                ADD_FAILURE() << "pixel " << i % kW << "," << i / kW << " got " << std::hex
                              << got[i] << " want " << target.px[i] << " ds " << gotDs[i]
                              << " want " << ds[i];
            }
        }
        device->SetTexture(0, nullptr);
        if (texture != nullptr)
            texture->Release();
        rts->Release();
        rt->Release();
    }
    D3DSetSimdWidth(0);
    device->EndScene();
    depth->Release();
    // Guards against the test passing by skipping: of 300 * 2867 = 860100 pixels, more than 430050
    // must really have been compared.
    EXPECT_GT(compared, 300 * kW * kH / 2);
}

// One frame over two targets, replayed by different numbers of threads: the same bytes.
TEST_F(D3DReference, FrameIsTheSameOnAnyNumberOfThreads) {
    std::vector<uint32_t> atlasTexels(256 * 256);
    std::mt19937 rng(7);
    for (uint32_t& t : atlasTexels)
        t = rng();
    IDirect3DTexture9* atlas = MakeTexture(256, 256, atlasTexels);
    IDirect3DTexture9* character = nullptr;
    ASSERT_EQ(device->CreateTexture(512, 512, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8,
                                    D3DPOOL_DEFAULT, &character, nullptr),
              D3D_OK);
    IDirect3DSurface9* characterSurface = nullptr;
    character->GetSurfaceLevel(0, &characterSurface);
    IDirect3DSurface9* backBuffer = nullptr;
    // Returns a reference that this test owns; it is used to switch back from the texture target
    // in every run and is released at the end.
    device->GetRenderTarget(0, &backBuffer);
    EngineStates();

    std::vector<uint32_t> first;
    // Thread counts, then the SIMD widths of the span kernels (1: scalar, 4, then the CPU's own).
    const std::pair<int, int> runs[] = {{1, 0}, {2, 0}, {3, 0}, {8, 0}, {16, 0}, {3, 1}, {3, 4}};
    for (const auto& [threads, simd] : runs) {
        // Puts both settings into one number for the failure message: 3 threads at width 4 reads
        // 304, and 16 threads at width 0 reads 1600.
        SCOPED_TRACE(threads * 100 + simd);
        D3DSetWorkerThreads(threads);
        D3DSetSimdWidth(simd);
        device->BeginScene();
        device->SetRenderTarget(0, characterSurface);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        device->SetTexture(0, atlas);
        // Created inside the loop with a fixed seed, so that every run draws the same twenty
        // quads. Moving it out would give each run a different frame and make the comparison
        // meaningless.
        std::mt19937 frameRng(99);
        for (int i = 0; i < 20; ++i) {
            auto q =
                Quad(static_cast<float>(frameRng() % 400), static_cast<float>(frameRng() % 400),
                     100.5f, 80.25f, 0xFFFFFFFF, 0.1f, 0.2f, 0.6f, 0.9f);
            // Whole degrees turned into approximate radians. The quads then turn about (256, 256),
            // the centre of the 512 by 512 target.
            const float angle = static_cast<float>(frameRng() % 360) * 0.01745f;
            for (auto& v : q) {
                const float dx = v.x - 256;
                const float dy = v.y - 256;
                v.x = 256 + dx * std::cos(angle) - dy * std::sin(angle);
                v.y = 256 + dx * std::sin(angle) + dy * std::cos(angle);
            }
            Draw(q);
        }
        // The target is switched before character is bound as a texture below, so the surface is
        // not drawn to and sampled at the same time.
        device->SetRenderTarget(0, backBuffer);
        device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF102030,
                      1.0f, 0);
        device->SetTexture(0, atlas);
        // Five repeats across and 2.8125 down are 1280 / 256 and 720 / 256, so the atlas tiles the
        // area at one texel per pixel.
        Draw(Quad(0, 0, 1280, 720, 0xFFFFFFFF, 0, 0, 5, 2.8125f));
        device->SetTexture(0, character);
        Draw(Quad(100, 50, 512, 512));
        // A fractional position, a size of 600 for a 512 texture and an alpha of 192 out of 255,
        // in contrast to the quad before it at a whole position and the texture's own size.
        Draw(Quad(700.5f, 100.25f, 600, 600, 0xC0FFFFFF));
        device->SetTexture(0, nullptr);
        Draw(Quad(0, 500, 1280, 220, 0x80000000));
        device->EndScene();
        ASSERT_EQ(device->Present(nullptr, nullptr, nullptr, nullptr), D3D_OK);
        const std::vector<uint32_t> bytes = ReadBackBuffer();
        // The first run, one thread at the default width, becomes the baseline; each later run
        // must equal it byte for byte with no tolerance.
        if (first.empty()) {
            first = bytes;
        } else {
            EXPECT_TRUE(bytes == first);
        }
    }
    // Puts the width back to the CPU's own choice, as the last run left it at 4 and the setting is
    // made outside the device.
    D3DSetSimdWidth(0);
    device->SetTexture(0, nullptr);
    backBuffer->Release();
    characterSurface->Release();
    character->Release();
    atlas->Release();
}

}  // namespace
}  // namespace plat
