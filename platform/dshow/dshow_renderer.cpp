// The Video Mixing Renderer 9 in renderless mode: it holds the engine's allocator-presenter and
// makes surfaces for it. Its notification interface is a separate object with a count of its
// own, so the presenter holding it does not keep the renderer alive (the renderer holds the
// presenter, and a cycle would never be freed).
#include <mutex>

#include "platform/dshow/dshow_internal.h"

namespace plat::dshow {
namespace {

class VideoRenderer;

// Forwards each call to its owner while holding mutex_. A client may keep this object after the
// renderer is gone; calls then answer E_UNEXPECTED.
class Notify final : public IVMRSurfaceAllocatorNotify9 {
public:
    explicit Notify(VideoRenderer* owner) : owner_(owner) {}
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** out) override;
    HRESULT AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator) override;
    HRESULT SetD3DDevice(IDirect3DDevice9* device, HMONITOR monitor) override;
    HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count,
                                  IDirect3DSurface9** surfaces) override;
    // Taking the lock waits for a forwarded call still running on another thread, so the owner
    // isn't destroyed under it.
    void Detach() {
        std::lock_guard lock(mutex_);
        owner_ = nullptr;
    }

private:
    // The first reference belongs to the renderer that created the object.
    std::atomic<ULONG> refs_{1};
    // Recursive because a forwarded call runs allocator code with the lock held, and that code may
    // call back into this object on the same thread.
    std::recursive_mutex mutex_;
    VideoRenderer* owner_;
};

class VideoRenderer final : public IBaseFilter, public IVMRFilterConfig9, public RendererLink {
public:
    VideoRenderer() : notify_(new Notify(this)) { CountObject(1); }
    ~VideoRenderer() override {
        // Detach comes before the releases: the presenter may still hold the notify object, and a
        // call it makes while being released must not reach a half-destroyed renderer.
        notify_->Detach();
        notify_->Release();
        if (presenter_ != nullptr) {
            presenter_->Release();
        }
        if (allocator_ != nullptr) {
            allocator_->Release();
        }
        if (device_ != nullptr) {
            device_->Release();
        }
        CountObject(-1);
    }

    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        const ULONG left = --refs_;
        if (left == 0) {
            delete this;
        }
        return left;
    }
    HRESULT QueryInterface(REFIID iid, void** out) override {
        if (out == nullptr) {
            return E_POINTER;
        }
        *out = nullptr;
        // Checked after out is cleared, so an injected failure also leaves the caller with null.
        if (auto code = TakeQueryFailure(iid)) {
            return *code;
        }
        if (iid == IID_IUnknown || iid == IID_IBaseFilter) {
            *out = static_cast<IBaseFilter*>(this);
        } else if (iid == IID_IVMRFilterConfig9) {
            *out = static_cast<IVMRFilterConfig9*>(this);
        } else if (iid == IID_IVMRSurfaceAllocatorNotify9) {
            // This interface has its own count, so the reference goes there and the early return
            // skips the renderer's AddRef below. Counting both would keep the renderer alive
            // forever.
            notify_->AddRef();
            *out = notify_;
            return S_OK;
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }

    HRESULT SetRenderingMode(DWORD mode) override {
        if (auto code = TakeFailure(DShowCall::SetRenderingMode)) {
            return *code;
        }
        if (mode != VMR9Mode_Renderless) {
            return E_INVALIDARG;
        }
        // Never set back to false, so the mode holds for the rest of the renderer's life.
        renderless_ = true;
        return S_OK;
    }

    // Replaces the allocator and presenter as a pair. SetRenderingMode must have succeeded first,
    // and a null allocator drops the current pair.
    HRESULT Advise(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator) {
        if (auto code = TakeFailure(DShowCall::AdviseSurfaceAllocator)) {
            return *code;
        }
        if (!renderless_) {
            return VFW_E_WRONG_STATE;
        }
        IVMRImagePresenter9* presenter = nullptr;
        if (allocator != nullptr) {
            // The query gives the presenter reference and the AddRef below gives the allocator
            // one, so the two pointers are released separately. A failed query returns before
            // anything changes, leaving the old pair in use.
            const HRESULT hr = allocator->QueryInterface(IID_IVMRImagePresenter9,
                                                         reinterpret_cast<void**>(&presenter));
            if (FAILED(hr)) {
                return hr;
            }
            allocator->AddRef();
        }
        // The old pair is released only after the new references are taken, so advising the same
        // allocator again can't free it in between.
        if (presenter_ != nullptr) {
            presenter_->Release();
        }
        if (allocator_ != nullptr) {
            allocator_->Release();
        }
        allocator_ = allocator;
        presenter_ = presenter;
        userId_ = userId;
        return S_OK;
    }

    HRESULT SetDevice(IDirect3DDevice9* device) {
        if (auto code = TakeFailure(DShowCall::SetD3DDevice)) {
            return *code;
        }
        if (device == nullptr) {
            return E_POINTER;
        }
        // Added before the old device is released, for the case where both are the same device.
        device->AddRef();
        if (device_ != nullptr) {
            device_->Release();
        }
        device_ = device;
        return S_OK;
    }

    // Creates all the surfaces asked for or none, and needs a device from SetDevice first. Count
    // is only read, never lowered to a smaller number.
    HRESULT Allocate(VMR9AllocationInfo* info, DWORD* count, IDirect3DSurface9** surfaces) {
        if (info == nullptr || count == nullptr || surfaces == nullptr) {
            return E_POINTER;
        }
        if (device_ == nullptr) {
            return VFW_E_WRONG_STATE;
        }
        const bool fourcc = static_cast<DWORD>(info->Format) > kFourccFloor;
        // A 3D render target is refused for every format, a texture surface only for FourCC ones.
        // An RGB texture request passes and still gets plain offscreen surfaces.
        if ((info->dwFlags & VMR9AllocFlag_3DRenderTarget) != 0 ||
            ((info->dwFlags & VMR9AllocFlag_TextureSurface) != 0 && fourcc)) {
            return E_FAIL;
        }
        if (*count == 0 || info->dwWidth == 0 || info->dwHeight == 0) {
            return E_INVALIDARG;
        }
        // Clears every slot before creating any, so stale pointers don't survive a failure. The
        // refusals above return earlier and leave the array untouched.
        for (DWORD i = 0; i < *count; ++i) {
            surfaces[i] = nullptr;
        }
        for (DWORD i = 0; i < *count; ++i) {
            const HRESULT hr = device_->CreateOffscreenPlainSurface(
                info->dwWidth, info->dwHeight, info->Format, info->Pool, &surfaces[i], nullptr);
            if (FAILED(hr)) {
                // Undoes the surfaces made so far. If the third of three fails, i is 2, so slots 0
                // and 1 are released and set to null.
                for (DWORD k = 0; k < i; ++k) {
                    surfaces[k]->Release();
                    surfaces[k] = nullptr;
                }
                return hr;
            }
        }
        return S_OK;
    }

    // These pointers are lent without an AddRef. They stay valid only while the renderer lives and
    // no new Advise replaces them.
    IVMRSurfaceAllocator9* Allocator() override { return allocator_; }
    IVMRImagePresenter9* Presenter() override { return presenter_; }
    DWORD_PTR UserId() override { return userId_; }
    bool Renderless() override { return renderless_; }

private:
    std::atomic<ULONG> refs_{1};
    Notify* notify_;
    bool renderless_ = false;
    IVMRSurfaceAllocator9* allocator_ = nullptr;
    IVMRImagePresenter9* presenter_ = nullptr;
    DWORD_PTR userId_ = 0;
    IDirect3DDevice9* device_ = nullptr;
};

