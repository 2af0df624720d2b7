// The device: creation, reference counting, states, resources, Reset and Present.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/d3d/d3d_device.h"
#include "platform/win/win_control.h"

namespace plat {

namespace {

constexpr UINT kMaxSize = 4096;

D3DMATRIX Identity() {
    D3DMATRIX m{};
    m._11 = m._22 = m._33 = m._44 = 1.0f;
    return m;
}

uint64_t NowUs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

}  // namespace

DeviceImpl::DeviceImpl(Direct3D9Impl* d3d, HWND window, D3DDEVTYPE type)
    : d3d_(d3d), window_(window), type_(type) {
    d3d_->AddRef();
}

DeviceImpl::~DeviceImpl() {
    // Commands go first because they refer to surfaces such as their depth target.
    commands_.clear();
    backBuffer_.reset();
    autoDepth_.reset();
    retired_.clear();
    d3d_->Release();
}

// Fills in defaults, checks the request against the supported subset, then replaces only the
// surfaces that no longer fit. `params_` is written at the very end, so after a failure it still
// describes the earlier settings.
HRESULT DeviceImpl::CreateSwapChain(const D3DPRESENT_PARAMETERS& in, bool keepPicture) {
    D3DPRESENT_PARAMETERS p = in;
    if (p.BackBufferFormat == D3DFMT_UNKNOWN)
        p.BackBufferFormat = D3DFMT_X8R8G8B8;
    if (p.BackBufferWidth == 0)
        p.BackBufferWidth = 1280;
    if (p.BackBufferHeight == 0)
        p.BackBufferHeight = 720;
    if (p.BackBufferFormat != D3DFMT_X8R8G8B8)
        return InvalidCall("back buffer format");
    if (p.BackBufferCount > 1)
        return InvalidCall("more than one back buffer");
    if (p.MultiSampleType != D3DMULTISAMPLE_NONE)
        return InvalidCall("multisampling");
    if (p.EnableAutoDepthStencil && p.AutoDepthStencilFormat != D3DFMT_D24S8) {
        return InvalidCall("depth-stencil format");
    }
    if (p.BackBufferWidth > kMaxSize || p.BackBufferHeight > kMaxSize)
        return D3DERR_INVALIDCALL;
    const bool sameSize = backBuffer_ && backBuffer_->width == p.BackBufferWidth &&
                          backBuffer_->height == p.BackBufferHeight;
    // With `keepPicture`, a back buffer of unchanged size is kept along with its pixels. Init
    // passes false and so gets a new one.
    if (!(keepPicture && sameSize)) {
        auto fresh = std::make_unique<SurfaceImpl>(
            this, nullptr, SurfaceRole::BackBuffer, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT,
            D3DUSAGE_RENDERTARGET, p.BackBufferWidth, p.BackBufferHeight);
        if (!fresh->pixels)
            return D3DERR_OUTOFVIDEOMEMORY;
        // The old surface is retired, not freed, since the application may still hold a pointer
        // from GetBackBuffer. The new one is allocated first, so running out of memory leaves the
        // old one in place.
        if (backBuffer_)
            retired_.push_back(std::move(backBuffer_));
        backBuffer_ = std::move(fresh);
        backBuffer_->track.value = 0;
    }
    const bool depthFits = autoDepth_ && autoDepth_->width == p.BackBufferWidth &&
                           autoDepth_->height == p.BackBufferHeight;
    if (!p.EnableAutoDepthStencil) {
        if (autoDepth_)
            retired_.push_back(std::move(autoDepth_));
    } else if (!depthFits) {
        auto depth = std::make_unique<SurfaceImpl>(
            this, nullptr, SurfaceRole::AutoDepth, D3DFMT_D24S8, D3DPOOL_DEFAULT,
            D3DUSAGE_DEPTHSTENCIL, p.BackBufferWidth, p.BackBufferHeight);
        if (!depth->pixels)
            return D3DERR_OUTOFVIDEOMEMORY;
        if (autoDepth_)
            retired_.push_back(std::move(autoDepth_));
        autoDepth_ = std::move(depth);
    }
    // Retired surfaces nobody holds any more can go.
    std::erase_if(retired_,
                  [](const std::unique_ptr<SurfaceImpl>& s) { return s->RefCount() == 0; });
    params_ = p;
    return D3D_OK;
}

HRESULT DeviceImpl::Init(const D3DPRESENT_PARAMETERS& params) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    const HRESULT hr = CreateSwapChain(params, false);
    if (FAILED(hr))
        return hr;
    // Needs the swap chain: the defaults read `params_` and bind the new surfaces as targets.
    SetDefaultStates();
    if (window_ != nullptr && !params_.Windowed)
        WinSetFullScreen(window_, true);
    return D3D_OK;
}

