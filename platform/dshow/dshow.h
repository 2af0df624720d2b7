// DirectShow, the subset the movie player builds its graph from: the filter graph (graph
// builder, media control, media events, media seeking, basic audio) and the Video Mixing
// Renderer 9 in renderless mode, which hands every frame to the engine's allocator-presenter.
// Underneath, FFmpeg reads the file through our own file calls (local files only: no name,
// protocol or nested open ever reaches it), decodes MPEG program streams, AVI and ASF, converts
// every frame to the size fixed when the file was rendered, paces frames on the movie's audio
// clock (or the millisecond clock) and mixes the sound into the DirectSound mixer.
//
// Threads: RenderFile, Run, Stop, SetPositions and the event calls run on the caller's thread
// (the main thread); decoding runs on a thread of the graph, and the presenter's PresentImage
// and GetSurface are called on its streaming thread. InitializeDevice, TerminateDevice and the
// presenter's last release by the renderer happen on the thread that renders or releases the
// graph. Under a manual clock (tests) frames are presented, in order, only when the main thread
// asks for the state, an event or the position, so every run is the same.
#pragma once

#include <cstdint>

#include "platform/core/com.h"
#include "platform/core/win_types.h"
#include "platform/d3d/d3d9.h"
#include "platform/text/wide_char.h"

namespace plat {

using LONG_PTR = intptr_t;
using DWORD_PTR = uintptr_t;
using REFERENCE_TIME = int64_t;  // 100-ns units
using LONGLONG = int64_t;
using OAFilterState = LONG;
using REFCLSID = const GUID&;

// ---- Result codes (values are ours) ----------------------------------------------------------

constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT REGDB_E_CLASSNOTREG = static_cast<HRESULT>(0x80040154u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT VFW_E_NOT_FOUND = static_cast<HRESULT>(0x80040216u);
constexpr HRESULT VFW_E_CANNOT_RENDER = static_cast<HRESULT>(0x80040218u);
constexpr HRESULT VFW_E_UNSUPPORTED_STREAM = static_cast<HRESULT>(0x80040265u);
constexpr HRESULT VFW_E_WRONG_STATE = static_cast<HRESULT>(0x80040227u);
constexpr HRESULT VFW_E_NO_ALLOCATOR = static_cast<HRESULT>(0x8004020Au);

// ---- Identifiers (values are ours) -----------------------------------------------------------

inline constexpr GUID IID_IUnknown = {0x8a5e0000, 0x23d1, 0x4f6b, {0xa1, 0x00}};
inline constexpr GUID CLSID_FilterGraph = {0x8a5e0001, 0x23d1, 0x4f6b, {0xa1, 0x01}};
inline constexpr GUID CLSID_VideoMixingRenderer9 = {0x8a5e0002, 0x23d1, 0x4f6b, {0xa1, 0x02}};
inline constexpr GUID IID_IGraphBuilder = {0x8a5e0010, 0x23d1, 0x4f6b, {0xa1, 0x10}};
inline constexpr GUID IID_IMediaControl = {0x8a5e0011, 0x23d1, 0x4f6b, {0xa1, 0x11}};
inline constexpr GUID IID_IMediaEventEx = {0x8a5e0012, 0x23d1, 0x4f6b, {0xa1, 0x12}};
inline constexpr GUID IID_IMediaSeeking = {0x8a5e0013, 0x23d1, 0x4f6b, {0xa1, 0x13}};
inline constexpr GUID IID_IBasicAudio = {0x8a5e0014, 0x23d1, 0x4f6b, {0xa1, 0x14}};
inline constexpr GUID IID_IBaseFilter = {0x8a5e0015, 0x23d1, 0x4f6b, {0xa1, 0x15}};
inline constexpr GUID IID_IVMRFilterConfig9 = {0x8a5e0016, 0x23d1, 0x4f6b, {0xa1, 0x16}};
inline constexpr GUID IID_IVMRSurfaceAllocatorNotify9 = {0x8a5e0017, 0x23d1, 0x4f6b, {0xa1, 0x17}};
inline constexpr GUID IID_IVMRSurfaceAllocator9 = {0x8a5e0018, 0x23d1, 0x4f6b, {0xa1, 0x18}};
inline constexpr GUID IID_IVMRImagePresenter9 = {0x8a5e0019, 0x23d1, 0x4f6b, {0xa1, 0x19}};

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;

// ---- Constants (values are ours) -------------------------------------------------------------

constexpr LONG EC_COMPLETE = 0x01;

enum FILTER_STATE : LONG { State_Stopped = 0, State_Paused = 1, State_Running = 2 };

constexpr DWORD AM_SEEKING_NoPositioning = 0x0;
constexpr DWORD AM_SEEKING_AbsolutePositioning = 0x1;

constexpr DWORD VMR9Mode_Renderless = 0x4;

constexpr DWORD VMR9AllocFlag_3DRenderTarget = 0x0001;
constexpr DWORD VMR9AllocFlag_DXVATarget = 0x0002;
constexpr DWORD VMR9AllocFlag_TextureSurface = 0x0008;
constexpr DWORD VMR9AllocFlag_OffscreenSurface = 0x0010;

// A surface format above this is a four-character code (a YUV format).
constexpr DWORD kFourccFloor = 0x30303030;

struct VMR9AllocationInfo {
    DWORD dwFlags = 0;
    DWORD dwWidth = 0;
    DWORD dwHeight = 0;
    D3DFORMAT Format = D3DFMT_UNKNOWN;
    D3DPOOL Pool = D3DPOOL_DEFAULT;
    DWORD MinBuffers = 0;
    SIZE szAspectRatio;
    SIZE szNativeSize;
};

struct VMR9PresentationInfo {
    DWORD dwFlags = 0;
    IDirect3DSurface9* lpSurf = nullptr;
    REFERENCE_TIME rtStart = 0;
    REFERENCE_TIME rtEnd = 0;
    SIZE szAspectRatio;
    RECT rcSrc;
    RECT rcDst;
};

// ---- Interfaces ------------------------------------------------------------------------------

class IBaseFilter : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
};

class IGraphBuilder : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    // The graph keeps a reference to the filter. Only the video mixing renderer is taken.
    virtual HRESULT AddFilter(IBaseFilter* filter, LPCWSTR name) = 0;
    // The file (a CP932 Windows path, as UTF-16) is opened, its streams found and their
    // decoders built, and the renderer's presenter initialised; playList must be null.
    virtual HRESULT RenderFile(LPCWSTR file, LPCWSTR playList) = 0;
};

