/*
 * Negotiates the surfaces a VMR9 renderer decodes into and puts the picture on the movie layer.
 * InitializeDevice needs a notify from AdviseNotify and ends in one of two states. With granted
 * texture surfaces the layer shows the first surface's own texture and PresentImage copies
 * nothing; otherwise the layer shows privateTexture_ and PresentImage stretches frames into it.
 * The layer table holds bare pointers, so TerminateDevice, the destructor and a repeated
 * InitializeDevice clear the layers before they free what those show.
 */
#include "graphics/movie/c_allocator.h"

#include <cassert>

#include "graphics/layer/rq_2d_layer_control.h"
#include "platform/dshow/dshow_control.h"
#include "platform/win/win_user.h"

using namespace plat;

CAllocator::CAllocator(HRESULT& result, HWND window, IDirect3D9* d3d, IDirect3DDevice9* device)
    : window_(window), d3d_(d3d), device_(device) {
    result = IsWindow(window) ? S_OK : E_INVALIDARG;
}

CAllocator::~CAllocator() {
    std::lock_guard lock(lock_);
    // Layers go first: with granted surfaces the shown texture lives only through surfaces_, so
    // freeing those before the layers let go would leave a dangling pointer in the layer table.
    ForgetShownTexture();
    FreeSurfaces();
    if (notify_ != nullptr) {
        notify_->Release();
        notify_ = nullptr;
    }
}

HRESULT CAllocator::QueryInterface(REFIID iid, void** out) {
    if (out == nullptr) {
        return E_POINTER;
    }
    if (iid == IID_IVMRSurfaceAllocator9 || iid == IID_IUnknown) {
        *out = static_cast<IVMRSurfaceAllocator9*>(this);
    } else if (iid == IID_IVMRImagePresenter9) {
        *out = static_cast<IVMRImagePresenter9*>(this);
    } else {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
}

ULONG CAllocator::AddRef() {
    return ++refs_;
}

ULONG CAllocator::Release() {
    const ULONG left = --refs_;
    if (left == 0) {
        delete this;
    }
    return left;
}

void CAllocator::FreeSurfaces() {
    for (IDirect3DSurface9* s : surfaces_) {
        if (s != nullptr) {
            s->Release();
        }
    }
    surfaces_.clear();
}

void CAllocator::ForgetShownTexture() {
    // The graph frees its presenter on the thread that releases it, never while streaming.
    assert(!DShowOnStreamingThread());
    if (shownTexture_ != nullptr) {
        // Layers are matched by texture pointer, so a movie layer that has since been given
        // another texture is left alone.
        for (int32_t n :
             {static_cast<int32_t>(LAYER_MOVIE), static_cast<int32_t>(LAYER_MOVIE_TOP)}) {
            const LayerRecord* r = g_2DLayerControl.GetLayer(n);
            if (r != nullptr && r->texture == shownTexture_) {
                g_2DLayerControl.RemoveLayer(n);
                g_2DLayerControl.ClearTexture(n);
            }
        }
        shownTexture_ = nullptr;
    }
    if (privateTexture_ != nullptr) {
        privateTexture_->Release();
        privateTexture_ = nullptr;
    }
}

HRESULT CAllocator::InitializeDevice(DWORD_PTR /*userId*/, VMR9AllocationInfo* info, DWORD* count) {
    std::lock_guard lock(lock_);
    if (count == nullptr || info == nullptr) {
        return E_POINTER;
    }
    if (notify_ == nullptr) {
        return E_FAIL;
    }
    LayerRecord record;
    record.layer = LAYER_MOVIE;
    record.group = GROUP_ANIME;
    record.width = 1280;
    record.height = 720;
    record.alpha = 1.0f;
    record.visible = 1;
    record.color = {255.0f, 255.0f, 255.0f, 255.0f};
    // The source size is taken before the rounding below, so the layer samples just the picture: a
    // 640x480 movie in a 1024x512 texture keeps a 640x480 source.
    record.srcWidth = info->dwWidth;
    record.srcHeight = info->dwHeight;

    D3DCAPS9 caps;
    if (SUCCEEDED(device_->GetDeviceCaps(&caps)) && (caps.TextureCaps & D3DPTEXTURECAPS_POW2)) {
        // Rounds up to a power of two, and a size that already is one stays: 640 gives 1024, 512
        // gives 512.
        DWORD w = 1;
        while (w < info->dwWidth) {
            w <<= 1;
        }
        DWORD h = 1;
        while (h < info->dwHeight) {
            h <<= 1;
        }
        info->dwWidth = w;
        info->dwHeight = h;
    }

    info->dwFlags |= VMR9AllocFlag_TextureSurface;
    ForgetShownTexture();
    FreeSurfaces();
    surfaces_.assign(*count, nullptr);
    HRESULT hr = notify_->AllocateSurfaceHelper(info, count, surfaces_.data());
    if (SUCCEEDED(hr)) {
        // Granted texture surfaces: the layer shows the first one's texture, and presenting
        // only raises the flag.
        IDirect3DTexture9* container = nullptr;
        if (!surfaces_.empty() && surfaces_[0] != nullptr &&
            SUCCEEDED(surfaces_[0]->GetContainer(&container))) {
            // privateTexture_ stays null on this path, which is how PresentImage knows that there
            // is nothing to copy.
            shownTexture_ = container;
            container->Release();  // the surface keeps its texture
        }
    } else {
        FreeSurfaces();
        // The second attempt is only for plain surfaces whose format value lies above
        // kFourccFloor, such as YUY2; a render-target request or an ordinary RGB format like
        // X8R8G8B8 ends here with nothing shown.
        if ((info->dwFlags & VMR9AllocFlag_3DRenderTarget) != 0 ||
            static_cast<DWORD>(info->Format) <= kFourccFloor) {
            // Nothing could be allocated, so nothing may be committed either.
            return FAILED(hr) ? hr : E_FAIL;
        }
        // The private texture takes the display's format rather than the decoded one; the
        // StretchRect in PresentImage converts between them.
        D3DDISPLAYMODE mode;
        hr = device_->GetDisplayMode(0, &mode);
        if (FAILED(hr)) {
            return hr;
        }
        hr = device_->CreateTexture(info->dwWidth, info->dwHeight, 1, D3DUSAGE_RENDERTARGET,
                                    mode.Format, D3DPOOL_DEFAULT, &privateTexture_, nullptr);
        if (FAILED(hr)) {
            privateTexture_ = nullptr;
            return hr;
        }
        shownTexture_ = privateTexture_;
        info->dwFlags =
            (info->dwFlags & ~VMR9AllocFlag_TextureSurface) | VMR9AllocFlag_OffscreenSurface;
        surfaces_.assign(*count, nullptr);
        hr = notify_->AllocateSurfaceHelper(info, count, surfaces_.data());
        if (FAILED(hr)) {
            FreeSurfaces();
            ForgetShownTexture();
            return hr;
        }
    }
    record.texture = shownTexture_;
    g_2DLayerControl.SetLayer(record);
    return S_OK;
}

HRESULT CAllocator::TerminateDevice(DWORD_PTR /*userId*/) {
    std::lock_guard lock(lock_);
    // notify_ is kept, so the renderer can call InitializeDevice again without a new AdviseNotify.
    ForgetShownTexture();
    FreeSurfaces();
    return S_OK;
}

HRESULT CAllocator::GetSurface(DWORD_PTR /*userId*/, DWORD index, DWORD /*flags*/,
                               IDirect3DSurface9** surface) {
    if (surface == nullptr) {
        return E_POINTER;
    }
    std::lock_guard lock(lock_);
    // An index equal to the size is refused, and so is a slot below it that the helper left null.
    if (index >= surfaces_.size() || surfaces_[index] == nullptr) {
        *surface = nullptr;
        return E_FAIL;
    }
    *surface = surfaces_[index];
    (*surface)->AddRef();
    return S_OK;
}

HRESULT CAllocator::AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) {
    std::lock_guard lock(lock_);
    // Taking the new reference before dropping the old one keeps the object alive when the same
    // notify is given twice.
    if (notify != nullptr) {
        notify->AddRef();
    }
    if (notify_ != nullptr) {
        notify_->Release();
    }
    notify_ = notify;
    if (notify_ == nullptr) {
        return S_OK;
    }
    return notify_->SetD3DDevice(device_, d3d_->GetAdapterMonitor(D3DADAPTER_DEFAULT));
}

