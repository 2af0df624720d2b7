// Private: the device object. Split by concern over d3d_device.cpp (creation, states, resources,
// reset and present) and d3d_device_draw.cpp (clears, draws, copies and the command list).
#pragma once

#include <mutex>
#include <vector>

#include "platform/d3d/d3d_internal.h"

namespace plat {

class Direct3D9Impl;

class DeviceImpl final : public IDirect3DDevice9 {
public:
    DeviceImpl(Direct3D9Impl* d3d, HWND window, D3DDEVTYPE type);
    ~DeviceImpl() override;

    HRESULT Init(const D3DPRESENT_PARAMETERS& params);

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT TestCooperativeLevel() override;
    HRESULT GetDirect3D(IDirect3D9** d3d) override;
    HRESULT GetDeviceCaps(D3DCAPS9* caps) override;
    HRESULT GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
    HRESULT Present(const RECT* source, const RECT* dest, HWND destWindow,
                    const void* dirtyRegion) override;
    HRESULT GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** surface) override;
    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
                          D3DPOOL pool, IDirect3DTexture9** texture, HANDLE* shared) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format,
                                      D3DMULTISAMPLE_TYPE multiSample, DWORD quality, BOOL discard,
                                      IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** surface, HANDLE* shared) override;
    HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
    HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                        const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
    HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* surface) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** surface) override;
    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                  DWORD stencil) override;
    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* matrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* vertices,
                            UINT stride) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* fvf) override;

    // Resources keep the device object alive (not its public count).
    void AttachResource(D3DPOOL pool, bool counted);
    void DetachResource(D3DPOOL pool, bool counted);
    // Replays the pending commands. Callers hold the lock.
    void Flush();
    // Makes the memory of `surface` over `area` hold its content, in order with the pending
    // commands: the part not backed yet is filled with the surface's unbacked value by a
    // command of its own (nothing to write when that value is 0). Callers hold the lock, and
    // call it before recording or doing anything that writes the memory there.
    void Back(SurfaceImpl& surface, const Box& area);
    // At a whole clear to 0 of a colour target: the backed rows that nothing was drawn on
    // since the last whole clear are given back to the system, in order with the pending
    // commands, and the backed box shrinks to the rows drawn on. A scene's picture that
    // leaves a large target thus stops holding that target's memory.
    void Unback(SurfaceImpl& surface, const Box& drawn);
    std::recursive_mutex& Lock() { return lock_; }
    bool Released() const { return publicRefs_ == 0; }
    bool LockableBackBuffer() const {
        return (params_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) != 0;
    }
    SurfaceImpl* BackBuffer() const { return backBuffer_.get(); }
    // Counts the surfaces this device made, for the offset of each one's pixel memory
    // (AllocatePixels): counted per device, every start of the program lays its surfaces out
    // alike, and a narrow drawn area that crosses a page boundary in one start crosses it in
    // every start.
    uint32_t NextPixelSerial() { return pixelSerial_.fetch_add(1, std::memory_order_relaxed); }

    D3DTestDeviceState testState = D3DTestDeviceState::Working;
    int defaultPoolAtReset = 0;
    int presentCount = 0;

private:
    void SetDefaultStates();
    DrawState ResolveState() const;
    bool DrawingSuspended() const { return testState != D3DTestDeviceState::Working; }
    void ResetViewport();
    void ReleaseBindings();
    HRESULT CreateSwapChain(const D3DPRESENT_PARAMETERS& params, bool keepPicture);
    void PaceFrame();

    std::recursive_mutex lock_;
    std::atomic<ULONG> publicRefs_{1};
    std::atomic<uint32_t> pixelSerial_{0};
    int internalRefs_ = 0;  // live resources
    bool finalRelease_ = false;
    int liveDefaultPool_ = 0;

    Direct3D9Impl* d3d_;
    HWND window_;
    D3DDEVTYPE type_;
    D3DPRESENT_PARAMETERS params_{};
    std::unique_ptr<SurfaceImpl> backBuffer_;
    std::unique_ptr<SurfaceImpl> autoDepth_;
    // Swap-chain surfaces replaced by a Reset while someone still held them.
    std::vector<std::unique_ptr<SurfaceImpl>> retired_;
    Ref<IDirect3DSurface9> renderTarget_;
    Ref<IDirect3DSurface9> depthStencil_;
    Ref<IDirect3DBaseTexture9> texture_;
    D3DVIEWPORT9 viewport_{};
    std::array<DWORD, 256> renderStates_{};
    std::array<std::array<DWORD, 8>, 8> stageStates_{};
    std::array<DWORD, 16> samplerStates_{};
    std::array<D3DMATRIX, 3> transforms_{};  // world, view, projection
    DWORD fvf_ = 0;
    bool inScene_ = false;
    // Queues a clear of `area` of `surface`, for the caller to give its flags and values.
    Command& QueueAreaClear(SurfaceImpl& surface, const Box& area);
    std::vector<Command> commands_;
    // Replayed commands kept for their vectors' memory: a frame records hundreds of draws,
    // and would otherwise allocate and free each one's triangles and set-ups.
    std::vector<Command> spare_;
    uint64_t nextFrameUs_ = 0;
};

class Direct3D9Impl final : public IDirect3D9 {
public:
    ULONG AddRef() override;
    ULONG Release() override;
    UINT GetAdapterCount() override { return 1; }
    HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override;
    HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                              D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override;
    HRESULT CheckDepthStencilMatch(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat,
                                   D3DFORMAT renderTargetFormat,
                                   D3DFORMAT depthStencilFormat) override;
    HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override;
    HMONITOR GetAdapterMonitor(UINT adapter) override;
    HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focusWindow, DWORD flags,
                         D3DPRESENT_PARAMETERS* params, IDirect3DDevice9** device) override;

private:
    std::atomic<ULONG> refs_{1};
};

void FillCaps(D3DDEVTYPE type, D3DCAPS9* caps);

}  // namespace plat
