// The device's state calls: render targets and depth-stencil bindings, scenes, transforms,
// the viewport, render, stage and sampler states, the texture binding and the vertex format.
// Values outside the subset are refused here, so a draw only meets states it can honour.
#include "platform/d3d/d3d_device.h"

namespace plat {

namespace {

// Holds the device's pipeline state in member fields that the calls here write and read back under
// one recursive lock. Checks that need only the arguments run before the lock is taken, those that
// depend on changeable state, such as the target's size or the scene flag, run under it, and the
// store comes last, so a refused call leaves the old state as it was. InvalidCall gets a short
// text naming what was refused, while null pointers and foreign objects return the plain error
// code. Getters copy into the caller's storage.
int TransformIndex(D3DTRANSFORMSTATETYPE state) {
    switch (state) {
        case D3DTS_WORLD:
            return 0;
        case D3DTS_VIEW:
            return 1;
        case D3DTS_PROJECTION:
            return 2;
        default:
            return -1;
    }
}

// The compare constants run without gaps from 1 (NEVER) to 8 (ALWAYS), so two bounds are enough; 0
// is refused.
bool ValidCompare(DWORD v) {
    return v >= D3DCMP_NEVER && v <= D3DCMP_ALWAYS;
}
// KEEP, ZERO and REPLACE are 1 to 3. The incrementing, decrementing and inverting operations start
// at 4 and are refused.
bool ValidStencilOp(DWORD v) {
    return v >= D3DSTENCILOP_KEEP && v <= D3DSTENCILOP_REPLACE;
}
// Stricter than C truth: 2 is refused although it would test as true.
bool ValidBool(DWORD v) {
    return v <= 1;
}

}  // namespace

HRESULT DeviceImpl::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
    if (index != 0)
        return InvalidCall("render target index");
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    // The cast is unchecked, so callers must pass surfaces made by this implementation. The device
    // comparison that follows only tells its devices apart.
    auto* target = static_cast<SurfaceImpl*>(surface);
    if (!target->IsRenderTarget() || target->device != this)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    renderTarget_ = Ref<IDirect3DSurface9>(surface);
    // A rectangle that fitted the old target may reach past a smaller new one, so the viewport is
    // reset after the target is stored and under the same lock. A caller wanting its own viewport
    // must set it after the target.
    ResetViewport();
    return D3D_OK;
}

HRESULT DeviceImpl::GetRenderTarget(DWORD index, IDirect3DSurface9** surface) {
    if (surface == nullptr || index != 0)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *surface = renderTarget_.get();
    // The reference is taken while the lock is held, so another thread cannot replace the binding
    // between the read and the AddRef. The caller owes a Release.
    if (*surface != nullptr)
        (*surface)->AddRef();
    return *surface != nullptr ? D3D_OK : D3DERR_NOTFOUND;
}

HRESULT DeviceImpl::SetDepthStencilSurface(IDirect3DSurface9* surface) {
    // Null stays null through the cast and is a valid argument here: it unbinds the depth buffer,
    // after which GetDepthStencilSurface returns D3DERR_NOTFOUND.
    auto* depth = static_cast<SurfaceImpl*>(surface);
    if (depth != nullptr && (!depth->IsDepth() || depth->device != this))
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    depthStencil_ = Ref<IDirect3DSurface9>(surface);
    return D3D_OK;
}

HRESULT DeviceImpl::GetDepthStencilSurface(IDirect3DSurface9** surface) {
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *surface = depthStencil_.get();
    if (*surface != nullptr)
        (*surface)->AddRef();
    return *surface != nullptr ? D3D_OK : D3DERR_NOTFOUND;
}

HRESULT DeviceImpl::BeginScene() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Scenes do not nest: a second BeginScene fails and the first scene stays open.
    if (inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = true;
    return D3D_OK;
}

// Only the flag changes here; draws queued during the scene are not replayed by this call.
HRESULT DeviceImpl::EndScene() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    inScene_ = false;
    return D3D_OK;
}