class IMediaControl : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual HRESULT Run() = 0;
    // Synchronous: every wait of the graph's threads is woken and the threads are joined.
    virtual HRESULT Stop() = 0;
    virtual HRESULT GetState(LONG timeoutMs, OAFilterState* state) = 0;
};

class IMediaEventEx : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    // timeoutMs must be 0: E_ABORT at once when no event is pending.
    virtual HRESULT GetEvent(LONG* code, LONG_PTR* param1, LONG_PTR* param2, LONG timeoutMs) = 0;
    virtual HRESULT FreeEventParams(LONG code, LONG_PTR param1, LONG_PTR param2) = 0;
};

class IMediaSeeking : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual HRESULT GetCurrentPosition(LONGLONG* position) = 0;
    // Absolute current position only; the stop position must be unchanged (NoPositioning).
    // Returns once the graph has flushed and reached the position.
    virtual HRESULT SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                 DWORD stopFlags) = 0;
};

class IBasicAudio : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    // -10000 (silence) to 0 in hundredths of a decibel; E_INVALIDARG outside.
    virtual HRESULT put_Volume(LONG volume) = 0;
    virtual HRESULT get_Volume(LONG* volume) = 0;
};

class IVMRSurfaceAllocator9;

class IVMRFilterConfig9 : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    // VMR9Mode_Renderless only.
    virtual HRESULT SetRenderingMode(DWORD mode) = 0;
};

class IVMRSurfaceAllocatorNotify9 : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    // The renderer keeps a reference to the allocator, which must also be the presenter.
    virtual HRESULT AdviseSurfaceAllocator(DWORD_PTR userId, IVMRSurfaceAllocator9* allocator) = 0;
    virtual HRESULT SetD3DDevice(IDirect3DDevice9* device, HMONITOR monitor) = 0;
    // Refuses texture surfaces of four-character-code formats and 3D render targets; otherwise
    // makes *count off-screen plain surfaces on the device given to SetD3DDevice.
    virtual HRESULT AllocateSurfaceHelper(VMR9AllocationInfo* info, DWORD* count,
                                          IDirect3DSurface9** surfaces) = 0;
};

// Implemented by the engine's presenter.
class IVMRSurfaceAllocator9 : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual HRESULT InitializeDevice(DWORD_PTR userId, VMR9AllocationInfo* info, DWORD* count) = 0;
    virtual HRESULT TerminateDevice(DWORD_PTR userId) = 0;
    virtual HRESULT GetSurface(DWORD_PTR userId, DWORD index, DWORD flags,
                               IDirect3DSurface9** surface) = 0;
    virtual HRESULT AdviseNotify(IVMRSurfaceAllocatorNotify9* notify) = 0;
};

class IVMRImagePresenter9 : public IUnknown {
public:
    virtual HRESULT QueryInterface(REFIID iid, void** out) = 0;
    virtual HRESULT StartPresenting(DWORD_PTR userId) = 0;
    virtual HRESULT StopPresenting(DWORD_PTR userId) = 0;
    virtual HRESULT PresentImage(DWORD_PTR userId, VMR9PresentationInfo* info) = 0;
};

// Knows CLSID_FilterGraph (IGraphBuilder, IMediaControl, IMediaEventEx, IMediaSeeking,
// IBasicAudio) and CLSID_VideoMixingRenderer9 (IBaseFilter, IVMRFilterConfig9,
// IVMRSurfaceAllocatorNotify9), in-process, without aggregation.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid, void** out);

}  // namespace plat
