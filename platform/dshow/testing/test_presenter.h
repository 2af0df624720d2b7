// A presenter for the graph's own tests: it asks the renderer for off-screen surfaces, and at
// every PresentImage reads the frame index off the bars of the movie fixtures, the colour of
// their patch and the thread it was called on. Also a headless device to allocate on.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "platform/dshow/dshow.h"
#include "platform/dshow/dshow_control.h"

namespace plat::testing {

// The fixtures draw the frame index as six 16-px bars (bit 0 on the left, white = 1) and a
// 16-px patch after them, red in the first second and blue in the second.
inline int ReadBars(const uint8_t* bits, int pitch, int y = 24) {
    int index = 0;
    for (int bit = 0; bit < 6; ++bit) {
        uint32_t px;
        std::memcpy(&px, bits + y * pitch + (bit * 16 + 8) * 4, 4);
        const int grey = (((px >> 16) & 0xFF) + ((px >> 8) & 0xFF) + (px & 0xFF)) / 3;
        index |= grey >= 128 ? 1 << bit : 0;
    }
    return index;
}

inline uint32_t ReadPatch(const uint8_t* bits, int pitch, int y = 24) {
    uint32_t px;
    std::memcpy(&px, bits + y * pitch + 104 * 4, 4);
    return px & 0x00FFFFFF;
}

struct Presented {
    int index = -1;
    uint32_t patch = 0;
    REFERENCE_TIME start = 0;
    bool onStreamingThread = false;
    std::thread::id thread;
};

class TestPresenter final : public IVMRSurfaceAllocator9, public IVMRImagePresenter9 {
public:
    explicit TestPresenter(IDirect3DDevice9* device) : device_(device) {}

    HRESULT QueryInterface(REFIID iid, void** out) override {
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
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0) {
            deleted = true;  // owned by the test; only counted
        }
        return left;
    }

    HRESULT InitializeDevice(DWORD_PTR, VMR9AllocationInfo* info, DWORD* count) override {
        std::lock_guard lock(mutex);
        ++initializeCalls;
        lastInfo = *info;
        initThread = std::this_thread::get_id();
        surfaces.assign(*count, nullptr);
        return notify->AllocateSurfaceHelper(info, count, surfaces.data());
    }
    HRESULT TerminateDevice(DWORD_PTR) override {
        std::lock_guard lock(mutex);
        ++terminateCalls;
        terminateThread = std::this_thread::get_id();
        for (IDirect3DSurface9* s : surfaces) {
            if (s != nullptr) {
                s->Release();
            }
        }
        surfaces.clear();
        return S_OK;
    }
    HRESULT GetSurface(DWORD_PTR, DWORD index, DWORD, IDirect3DSurface9** surface) override {
        std::lock_guard lock(mutex);
        if (index >= surfaces.size()) {
            return E_FAIL;
        }
        *surface = surfaces[index];
        (*surface)->AddRef();
        return S_OK;
    }
    HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* n) override {
        notify = n;
        return n->SetD3DDevice(device_, nullptr);
    }
    HRESULT StartPresenting(DWORD_PTR) override {
        std::lock_guard lock(mutex);
        calls.push_back("Start");
        return S_OK;
    }
    HRESULT StopPresenting(DWORD_PTR) override {
        std::lock_guard lock(mutex);
        calls.push_back("Stop");
        return S_OK;
    }
    HRESULT PresentImage(DWORD_PTR, VMR9PresentationInfo* info) override {
        Presented p;
        D3DLOCKED_RECT locked;
        if (SUCCEEDED(info->lpSurf->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
            p.index = ReadBars(static_cast<const uint8_t*>(locked.pBits), locked.Pitch);
            p.patch = ReadPatch(static_cast<const uint8_t*>(locked.pBits), locked.Pitch);
            info->lpSurf->UnlockRect();
        }
        p.start = info->rtStart;
        p.onStreamingThread = DShowOnStreamingThread();
        p.thread = std::this_thread::get_id();
        std::lock_guard lock(mutex);
        presented.push_back(p);
        return S_OK;
    }

    std::vector<int> Indices() {
        std::lock_guard lock(mutex);
        std::vector<int> out;
        for (const Presented& p : presented) {
            out.push_back(p.index);
        }
        return out;
    }

    IDirect3DDevice9* device_;
    IVMRSurfaceAllocatorNotify9* notify = nullptr;  // not held: the renderer outlives its use
    std::atomic<ULONG> refs{1};
    std::atomic<bool> deleted{false};
    std::mutex mutex;
    std::vector<IDirect3DSurface9*> surfaces;
    std::vector<Presented> presented;
    std::vector<const char*> calls;
    VMR9AllocationInfo lastInfo;
    int initializeCalls = 0;
    int terminateCalls = 0;
    std::thread::id initThread;
    std::thread::id terminateThread;
};

}  // namespace plat::testing
