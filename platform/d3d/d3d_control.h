// Controls of the software Direct3D layer that Direct3D 9 does not have: worker threads,
// headless pacing and present hooks, and the failure and state injections of tests.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/d3d/d3d9.h"

namespace plat {

// Worker threads that replay a frame's drawing, 1-16. 0 means the environment variable
// VELMORA_D3D_THREADS, else the number of hardware threads. The bytes drawn never depend on it.
void D3DSetWorkerThreads(int count);
int D3DWorkerThreads();

// SIMD width of the span kernels: 0 chooses by CPU (8 with AVX2, else 4), 1 or 4 force it.
// The bytes drawn never depend on it.
void D3DSetSimdWidth(int width);
int D3DSimdWidth();

// Whether depth-stencil surfaces may hold a clear value and one written value as a bit a
// pixel until something reads them (on by default). The bytes drawn never depend on it.
void D3DSetDepthCover(bool on);

// Headless Present shows nothing and returns at once; with pacing on it sleeps to the next
// 1/60 s like a window without vsync.
void D3DSetHeadlessPacing(bool pace);
// Called at the end of every successful Present of any device (tests advance a clock here).
void D3DSetPresentCallback(std::function<void()> callback);

// Whether a call outside the subset stops a debug build (on by default in debug builds).
void D3DSetStopOnInvalidCall(bool stop);

enum class D3DTestDeviceState { Working, Lost, NotReset };

struct D3DTestFaults {
    bool failCreate = false;       // Direct3DCreate9 returns null
    bool failAdapterMode = false;  // GetAdapterDisplayMode fails
    bool failCheckDeviceFormat = false;
    bool failDepthStencilMatchHal = false;
    bool failDepthStencilMatchRef = false;
    bool failCreateHal = false;    // CreateDevice on HAL with any flags
    DWORD failCreateHalFlags = 0;  // ... or only with these vertex-processing flags
    bool failCreateRef = false;
    bool failReset = false;
    bool failGetBackBuffer = false;    // GetBackBuffer
    bool failLockRect = false;         // LockRect of any surface or texture level
    bool failTextureLockRect = false;  // LockRect of texture levels only
    bool failGetRenderTargetData = false;
    DWORD maxTextureSize = 4096;  // reported caps only; creation allows up to 4096
    bool reportPow2 = false;      // reported caps only
};
// Applies to later calls; D3DTestResetFaults restores the defaults above.
void D3DTestSetFaults(const D3DTestFaults& faults);
void D3DTestResetFaults();

// Drives Direct3D 9's lost states: Lost makes Present and TestCooperativeLevel answer
// DEVICELOST and turns draws, clears and StretchRect into no-ops; NotReset makes
// TestCooperativeLevel answer DEVICENOTRESET until a Reset succeeds.
void D3DTestSetDeviceState(IDirect3DDevice9* device, D3DTestDeviceState state);
// DEFAULT-pool resources alive at the last Reset, not counting the back buffer and the
// automatic depth-stencil surface.
int D3DTestDefaultPoolAtLastReset(IDirect3DDevice9* device);
// Depth-stencil surfaces cannot be locked; tests read them here, one 32-bit value per pixel
// (stencil in the top byte, 24-bit depth below), after the pending drawing has been replayed.
bool D3DTestReadDepthStencil(IDirect3DSurface9* surface, std::vector<uint32_t>& values);
// Bytes of a surface's pixel memory that hold pages of their own (resident and mapped only
// here, per /proc/self/pagemap): pages never written, read or not, do not count. The pending
// drawing is replayed first. -1 when the system does not say.
int64_t D3DTestWrittenBytes(IDirect3DSurface9* surface);
// Successful Present calls since creation.
int D3DTestPresentCount(IDirect3DDevice9* device);

}  // namespace plat