HRESULT DeviceImpl::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) {
    const int index = TransformIndex(state);
    if (matrix == nullptr)
        return D3DERR_INVALIDCALL;
    // Must come before the store, because -1 cast to size_t would become a huge index.
    if (index < 0)
        return InvalidCall("transform");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    transforms_[static_cast<size_t>(index)] = *matrix;
    return D3D_OK;
}

HRESULT DeviceImpl::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) {
    const int index = TransformIndex(state);
    if (matrix == nullptr || index < 0)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *matrix = transforms_[static_cast<size_t>(index)];
    return D3D_OK;
}

HRESULT DeviceImpl::SetViewport(const D3DVIEWPORT9* viewport) {
    if (viewport == nullptr)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto* target = static_cast<SurfaceImpl*>(renderTarget_.get());
    // The sums are made in 64 bits so they cannot wrap: X 0xFFFFFFFF with Width 2 would give 1 in
    // 32 bits and pass. Touching the edge is allowed, as with X 1216 and Width 64 on a target 1280
    // wide.
    if (target == nullptr || viewport->Width == 0 || viewport->Height == 0 ||
        uint64_t{viewport->X} + viewport->Width > target->width ||
        uint64_t{viewport->Y} + viewport->Height > target->height) {
        return D3DERR_INVALIDCALL;
    }
    viewport_ = *viewport;
    return D3D_OK;
}

HRESULT DeviceImpl::GetViewport(D3DVIEWPORT9* viewport) {
    if (viewport == nullptr)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *viewport = viewport_;
    return D3D_OK;
}

HRESULT DeviceImpl::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
    // Starts true for the group of states below that takes every value; the other groups overwrite
    // it.
    bool ok = true;
    switch (state) {
        case D3DRS_ZENABLE:
        case D3DRS_ZWRITEENABLE:
        case D3DRS_ALPHATESTENABLE:
        case D3DRS_ALPHABLENDENABLE:
        case D3DRS_STENCILENABLE:
        case D3DRS_DITHERENABLE:
        case D3DRS_SPECULARENABLE:
        case D3DRS_LIGHTING:
        case D3DRS_LASTPIXEL:
        case D3DRS_COLORVERTEX:
            ok = ValidBool(value);
            break;
        // These features can be switched off but not on, so code that sets them to FALSE
        // explicitly still succeeds.
        case D3DRS_FOGENABLE:
        case D3DRS_SCISSORTESTENABLE:
            ok = value == FALSE;
            break;
        case D3DRS_FILLMODE:
            ok = value == D3DFILL_SOLID;
            break;
        case D3DRS_SHADEMODE:
            ok = value == D3DSHADE_FLAT || value == D3DSHADE_GOURAUD;
            break;
        case D3DRS_SRCBLEND:
        case D3DRS_DESTBLEND:
            // Each factor is judged alone. ONE for both source and destination passes here, and
            // the draw call is what refuses that pair.
            ok = value == D3DBLEND_ZERO || value == D3DBLEND_ONE || value == D3DBLEND_SRCALPHA ||
                 value == D3DBLEND_INVSRCALPHA;
            break;
        case D3DRS_CULLMODE:
            ok = value >= D3DCULL_NONE && value <= D3DCULL_CCW;
            break;
        case D3DRS_ZFUNC:
        case D3DRS_ALPHAFUNC:
        case D3DRS_STENCILFUNC:
            ok = ValidCompare(value);
            break;
        case D3DRS_STENCILFAIL:
        case D3DRS_STENCILZFAIL:
        case D3DRS_STENCILPASS:
            ok = ValidStencilOp(value);
            break;
        case D3DRS_ALPHAREF:
        case D3DRS_STENCILREF:
        case D3DRS_STENCILMASK:
        case D3DRS_STENCILWRITEMASK:
        case D3DRS_TEXTUREFACTOR:
        case D3DRS_AMBIENT:
            break;
        case D3DRS_COLORWRITEENABLE:
            // 0xF is red 1, green 2, blue 4 and alpha 8 together, so partial channel masks are
            // refused.
            ok = value == 0xF;
            break;
        case D3DRS_BLENDOP:
            ok = value == D3DBLENDOP_ADD;
            break;
        default:
            // Leaving here means that just the states listed above index renderStates_, which is
            // why the store has no range check of its own.
            return InvalidCall("render state");
    }
    if (!ok)
        return InvalidCall("render state value");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    renderStates_[state] = value;
    return D3D_OK;
}

