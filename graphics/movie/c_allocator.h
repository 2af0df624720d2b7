// CAllocator: the allocator-presenter the movie graph's renderer hands frames to. It owns a
// private render-target texture that layer 502 shows; presenting a frame copies the decoded
// surface into it and raises the layer table's frame flag for the next draw pass.
// Callers: GDShow builds it and gives it to the renderer; the renderer calls InitializeDevice and
// TerminateDevice on the thread that renders or releases the graph (the main thread), and
// GetSurface and PresentImage on its streaming thread.
//
// Every operation takes the object's lock. The private texture belongs to the presenter alone:
// the layer records that show it hold it without a reference, so wherever it is freed both movie
// layers (502 and the copy on 5298) are taken out of use and made to forget it first.
#pragma once

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/dshow/dshow.h"

class CAllocator final : public plat::IVMRSurfaceAllocator9, public plat::IVMRImagePresenter9 {
public:
    // result: S_OK, or E_INVALIDARG when the window is not a window. The count starts at 1.
    CAllocator(plat::HRESULT& result, plat::HWND window, plat::IDirect3D9* d3d,
               plat::IDirect3DDevice9* device);
    CAllocator(const CAllocator&) = delete;
    CAllocator& operator=(const CAllocator&) = delete;

    // Both interfaces answer for the one object (IUnknown is the allocator's).
    plat::HRESULT QueryInterface(plat::REFIID iid, void** out) override;
    plat::ULONG AddRef() override;
    plat::ULONG Release() override;

    plat::HRESULT InitializeDevice(plat::DWORD_PTR userId, plat::VMR9AllocationInfo* info,
                                   plat::DWORD* count) override;
    plat::HRESULT TerminateDevice(plat::DWORD_PTR userId) override;
    plat::HRESULT GetSurface(plat::DWORD_PTR userId, plat::DWORD index, plat::DWORD flags,
                             plat::IDirect3DSurface9** surface) override;
    plat::HRESULT AdviseNotify(plat::IVMRSurfaceAllocatorNotify9* notify) override;

    plat::HRESULT StartPresenting(plat::DWORD_PTR userId) override;
    plat::HRESULT StopPresenting(plat::DWORD_PTR userId) override;
    plat::HRESULT PresentImage(plat::DWORD_PTR userId, plat::VMR9PresentationInfo* info) override;

    // The texture layer 502 shows (the private one, or the container of granted texture
    // surfaces); null when none.
    plat::IDirect3DTexture9* GetShownTexture();

private:
    ~CAllocator() override;
    void FreeSurfaces();
    // Takes 502 and 5298 out of use where they show the texture, then frees it.
    void ForgetShownTexture();

    std::recursive_mutex lock_;
    plat::HWND window_;
    std::atomic<plat::ULONG> refs_{1};
    plat::IDirect3D9* d3d_;
    plat::IDirect3DDevice9* device_;
    plat::IVMRSurfaceAllocatorNotify9* notify_ = nullptr;
    std::vector<plat::IDirect3DSurface9*> surfaces_;
    plat::IDirect3DTexture9* privateTexture_ = nullptr;
    plat::IDirect3DTexture9* shownTexture_ = nullptr;  // not a reference of its own
};