HRESULT CAllocator::StartPresenting(DWORD_PTR /*userId*/) {
    std::lock_guard lock(lock_);
    return device_ != nullptr ? S_OK : E_FAIL;
}

HRESULT CAllocator::StopPresenting(DWORD_PTR /*userId*/) {
    return S_OK;
}

HRESULT CAllocator::PresentImage(DWORD_PTR /*userId*/, VMR9PresentationInfo* info) {
    std::lock_guard lock(lock_);
    if (info == nullptr || info->lpSurf == nullptr) {
        return E_POINTER;
    }
    // A lost device drops the frame: the main thread resets the device and restarts the movie.
    if (FAILED(device_->TestCooperativeLevel())) {
        return S_OK;
    }
    if (privateTexture_ != nullptr) {
        IDirect3DSurface9* target = nullptr;
        HRESULT hr = privateTexture_->GetSurfaceLevel(0, &target);
        if (FAILED(hr)) {
            return hr;
        }
        // Null rectangles copy the whole surface onto the whole texture. Both were requested with
        // the same size from info, so no scaling filter is asked for.
        hr = device_->StretchRect(info->lpSurf, nullptr, target, nullptr, D3DTEXF_NONE);
        target->Release();
        if (FAILED(hr)) {
            return hr;
        }
    }
    // Raised after the copy, so the draw pass does not see the flag before the texture has been
    // given the new picture.
    g_2DLayerControl.PollMovieFrame();
    return S_OK;
}

// The pointer carries no reference of its own and is good only until the next InitializeDevice,
// TerminateDevice or final Release.
IDirect3DTexture9* CAllocator::GetShownTexture() {
    std::lock_guard lock(lock_);
    return shownTexture_;
}
