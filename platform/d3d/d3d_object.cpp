// The Direct3D object: adapter queries, format checks, device creation, and the controls of
// d3d_control.h that apply before a device exists.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/core/program.h"
#include "platform/d3d/d3d_device.h"
#include "platform/win/win_control.h"

namespace plat {

// Answers what a single adapter supports and builds devices on it, with process-wide switches that
// tests can use to steer the outcome. The switches sit in one TestControls, built on first use and
// guarded by its mutex, apart from the atomic depth cover flag. The Direct3D9Impl methods that
// obey test faults check their arguments first and then work from a copy of the fault settings, so
// a bad argument yields D3DERR_INVALIDCALL even while a fault is set. CreateDevice hands a device
// out only once its Init has succeeded.
TestControls& Controls() {
    // Never destroyed: engine globals built before its first use still call in while the
    // program's static objects are torn down.
    static TestControls* const controls = new TestControls;
    return *controls;
}

HRESULT InvalidCall(const char* what) {
    std::fprintf(stderr, "d3d: outside the supported subset: %s\n", what);
#ifndef NDEBUG
    // The flag is copied out in its own scope so that the mutex is released before abort. With
    // NDEBUG defined this part is gone, and the call only logs and returns the error.
    bool stop = false;
    {
        std::lock_guard<std::mutex> guard(Controls().lock);
        stop = Controls().stopOnInvalidCall;
    }
    if (stop)
        std::abort();
#endif
    return D3DERR_INVALIDCALL;
}

void FreeDeleter::operator()(uint32_t* p) const {
    // The block must be freed from the address the allocator returned, so the offset is taken off
    // in bytes, not in pixels; `bytes` already includes that offset.
    FreeZeroed(reinterpret_cast<char*>(p) - offset, bytes);
}

PixelMemory AllocatePixels(UINT width, UINT height, uint32_t serial) {
    constexpr size_t kLine = 64;
    constexpr uint32_t kSlots = 61;  // prime, so that any few blocks land on different lines
    // Widening before the multiplication keeps large sizes out of 32-bit arithmetic, and a zero
    // side counts as 1 so that the block is never without a pixel.
    const size_t count = static_cast<size_t>(std::max<UINT>(width, 1)) * std::max<UINT>(height, 1);
    // Serial 62 gives slot 1, an offset of 64 bytes; a 256 x 256 surface then asks for 262144 + 64
    // = 262208 bytes.
    const size_t offset = kLine * (serial % kSlots);
    const size_t bytes = count * sizeof(uint32_t) + offset;
    char* block = static_cast<char*>(AllocateZeroed(bytes));
    // The caller sees failure as an empty pointer; unique_ptr does not run its deleter on null.
    if (block == nullptr)
        return PixelMemory(nullptr, FreeDeleter{});
    return PixelMemory(reinterpret_cast<uint32_t*>(block + offset), FreeDeleter{offset, bytes});
}

void D3DSetDepthCover(bool on) {
    // Needs no lock, as depthCover is atomic.
    Controls().depthCover = on;
}

void D3DSetStopOnInvalidCall(bool stop) {
    std::lock_guard<std::mutex> guard(Controls().lock);
    Controls().stopOnInvalidCall = stop;
}

void D3DSetHeadlessPacing(bool pace) {
    std::lock_guard<std::mutex> guard(Controls().lock);
    Controls().headlessPacing = pace;
}

void D3DSetPresentCallback(std::function<void()> callback) {
    std::lock_guard<std::mutex> guard(Controls().lock);
    Controls().presentCallback = std::move(callback);
}

void D3DTestSetFaults(const D3DTestFaults& faults) {
    std::lock_guard<std::mutex> guard(Controls().lock);
    Controls().faults = faults;
}

void D3DTestResetFaults() {
    // Takes no lock here: D3DTestSetFaults takes it, and std::mutex must not be locked twice by
    // one thread.
    D3DTestSetFaults(D3DTestFaults{});
}

namespace {

// Returns a copy, so a caller tests several faults against one consistent state without holding
// the lock. Must not be called with that lock held.
D3DTestFaults Faults() {
    std::lock_guard<std::mutex> guard(Controls().lock);
    return Controls().faults;
}

bool KnownType(D3DDEVTYPE type) {
    return type == D3DDEVTYPE_HAL || type == D3DDEVTYPE_REF;
}

}  // namespace

// `caps` must not be null; GetDeviceCaps checks it beforehand. Whatever is not set below reads as
// 0, that is, not supported.
void FillCaps(D3DDEVTYPE type, D3DCAPS9* caps) {
    const D3DTestFaults faults = Faults();
    *caps = D3DCAPS9{};
    caps->DeviceType = type;
    caps->AdapterOrdinal = 0;
    caps->TextureCaps = faults.reportPow2 ? D3DPTEXTURECAPS_POW2 : 0;
    caps->MaxTextureWidth = faults.maxTextureSize;
    caps->MaxTextureHeight = faults.maxTextureSize;
    caps->MaxTextureAspectRatio = faults.maxTextureSize;
    caps->MaxSimultaneousTextures = 1;
    caps->NumSimultaneousRTs = 1;
}

IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
    if (sdkVersion != D3D_SDK_VERSION || Faults().failCreate)
        return nullptr;
    return new Direct3D9Impl();
}

