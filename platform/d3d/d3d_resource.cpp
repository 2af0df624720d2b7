// Textures and surfaces: reference counts, descriptions and locks. Level surfaces share their
// texture's count, so a level keeps its texture alive; every resource keeps its device object.
#include <algorithm>

#include "platform/d3d/d3d_device.h"

namespace plat {

namespace {

// A single bit outside these two refuses the lock, so the discard flag 0x2000 fails.
bool ValidLockFlags(DWORD flags) {
    return (flags & ~(D3DLOCK_READONLY | D3DLOCK_NOSYSLOCK)) == 0;
}

// These roles are attached to the device from constructor to destructor. A texture level is
// covered by its texture, and the swap chain's surfaces attach only while someone outside holds
// them.
bool CountedRole(SurfaceRole role) {
    return role == SurfaceRole::DepthStencil || role == SurfaceRole::Offscreen;
}

}  // namespace

SurfaceImpl::SurfaceImpl(DeviceImpl* device_, TextureImpl* container_, SurfaceRole role_,
                         D3DFORMAT format_, D3DPOOL pool_, DWORD usage_, UINT width_, UINT height_)
    : device(device_),
      container(container_),
      role(role_),
      format(format_),
      pool(pool_),
      usage(usage_),
      width(width_),
      height(height_),
      pixels(AllocatePixels(width_, height_, device_->NextPixelSerial())) {
    // Starting at zero makes the first outside AddRef the step from 0 to 1 that attaches to the
    // device.
    if (role == SurfaceRole::BackBuffer || role == SurfaceRole::AutoDepth)
        refs_ = 0;
    if (CountedRole(role))
        device->AttachResource(pool, true);
}

SurfaceImpl::~SurfaceImpl() {
    // Must mirror the constructor's attach, with the same pool and flag.
    if (CountedRole(role))
        device->DetachResource(pool, true);
}

ULONG SurfaceImpl::AddRef() {
    if (container != nullptr)
        return container->AddRef();
    const ULONG now = ++refs_;
    // The swap chain's surfaces belong to the device; outside references keep only the
    // device object alive, as a resource does.
    if (now == 1 && !CountedRole(role))
        device->AttachResource(pool, false);
    return now;
}

ULONG SurfaceImpl::Release() {
    // This may delete the texture and, with it, this very surface, so no member may be touched
    // afterwards.
    if (container != nullptr)
        return container->Release();
    const ULONG left = --refs_;
    if (left == 0) {
        // A swap chain surface outlives a count of zero: it only lets go of the device and can be
        // referenced again later.
        if (CountedRole(role)) {
            delete this;
        } else {
            device->DetachResource(pool, false);
        }
    }
    // The count comes from the local copy because the object may be gone by now.
    return left;
}

HRESULT SurfaceImpl::GetDevice(IDirect3DDevice9** out) {
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    // The caller receives a reference of its own and must release it.
    device->AddRef();
    *out = device;
    return D3D_OK;
}

HRESULT SurfaceImpl::GetContainer(IDirect3DTexture9** texture) {
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    // Only texture levels have a container; for other surfaces the output stays null.
    if (container == nullptr)
        return E_NOINTERFACE;
    container->AddRef();
    *texture = container;
    return D3D_OK;
}

HRESULT SurfaceImpl::GetDesc(D3DSURFACE_DESC* desc) {
    if (desc == nullptr)
        return D3DERR_INVALIDCALL;
    *desc = D3DSURFACE_DESC{};
    desc->Format = format;
    desc->Type = D3DRTYPE_SURFACE;
    // The back buffer reports render-target usage whatever usage it was created with.
    desc->Usage = role == SurfaceRole::BackBuffer ? D3DUSAGE_RENDERTARGET : usage;
    desc->Pool = pool;
    desc->Width = width;
    desc->Height = height;
    return D3D_OK;
}

// All checks come before the first change of state, so a refused lock leaves `out` and the surface
// as they were.
HRESULT SurfaceImpl::LockRect(D3DLOCKED_RECT* out, const RECT* rect, DWORD flags) {
    std::lock_guard<std::recursive_mutex> guard(device->Lock());
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    if (!ValidLockFlags(flags))
        return InvalidCall("LockRect: flags");
    {
        // D3DWorkerThreads takes this same non-recursive mutex, so the braces release it before
        // the flush below.
        std::lock_guard<std::mutex> controls(Controls().lock);
        const D3DTestFaults& faults = Controls().faults;
        if (faults.failLockRect ||
            (faults.failTextureLockRect && role == SurfaceRole::TextureLevel))
            return D3DERR_INVALIDCALL;
    }
    // One lock at a time: the surface remembers a single box and mode for UnlockRect.
    if (IsDepth() || locked)
        return D3DERR_INVALIDCALL;
    if (role == SurfaceRole::BackBuffer && !device->LockableBackBuffer())
        return D3DERR_INVALIDCALL;
    // Render-target textures live "in video memory": read them with GetRenderTargetData.
    if (role == SurfaceRole::TextureLevel && pool == D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    Box box = Whole();
    if (rect != nullptr) {
        box = Box{rect->left, rect->top, rect->right, rect->bottom};
        // Right and bottom are exclusive. On a surface 301 wide, right = 301 is accepted and 302
        // refused; nothing is clamped.
        if (box.Empty() || box.x0 < 0 || box.y0 < 0 || box.x1 > static_cast<int>(width) ||
            box.y1 > static_cast<int>(height)) {
            return D3DERR_INVALIDCALL;
        }
    }
    // A read-only lock of memory never written reads the zero pages, which stay unbacked.
    const bool readOnly = (flags & D3DLOCK_READONLY) != 0;
    if (!readOnly || !ReadsAsMemory(box))
        device->Back(*this, box);
    // Commands recorded earlier must finish with these pixels before the caller gets a pointer to
    // them.
    device->Flush();
    locked = true;
    lockedReadOnly = (flags & D3DLOCK_READONLY) != 0;
    lockedBox = box;
    // The pitch is that of the whole surface even for a partial lock. At width 301 it is 1204
    // bytes, and a rectangle starting at (10, 2) begins 2 * 301 + 10 = 612 pixels in.
    out->Pitch = static_cast<INT>(width * 4);
    out->pBits = pixels.get() + static_cast<size_t>(box.y0) * width + static_cast<size_t>(box.x0);
    return D3D_OK;
}

HRESULT SurfaceImpl::UnlockRect() {
    std::lock_guard<std::recursive_mutex> guard(device->Lock());
    if (!locked)
        return D3DERR_INVALIDCALL;
    locked = false;
    // A read-only lock changed nothing, so what is known of the contents stays valid.
    if (!lockedReadOnly)
        MarkWritten(lockedBox);
    return D3D_OK;
}

void SurfaceImpl::MarkWritten(const Box& area) {
    // Once the contents are unknown there is nothing left to invalidate, and the dirty box stops
    // growing.
    if (!track.known)
        return;
    track.dirty = track.dirty.Union(area);
    // Arbitrary pixels: the surface no longer holds one known value anywhere.
    track.known = false;
}

TextureImpl::TextureImpl(DeviceImpl* device_, UINT width, UINT height, UINT levelCount,
                         DWORD usage_, D3DFORMAT format_, D3DPOOL pool_)
    : device(device_), pool(pool_), usage(usage_), format(format_) {
    // Each level halves the size, rounding down but never below 1: 301x7 gives 150x3, 75x1, 37x1.
    for (UINT i = 0; i < levelCount; ++i) {
        levels.push_back(std::make_unique<SurfaceImpl>(
            device, this, SurfaceRole::TextureLevel, format, pool, usage,
            std::max<UINT>(width >> i, 1), std::max<UINT>(height >> i, 1)));
    }
    // One attachment serves the whole texture, since its levels make none.
    device->AttachResource(pool, true);
}

TextureImpl::~TextureImpl() {
    DeviceImpl* owner = device;
    // The levels hold the device pointer too, so they go before the texture gives up its hold on
    // the device.
    levels.clear();
    owner->DetachResource(pool, true);
}

ULONG TextureImpl::AddRef() {
    return ++refs_;
}

ULONG TextureImpl::Release() {
    const ULONG left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT TextureImpl::GetDevice(IDirect3DDevice9** out) {
    if (out == nullptr)
        return D3DERR_INVALIDCALL;
    device->AddRef();
    *out = device;
    return D3D_OK;
}

HRESULT TextureImpl::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
    if (level >= levels.size() || desc == nullptr)
        return D3DERR_INVALIDCALL;
    return levels[level]->GetDesc(desc);
}

HRESULT TextureImpl::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (level >= levels.size())
        return D3DERR_INVALIDCALL;
    // The new reference is counted on the texture, so the caller may release the texture and keep
    // using the surface; releasing the surface last then frees both.
    AddRef();
    *surface = levels[level].get();
    return D3D_OK;
}

HRESULT TextureImpl::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
    if (level >= levels.size())
        return D3DERR_INVALIDCALL;
    // Lock state belongs to the level, so different levels can be locked at the same time.
    return levels[level]->LockRect(locked, rect, flags);
}

HRESULT TextureImpl::UnlockRect(UINT level) {
    if (level >= levels.size())
        return D3DERR_INVALIDCALL;
    return levels[level]->UnlockRect();
}

}  // namespace plat
