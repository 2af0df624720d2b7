// Drawing a player: each part one textured quad in table order, mapped from the 1280 x 720
// logical screen onto the current viewport. No state is set but the vertex format and the
// texture, so the caller's blending decides how the character lands on its target.
#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/emote/emote_player.h"

namespace plat::emote {
namespace {

constexpr float kLogicalWidth = 1280.0f;
constexpr float kLogicalHeight = 720.0f;
// XYZRHW vertices are already in screen space and skip the device's transforms, which is why Draw
// does the whole mapping itself.
constexpr DWORD kQuadFvf = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1;

// The member order is fixed by kQuadFvf: position with rhw (16 bytes), diffuse (4), then one
// texture coordinate pair (8).
struct QuadVertex {
    float x, y, z, rhw;
    DWORD diffuse;
    float u, v;
};
static_assert(sizeof(QuadVertex) == 28);

// Maps v linearly from in0..in1 to out0..out1 and holds the end values outside. With inputs 0 to
// -10 and outputs 1 to 0, v = -5 gives p = 0.5 and the result 0.5. If in0 equals in1, v = in0
// gives 0/0, and the NaN becomes p = 0.
float BindingOutput(const psb::Binding& b, float v) {
    float p = (v - b.in0) / (b.in1 - b.in0);
    p = std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f);
    return b.out0 + (b.out1 - b.out0) * p;
}

}  // namespace

// Works on per-call copies of each part's position and opacity, so the document keeps its rest
// pose. Bindings are applied first, then parents are folded in, then visible parts are drawn.
void PlayerImpl::Draw() {
    if (device_ == nullptr) {
        return;
    }
    D3DVIEWPORT9 vp;
    if (FAILED(device_->GetViewport(&vp))) {
        return;
    }
    const size_t n = doc_.parts.size();
    std::vector<float> px(n), py(n), alpha(n), frameStep(n, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        px[i] = doc_.parts[i].x;
        py[i] = doc_.parts[i].y;
        alpha[i] = doc_.parts[i].opacity;
    }
    std::vector<float> values(doc_.variables.size());
    for (size_t i = 0; i < values.size(); ++i) {
        values[i] = EffectiveValue(static_cast<int>(i));
    }
    for (const psb::Binding& b : doc_.bindings) {
        const float out = BindingOutput(b, values[b.variable]);
        switch (b.kind) {
            case psb::BindKind::X:
                px[b.part] += out;
                break;
            case psb::BindKind::Y:
                py[b.part] += out;
                break;
            case psb::BindKind::Alpha:
                // Offsets add up but opacities multiply, and the clamp keeps a binding from
                // raising a part above its own opacity.
                alpha[b.part] *= std::clamp(out, 0.0f, 1.0f);
                break;
            case psb::BindKind::Frame:
                frameStep[b.part] += out;
                break;
        }
    }
    // Parents come first, so one pass accumulates pivots and opacity down the tree.
    for (size_t i = 0; i < n; ++i) {
        // A negative parent marks a root. Frame steps are not inherited.
        const int32_t parent = doc_.parts[i].parent;
        if (parent >= 0) {
            px[i] += px[static_cast<size_t>(parent)];
            py[i] += py[static_cast<size_t>(parent)];
            alpha[i] *= alpha[static_cast<size_t>(parent)];
        }
    }

    const float s = scale_.X();
    const float ox = kLogicalWidth / 2.0f + position_.X();
    const float oy = position_.Y();
    const float cx = doc_.centreX;
    const float cy = doc_.centreY;
    const float layer = std::clamp(layerAlpha_.X(), 0.0f, 1.0f);
    const float kx = static_cast<float>(vp.Width) / kLogicalWidth;
    const float ky = static_cast<float>(vp.Height) / kLogicalHeight;
    // Scales about the document's centre; at scale 1 the centre cancels out. With a 1280-wide
    // viewport and position 0, x = 100 maps to 739.5. The half pixel aligns texels with Direct3D
    // 9's pixel centres, which lie on whole coordinates.
    auto mapX = [&](float x) {
        return static_cast<float>(vp.X) + (ox + cx + s * (x - cx)) * kx - 0.5f;
    };
    auto mapY = [&](float y) {
        return static_cast<float>(vp.Y) + (oy + cy + s * (y - cy)) * ky - 0.5f;
    };

    // Delays SetFVF until a part is really drawn, so an invisible player touches no device state.
    bool fvfSet = false;
    for (size_t i = 0; i < n; ++i) {
        const psb::Part& part = doc_.parts[i];
        if (part.pictureCount == 0) {
            continue;
        }
        const float a = std::clamp(alpha[i] * layer, 0.0f, 1.0f);
        const auto alphaByte = static_cast<DWORD>(std::lround(a * 255.0f));
        if (alphaByte == 0) {
            continue;
        }
        float f = std::round(static_cast<float>(part.defaultFrame) + frameStep[i]);
        // Out-of-range steps stop at the first or last picture. NaN has to be replaced before the
        // cast to size_t, which is undefined for it.
        f = std::isnan(f) ? 0.0f : std::clamp(f, 0.0f, static_cast<float>(part.pictureCount - 1));
        const size_t picIndex = part.firstPicture + static_cast<size_t>(f);
        const psb::Picture& pic = doc_.pictures[picIndex];
        // Places the picture's pivot, not its corner, on the part's position.
        const float left = px[i] - pic.pivotX;
        const float top = py[i] - pic.pivotY;
        const float x0 = mapX(left);
        const float y0 = mapY(top);
        const float x1 = mapX(left + static_cast<float>(pic.width));
        const float y1 = mapY(top + static_cast<float>(pic.height));
        // White colour bits leave the texture's colour unchanged under modulation, so only the
        // opacity acts.
        const DWORD diffuse = (alphaByte << 24) | 0x00FFFFFFu;
        const QuadVertex quad[4] = {{x0, y0, 0.0f, 1.0f, diffuse, 0.0f, 0.0f},
                                    {x1, y0, 0.0f, 1.0f, diffuse, 1.0f, 0.0f},
                                    {x1, y1, 0.0f, 1.0f, diffuse, 1.0f, 1.0f},
                                    {x0, y1, 0.0f, 1.0f, diffuse, 0.0f, 1.0f}};
        if (!fvfSet) {
            device_->SetFVF(kQuadFvf);
            fvfSet = true;
        }
        device_->SetTexture(0, textures_[picIndex]);
        device_->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(QuadVertex));
    }
}

}  // namespace plat::emote