ULONG Direct3D9Impl::AddRef() {
    return ++refs_;
}

ULONG Direct3D9Impl::Release() {
    // The count is kept in a local because no member may be read after `delete this`.
    const ULONG left = --refs_;
    if (left == 0)
        delete this;
    return left;
}

HRESULT Direct3D9Impl::GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) {
    if (adapter != 0 || mode == nullptr)
        return D3DERR_INVALIDCALL;
    if (Faults().failAdapterMode)
        return D3DERR_NOTAVAILABLE;
    int w = 0;
    int h = 0;
    WinDesktopSize(&w, &h);
    mode->Width = static_cast<UINT>(w);
    mode->Height = static_cast<UINT>(h);
    mode->RefreshRate = 60;
    // The same format that CheckDeviceFormat and CheckDepthStencilMatch demand as adapter format;
    // changing it here alone would make them refuse the reported mode.
    mode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
}

HRESULT Direct3D9Impl::CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                         DWORD usage, D3DRESOURCETYPE resourceType,
                                         D3DFORMAT checkFormat) {
    if (adapter != 0 || !KnownType(type))
        return D3DERR_INVALIDCALL;
    if (Faults().failCheckDeviceFormat || adapterFormat != D3DFMT_X8R8G8B8)
        return D3DERR_NOTAVAILABLE;
    // An exact match: depth-stencil usage combined with any other flag falls through to the mask
    // test below and is refused there.
    if (usage == D3DUSAGE_DEPTHSTENCIL) {
        return (resourceType == D3DRTYPE_SURFACE && checkFormat == D3DFMT_D24S8)
                   ? D3D_OK
                   : D3DERR_NOTAVAILABLE;
    }
    if ((usage & ~D3DUSAGE_RENDERTARGET) != 0)
        return D3DERR_NOTAVAILABLE;
    // The resource type plays no part for colour formats, so textures and surfaces get the same
    // answer.
    const bool colour = checkFormat == D3DFMT_A8R8G8B8 || checkFormat == D3DFMT_X8R8G8B8;
    return colour ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9Impl::CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type,
                                              D3DFORMAT adapterFormat, D3DFORMAT renderTargetFormat,
                                              D3DFORMAT depthStencilFormat) {
    if (adapter != 0 || !KnownType(type))
        return D3DERR_INVALIDCALL;
    const D3DTestFaults faults = Faults();
    // Each device type has its own fault, so HAL can be refused while REF still matches.
    if ((type == D3DDEVTYPE_HAL && faults.failDepthStencilMatchHal) ||
        (type == D3DDEVTYPE_REF && faults.failDepthStencilMatchRef)) {
        return D3DERR_NOTAVAILABLE;
    }
    const bool ok =
        adapterFormat == D3DFMT_X8R8G8B8 &&
        (renderTargetFormat == D3DFMT_X8R8G8B8 || renderTargetFormat == D3DFMT_A8R8G8B8) &&
        depthStencilFormat == D3DFMT_D24S8;
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9Impl::GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
    if (adapter != 0 || !KnownType(type) || caps == nullptr)
        return D3DERR_INVALIDCALL;
    FillCaps(type, caps);
    return D3D_OK;
}

HMONITOR Direct3D9Impl::GetAdapterMonitor(UINT adapter) {
    return adapter == 0 ? WinDefaultMonitor() : nullptr;
}

HRESULT Direct3D9Impl::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags,
                                    D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) {
    // Checked ahead of the rest so that the output can be cleared at once; every later failure
    // then leaves the caller with null.
    if (device == nullptr)
        return D3DERR_INVALIDCALL;
    *device = nullptr;
    if (adapter != 0 || params == nullptr)
        return D3DERR_INVALIDCALL;
    if (!KnownType(type))
        return InvalidCall("CreateDevice: device type");
    constexpr DWORD kVertexProcessing = D3DCREATE_SOFTWARE_VERTEXPROCESSING |
                                        D3DCREATE_HARDWARE_VERTEXPROCESSING |
                                        D3DCREATE_MIXED_VERTEXPROCESSING;
    // At least one vertex processing flag is required; several together are accepted.
    if ((flags & kVertexProcessing) == 0)
        return D3DERR_INVALIDCALL;
    const D3DTestFaults faults = Faults();
    // failCreateHalFlags is a mask: a HAL request sharing any bit with it is refused. Set to the
    // hardware flag, it turns away hardware vertex processing but lets a software-only request
    // through; 0 switches it off.
    if (type == D3DDEVTYPE_HAL &&
        (faults.failCreateHal ||
         (faults.failCreateHalFlags != 0 && (flags & faults.failCreateHalFlags) != 0))) {
        return D3DERR_NOTAVAILABLE;
    }
    if (type == D3DDEVTYPE_REF && faults.failCreateRef)
        return D3DERR_NOTAVAILABLE;
    HWND window = params->hDeviceWindow != nullptr ? params->hDeviceWindow : focusWindow;
    // The unique_ptr owns the device until Init succeeds, so the early return below destroys a
    // half-built one; release() then passes ownership to the caller.
    auto created = std::make_unique<DeviceImpl>(this, window, type);
    const HRESULT hr = created->Init(*params);
    if (FAILED(hr))
        return hr;
    *device = created.release();
    return D3D_OK;
}

}  // namespace plat