// Runs after CreateSwapChain, from Init and from Reset. The state arrays are zeroed first, so a
// state not named here stays 0.
void DeviceImpl::SetDefaultStates() {
    renderStates_.fill(0);
    auto& rs = renderStates_;
    rs[D3DRS_ZENABLE] = params_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE;
    rs[D3DRS_FILLMODE] = D3DFILL_SOLID;
    rs[D3DRS_SHADEMODE] = D3DSHADE_GOURAUD;
    rs[D3DRS_ZWRITEENABLE] = TRUE;
    rs[D3DRS_LASTPIXEL] = TRUE;
    rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
    rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
    rs[D3DRS_CULLMODE] = D3DCULL_CCW;
    rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
    rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILZFAIL] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
    rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
    rs[D3DRS_STENCILMASK] = 0xFFFFFFFFu;
    rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
    rs[D3DRS_TEXTUREFACTOR] = 0xFFFFFFFFu;
    rs[D3DRS_LIGHTING] = TRUE;
    rs[D3DRS_COLORVERTEX] = TRUE;
    rs[D3DRS_COLORWRITEENABLE] = 0xF;
    rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
    for (auto& stage : stageStates_) {
        stage.fill(0);
        stage[D3DTSS_COLOROP] = D3DTOP_DISABLE;
        stage[D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        stage[D3DTSS_COLORARG2] = D3DTA_CURRENT;
        stage[D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
        stage[D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stage[D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    }
    // Stage 0 alone starts active: it multiplies the texture's colour with the current colour and
    // takes alpha from the texture.
    stageStates_[0][D3DTSS_COLOROP] = D3DTOP_MODULATE;
    stageStates_[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG1;
    samplerStates_.fill(0);
    samplerStates_[D3DSAMP_ADDRESSU] = D3DTADDRESS_WRAP;
    samplerStates_[D3DSAMP_ADDRESSV] = D3DTADDRESS_WRAP;
    samplerStates_[D3DSAMP_MAGFILTER] = D3DTEXF_POINT;
    samplerStates_[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    samplerStates_[D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    transforms_.fill(Identity());
    fvf_ = 0;
    texture_ = Ref<IDirect3DBaseTexture9>();
    // `autoDepth_` may be null, which leaves no depth surface bound. The target must be set before
    // ResetViewport, which takes its size.
    renderTarget_ = Ref<IDirect3DSurface9>(backBuffer_.get());
    depthStencil_ = Ref<IDirect3DSurface9>(autoDepth_.get());
    ResetViewport();
}

void DeviceImpl::ResetViewport() {
    auto* target = static_cast<SurfaceImpl*>(renderTarget_.get());
    viewport_ = D3DVIEWPORT9{};
    if (target != nullptr) {
        viewport_.Width = target->width;
        viewport_.Height = target->height;
    }
}

ULONG DeviceImpl::AddRef() {
    return ++publicRefs_;
}

// The object dies when both counts are 0, whichever drops last. If the application releases the
// device while it still holds a texture, `publicRefs_` is 0 and `internalRefs_` at least 1, so the
// device lives on until that texture's DetachResource deletes it.
ULONG DeviceImpl::Release() {
    ULONG left = 0;
    bool last = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        left = --publicRefs_;
        if (left == 0) {
            // The application is done with the device: what it bound and queued goes too.
            finalRelease_ = true;
            // Dropping commands and bindings may free resources, which reach DetachResource on
            // this thread under the recursive lock. With `finalRelease_` set, it will not delete
            // the device from under this method.
            commands_.clear();
            ReleaseBindings();
            finalRelease_ = false;
            last = internalRefs_ == 0;
        }
    }
    // The mutex is a member, so the guard must have unlocked it before the object is destroyed.
    if (last)
        delete this;
    return left;
}

void DeviceImpl::ReleaseBindings() {
    texture_ = Ref<IDirect3DBaseTexture9>();
    renderTarget_ = Ref<IDirect3DSurface9>();
    depthStencil_ = Ref<IDirect3DSurface9>();
}

// Each call raises `internalRefs_`, but `liveDefaultPool_` rises only for counted resources of the
// default pool. DetachResource must get the same two arguments, or the pool count drifts.
void DeviceImpl::AttachResource(D3DPOOL pool, bool counted) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    ++internalRefs_;
    if (counted && pool == D3DPOOL_DEFAULT)
        ++liveDefaultPool_;
}

void DeviceImpl::DetachResource(D3DPOOL pool, bool counted) {
    bool last = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        --internalRefs_;
        if (counted && pool == D3DPOOL_DEFAULT)
            --liveDefaultPool_;
        // The last resource deletes a device the application has already released, except during
        // the final Release, which does the deleting itself.
        last = internalRefs_ == 0 && publicRefs_ == 0 && !finalRelease_;
    }
    if (last)
        delete this;
}

HRESULT DeviceImpl::TestCooperativeLevel() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    switch (testState) {
        case D3DTestDeviceState::Lost:
            return D3DERR_DEVICELOST;
        case D3DTestDeviceState::NotReset:
            return D3DERR_DEVICENOTRESET;
        default:
            return D3D_OK;
    }
}

HRESULT DeviceImpl::GetDirect3D(IDirect3D9** d3d) {
    if (d3d == nullptr)
        return D3DERR_INVALIDCALL;
    d3d_->AddRef();
    *d3d = d3d_;
    return D3D_OK;
}

HRESULT DeviceImpl::GetDeviceCaps(D3DCAPS9* caps) {
    if (caps == nullptr)
        return D3DERR_INVALIDCALL;
    FillCaps(type_, caps);
    return D3D_OK;
}

HRESULT DeviceImpl::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
    if (swapChain != 0)
        return D3DERR_INVALIDCALL;
    return d3d_->GetAdapterDisplayMode(0, mode);
}

// The order matters: pending drawing is replayed before any surface is replaced, the bindings are
// dropped so that they do not keep old swap-chain surfaces alive, and SetDefaultStates then binds
// the current ones.
HRESULT DeviceImpl::Reset(D3DPRESENT_PARAMETERS* params) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (params == nullptr)
        return D3DERR_INVALIDCALL;
    if (testState == D3DTestDeviceState::Lost)
        return D3DERR_DEVICELOST;
    Flush();
    defaultPoolAtReset = liveDefaultPool_;
    bool fail = false;
    {
        std::lock_guard<std::mutex> controls(Controls().lock);
        fail = Controls().faults.failReset;
    }
    if (fail) {
        // NotReset rather than Lost: a Lost device refuses Reset at once, while this state lets
        // the caller try again.
        testState = D3DTestDeviceState::NotReset;
        return D3DERR_DEVICELOST;
    }
    // A locked back buffer means the caller may still be writing through a pointer to its pixels.
    if (backBuffer_ && backBuffer_->locked)
        return D3DERR_INVALIDCALL;
    ReleaseBindings();
    const HRESULT hr = CreateSwapChain(*params, true);
    // Runs even after a failure, because ReleaseBindings has emptied the slots; whatever surfaces
    // the device still has are bound again.
    SetDefaultStates();
    if (FAILED(hr))
        return hr;
    if (window_ != nullptr)
        WinSetFullScreen(window_, !params_.Windowed);
    testState = D3DTestDeviceState::Working;
    return D3D_OK;
}