// Answers only for itself and never leads back to the renderer's interfaces. Armed query failures
// are not consulted here.
HRESULT Notify::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    *out = nullptr;
    if (iid == IID_IUnknown || iid == IID_IVMRSurfaceAllocatorNotify9) {
        AddRef();
        *out = static_cast<IVMRSurfaceAllocatorNotify9*>(this);
        return S_OK;
    }
    return E_NOINTERFACE;
}

HRESULT Notify::AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator) {
    std::lock_guard lock(mutex_);
    return owner_ != nullptr ? owner_->Advise(userId, allocator) : E_UNEXPECTED;
}

HRESULT Notify::SetD3DDevice(IDirect3DDevice9* device, HMONITOR /*monitor*/) {
    std::lock_guard lock(mutex_);
    return owner_ != nullptr ? owner_->SetDevice(device) : E_UNEXPECTED;
}

HRESULT Notify::AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count,
                                      IDirect3DSurface9** surfaces) {
    std::lock_guard lock(mutex_);
    return owner_ != nullptr ? owner_->Allocate(info, count, surfaces) : E_UNEXPECTED;
}

}  // namespace

RendererLink* AsRenderer(IBaseFilter* filter) {
    // Gives null for a filter of another class, and adds no reference when it matches.
    return dynamic_cast<VideoRenderer*>(filter);
}

HRESULT CreateVideoRenderer(REFIID iid, void** out) {
    auto* renderer = new VideoRenderer();
    const HRESULT hr = renderer->QueryInterface(iid, out);
    // Drops the creation reference. After a successful query for a renderer interface the count
    // goes from 2 to 1 and the caller owns it; after a failed one it reaches 0 and the renderer is
    // freed.
    renderer->Release();
    return hr;
}

}  // namespace plat::dshow