HRESULT DeviceImpl::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
    // The bound is the table's size, not the setter's list, so a state that SetRenderState refuses
    // can still be read.
    if (value == nullptr || state >= renderStates_.size())
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *value = renderStates_[state];
    return D3D_OK;
}

HRESULT DeviceImpl::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
    if (stage != 0) {
        if (texture == nullptr)
            return D3D_OK;  // later stages are always empty
        return InvalidCall("texture stage above 0");
    }
    // A null texture passes the device check and empties stage 0.
    auto* tex = static_cast<TextureImpl*>(texture);
    if (tex != nullptr && tex->device != this)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    texture_ = Ref<IDirect3DBaseTexture9>(texture);
    return D3D_OK;
}

HRESULT DeviceImpl::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
    // These bounds also keep both indexes of the store in range. Types beyond the colour and alpha
    // operations and their two arguments are refused.
    if (stage >= 8 || type < D3DTSS_COLOROP || type > D3DTSS_ALPHAARG2)
        return InvalidCall("texture stage state");
    const bool op = type == D3DTSS_COLOROP || type == D3DTSS_ALPHAOP;
    bool ok = false;
    if (op) {
        // Stage 0 takes SELECTARG1, SELECTARG2 or MODULATE (2 to 4) and cannot be disabled; later
        // stages accept nothing but DISABLE.
        ok = stage == 0 ? (value >= D3DTOP_SELECTARG1 && value <= D3DTOP_MODULATE)
                        : value == D3DTOP_DISABLE;
    } else {
        // Arguments are accepted for all eight stages, even the disabled ones. The exact
        // comparison refuses modifier bits, such as a complement flag added to TEXTURE.
        ok = value == D3DTA_TEXTURE || value == D3DTA_DIFFUSE || value == D3DTA_CURRENT;
    }
    if (!ok)
        return InvalidCall("texture stage value");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    stageStates_[stage][type] = value;
    return D3D_OK;
}

HRESULT DeviceImpl::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
    if (sampler != 0)
        return InvalidCall("sampler above 0");
    // Starts false, the reverse of SetRenderState, so an unlisted type falls through the default
    // case and is refused.
    bool ok = false;
    switch (type) {
        case D3DSAMP_ADDRESSU:
        case D3DSAMP_ADDRESSV:
            ok = value == D3DTADDRESS_WRAP;
            break;
        case D3DSAMP_MAGFILTER:
        case D3DSAMP_MINFILTER:
            ok = value == D3DTEXF_POINT || value == D3DTEXF_LINEAR;
            break;
        case D3DSAMP_MIPFILTER:
            // NONE, POINT and LINEAR are 0 to 2 and the value is unsigned, so the upper bound
            // suffices.
            ok = value <= D3DTEXF_LINEAR;
            break;  // stored; level 0 is sampled
        default:
            break;
    }
    if (!ok)
        return InvalidCall("sampler state");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    samplerStates_[type] = value;
    return D3D_OK;
}

HRESULT DeviceImpl::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
    // Both bounds come from the table itself, so this accepts more types than the setter does.
    if (value == nullptr || stage >= stageStates_.size() || type >= stageStates_[0].size())
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *value = stageStates_[stage][type];
    return D3D_OK;
}

HRESULT DeviceImpl::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
    if (value == nullptr || sampler != 0 || type >= samplerStates_.size())
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *value = samplerStates_[type];
    return D3D_OK;
}

HRESULT DeviceImpl::SetFVF(DWORD fvf) {
    // The whole value must match: a missing or an additional flag is refused. XYZRHW means
    // positions arrive already transformed to screen space.
    if (fvf != (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1))
        return InvalidCall("vertex format");
    std::lock_guard<std::recursive_mutex> guard(lock_);
    fvf_ = fvf;
    return D3D_OK;
}

HRESULT DeviceImpl::GetFVF(DWORD* fvf) {
    if (fvf == nullptr)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    *fvf = fvf_;
    return D3D_OK;
}

}  // namespace plat