// Sleeps until the next frame is due, at most one frame length, then sets the following due time.
// With 33334 due and the clock at 20000 it sleeps 13334 us and sets 50001. With the clock at 40000
// it does not sleep and sets 56667, so a late frame moves the schedule instead of causing a burst
// of short frames.
void DeviceImpl::PaceFrame() {
    constexpr uint64_t kFrameUs = 16667;
    const uint64_t now = NowUs();
    if (nextFrameUs_ > now && nextFrameUs_ - now <= kFrameUs) {
        std::this_thread::sleep_for(std::chrono::microseconds(nextFrameUs_ - now));
    }
    // `now` was read before the sleep, so the step is taken from the due time and oversleeping
    // does not add up.
    nextFrameUs_ = std::max(now, nextFrameUs_) + kFrameUs;
    if (nextFrameUs_ < now)
        nextFrameUs_ = now + kFrameUs;
}

// Under the device lock it completes the picture and hands it over; the wait and the callback
// follow once the lock is gone. `paced` set to true means that no wait is needed here.
HRESULT DeviceImpl::Present(const RECT* source, const RECT* dest, HWND destWindow,
                            const void* dirtyRegion) {
    std::function<void()> callback;
    bool paced = false;
    {
        std::lock_guard<std::recursive_mutex> guard(lock_);
        if (source != nullptr || dest != nullptr || destWindow != nullptr ||
            dirtyRegion != nullptr) {
            return InvalidCall("Present with arguments");
        }
        if (DrawingSuspended())
            return D3DERR_DEVICELOST;
        if (backBuffer_->locked)
            return D3DERR_INVALIDCALL;
        // Where the back buffer's memory does not hold its content yet, Back queues a fill. It has
        // to come before Flush, which runs that fill with the pending drawing.
        if (!backBuffer_->ReadsAsMemory(backBuffer_->Whole()))
            Back(*backBuffer_, backBuffer_->Whole());
        Flush();
        if (WinIsHeadless()) {
            std::lock_guard<std::mutex> controls(Controls().lock);
            paced = !Controls().headlessPacing;
        } else if (window_ != nullptr && IsWindow(window_)) {
            // The result says whether PaceFrame can be left out. With no live window `paced` stays
            // false, and the frame is still timed by sleeping.
            paced = WinPresentPicture(
                window_, backBuffer_->pixels.get(), static_cast<int>(backBuffer_->width),
                static_cast<int>(backBuffer_->height), static_cast<int>(backBuffer_->width * 4));
        }
        ++presentCount;
        std::lock_guard<std::mutex> controls(Controls().lock);
        // A copy is taken so that it can be called with neither lock held; the callback may then
        // use the device or replace itself.
        callback = Controls().presentCallback;
    }
    // The wait for the next frame holds no lock: the movie presenter's thread takes the device
    // lock to hand over its frames and would stall for up to a frame.
    if (!paced)
        PaceFrame();
    if (callback)
        callback();
    return D3D_OK;
}

HRESULT DeviceImpl::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                  IDirect3DSurface9** surface) {
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    {
        // This lock is let go before the device lock is taken. Reset and Present nest them with
        // the device lock outside, and the opposite nesting could deadlock.
        std::lock_guard<std::mutex> controls(Controls().lock);
        if (Controls().faults.failGetBackBuffer)
            return D3DERR_INVALIDCALL;
    }
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // `backBuffer_` owns the surface; this count marks it as held, which keeps a retired one from
    // being swept in CreateSwapChain.
    backBuffer_->AddRef();
    *surface = backBuffer_.get();
    return D3D_OK;
}

HRESULT DeviceImpl::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage,
                                  D3DFORMAT format, D3DPOOL pool, IDirect3DTexture9** texture,
                                  HANDLE* shared) {
    if (texture == nullptr)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    if (shared != nullptr)
        return InvalidCall("shared handles");
    if (width == 0 || height == 0 || width > kMaxSize || height > kMaxSize)
        return D3DERR_INVALIDCALL;
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8)
        return InvalidCall("texture format");
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_MANAGED && pool != D3DPOOL_SYSTEMMEM) {
        return InvalidCall("texture pool");
    }
    if (usage != 0 && usage != D3DUSAGE_RENDERTARGET)
        return InvalidCall("texture usage");
    if (usage == D3DUSAGE_RENDERTARGET && pool != D3DPOOL_DEFAULT)
        return D3DERR_INVALIDCALL;
    // Length of the full mip chain, down to 1 x 1: for 256 x 64, shifting 256 right reaches 0 at
    // 9, so there are 9 levels. A `levels` of 0, or of more than that, gives the full chain.
    UINT chain = 1;
    while ((std::max(width, height) >> chain) != 0)
        ++chain;
    if (levels == 0 || levels > chain)
        levels = chain;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto created = std::make_unique<TextureImpl>(this, width, height, levels, usage, format, pool);
    // A failed allocation shows as null pixels. One missing level is enough to give up, and
    // `created` then frees the whole texture.
    for (const auto& level : created->levels) {
        if (!level->pixels)
            return D3DERR_OUTOFVIDEOMEMORY;
    }
    *texture = created.release();
    return D3D_OK;
}

HRESULT DeviceImpl::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                              D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL,
                                              IDirect3DSurface9** surface, HANDLE* shared) {
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared != nullptr || format != D3DFMT_D24S8 || multiSample != D3DMULTISAMPLE_NONE ||
        quality != 0) {
        return InvalidCall("depth-stencil surface");
    }
    if (width == 0 || height == 0 || width > kMaxSize || height > kMaxSize)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    auto created =
        std::make_unique<SurfaceImpl>(this, nullptr, SurfaceRole::DepthStencil, format,
                                      D3DPOOL_DEFAULT, D3DUSAGE_DEPTHSTENCIL, width, height);
    if (!created->pixels)
        return D3DERR_OUTOFVIDEOMEMORY;
    *surface = created.release();
    return D3D_OK;
}

HRESULT DeviceImpl::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format,
                                                D3DPOOL pool, IDirect3DSurface9** surface,
                                                HANDLE* shared) {
    if (surface == nullptr)
        return D3DERR_INVALIDCALL;
    *surface = nullptr;
    if (shared != nullptr)
        return InvalidCall("shared handles");
    if (format != D3DFMT_A8R8G8B8 && format != D3DFMT_X8R8G8B8 && format != D3DFMT_YUY2) {
        return InvalidCall("offscreen surface format");
    }
    if (pool != D3DPOOL_DEFAULT && pool != D3DPOOL_SYSTEMMEM)
        return InvalidCall("offscreen surface pool");
    if (width == 0 || height == 0 || width > kMaxSize || height > kMaxSize)
        return D3DERR_INVALIDCALL;
    std::lock_guard<std::recursive_mutex> guard(lock_);
    // Held by a unique_ptr until the pixel check has passed, so that a failure frees it; after
    // that the caller owns a reference.
    auto created = std::make_unique<SurfaceImpl>(this, nullptr, SurfaceRole::Offscreen, format,
                                                 pool, 0, width, height);
    if (!created->pixels)
        return D3DERR_OUTOFVIDEOMEMORY;
    *surface = created.release();
    return D3D_OK;
}

void D3DTestSetDeviceState(IDirect3DDevice9* device, D3DTestDeviceState state) {
    auto* impl = static_cast<DeviceImpl*>(device);
    std::lock_guard<std::recursive_mutex> guard(impl->Lock());
    impl->testState = state;
}

int D3DTestDefaultPoolAtLastReset(IDirect3DDevice9* device) {
    auto* impl = static_cast<DeviceImpl*>(device);
    std::lock_guard<std::recursive_mutex> guard(impl->Lock());
    return impl->defaultPoolAtReset;
}

bool D3DTestReadDepthStencil(IDirect3DSurface9* surface, std::vector<uint32_t>& values) {
    auto* impl = static_cast<SurfaceImpl*>(surface);
    if (impl == nullptr || !impl->IsDepth())
        return false;
    std::lock_guard<std::recursive_mutex> guard(impl->device->Lock());
    // Three steps bring the memory up to date: Back queues fills for unbacked parts, Flush replays
    // them with the pending drawing, and an active cover is then written out.
    impl->device->Back(*impl, impl->Whole());
    impl->device->Flush();
    if (impl->coverActive) {
        // Outside these two boxes the memory already holds the clear value and no bit is set, so
        // the rest can be skipped.
        ExpandCoverRows(*impl, impl->coverStale.Union(impl->coverDirty), impl->coverClear,
                        impl->coverHasWrite, impl->coverWritten, 0, static_cast<int>(impl->height));
        impl->coverActive = false;
    }
    values.assign(impl->pixels.get(),
                  impl->pixels.get() + static_cast<size_t>(impl->width) * impl->height);
    return true;
}

int64_t D3DTestWrittenBytes(IDirect3DSurface9* surface) {
    auto* impl = static_cast<SurfaceImpl*>(surface);
    if (impl == nullptr)
        return -1;
    std::lock_guard<std::recursive_mutex> guard(impl->device->Lock());
    // Back is not called here, since filling unbacked parts would write the very pages that are to
    // be counted.
    impl->device->Flush();
    const int fd = ::open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    // The loop rounds this up to a page start: with 4096-byte pages, 10000 gives 12288 as the
    // first page looked at.
    const auto begin = reinterpret_cast<uintptr_t>(impl->pixels.get());
    const uintptr_t end = begin + size_t{impl->width} * impl->height * sizeof(uint32_t);
    int64_t bytes = 0;
    // Whole pages only: the first and last may hold the allocator's own words.
    for (uintptr_t at = (begin + page - 1) / page * page; at + page <= end; at += page) {
        uint64_t entry = 0;
        // There is one 64-bit entry per virtual page, so with 4096-byte pages address 12288 is
        // read at offset 24. A short read counts as failure.
        if (::pread(fd, &entry, sizeof entry, static_cast<off_t>(at / page * sizeof entry)) !=
            static_cast<ssize_t>(sizeof entry)) {
            ::close(fd);
            return -1;
        }
        constexpr uint64_t kPresent = uint64_t{1} << 63;
        constexpr uint64_t kExclusive = uint64_t{1} << 56;
        // Both bits are needed: a page that was only read may be present yet mapped to the shared
        // zero page, which is not exclusive to this process.
        if ((entry & kPresent) != 0 && (entry & kExclusive) != 0)
            bytes += static_cast<int64_t>(page);
    }
    ::close(fd);
    return bytes;
}

int D3DTestPresentCount(IDirect3DDevice9* device) {
    auto* impl = static_cast<DeviceImpl*>(device);
    std::lock_guard<std::recursive_mutex> guard(impl->Lock());
    return impl->presentCount;
}

}  // namespace plat
