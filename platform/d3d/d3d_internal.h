// Private header of the software Direct3D layer: the objects behind the interfaces, the pixel
// stores, the recorded drawing commands and the rasterizer that replays them.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/d3d/d3d9.h"
#include "platform/d3d/d3d_box.h"
#include "platform/d3d/d3d_control.h"
#include "platform/d3d/d3d_depth_cover.h"
#include "platform/d3d/d3d_span.h"

namespace plat {

class DeviceImpl;
class TextureImpl;

// Reports a call outside the subset; stops a debug build unless tests turned that off.
HRESULT InvalidCall(const char* what);

// Zero-filled pixel memory that costs nothing until touched (plat::AllocateZeroed). Each block
// starts a different number of cache lines into its allocation: surfaces used together (a
// target and its depth, a texture) would otherwise share their addresses' low 12 bits, and a
// load behind a store to such an address stalls on x86.
struct FreeDeleter {
    size_t offset = 0;  // bytes from the allocation's start
    size_t bytes = 0;   // the allocation's size
    void operator()(uint32_t* p) const;
};
using PixelMemory = std::unique_ptr<uint32_t[], FreeDeleter>;
// `serial` (the device's count of its surfaces) picks the offset.
PixelMemory AllocatePixels(UINT width, UINT height, uint32_t serial);

enum class SurfaceRole : uint8_t {
    TextureLevel,
    BackBuffer,
    AutoDepth,
    DepthStencil,
    Offscreen,
};

// What a colour or depth surface is known to hold, for the clear and sampling shortcuts:
// `value` everywhere outside `dirty` (valid only while `known`).
struct ContentTrack {
    bool known = true;  // zero-filled at creation
    uint32_t value = 0;
    Box dirty;
};

class SurfaceImpl final : public IDirect3DSurface9 {
public:
    SurfaceImpl(DeviceImpl* device, TextureImpl* container, SurfaceRole role, D3DFORMAT format,
                D3DPOOL pool, DWORD usage, UINT width, UINT height);
    ~SurfaceImpl() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_SURFACE; }
    HRESULT GetContainer(IDirect3DTexture9** texture) override;
    HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
    HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect() override;

    ULONG RefCount() const { return refs_; }
    bool IsDepth() const { return format == D3DFMT_D24S8; }
    bool IsRenderTarget() const {
        return role == SurfaceRole::BackBuffer || (usage & D3DUSAGE_RENDERTARGET) != 0;
    }
    bool HasAlpha() const { return format == D3DFMT_A8R8G8B8; }
    Box Whole() const { return Box{0, 0, static_cast<int>(width), static_cast<int>(height)}; }
    // Something outside the tracked shortcuts wrote pixels in `area`.
    void MarkWritten(const Box& area);

    DeviceImpl* device;
    TextureImpl* container;
    SurfaceRole role;
    D3DFORMAT format;
    D3DPOOL pool;
    DWORD usage;
    UINT width;
    UINT height;
    PixelMemory pixels;
    ContentTrack track;
    // Pixel memory is written only inside `backed`: outside it the memory is still the zero
    // pages it was allocated as, which hold no memory until touched, and the surface holds
    // `unbacked` there. So a whole clear costs only what was written before it, and a 2048 x
    // 2048 target costs only the part a frame draws. Whatever writes the memory, or reads it
    // while `unbacked` is not 0, has it backed first (DeviceImpl::Back); reading zero pages
    // costs nothing.
    Box backed;
    uint32_t unbacked = 0;
    // Whether reading `area` as memory gives the content without backing it first.
    bool ReadsAsMemory(const Box& area) const { return unbacked == 0 || backed.Covers(area); }
    // The depth cover (d3d_depth_cover.h): "every pixel is `coverClear`, except where its bit
    // in `coverBits` is set: there it is `coverWritten`". The fields but the bits are
    // recording-time state.
    bool coverActive = false;
    uint32_t coverClear = 0;
    bool coverHasWrite = false;
    uint32_t coverWritten = 0;
    Box coverDirty;                   // outside it no bit is set
    Box coverStale;                   // outside it the pixels hold coverClear
    std::vector<uint64_t> coverBits;  // coverWords() words a row
    size_t CoverWords() const { return (static_cast<size_t>(width) + 63) / 64; }
    bool locked = false;
    bool lockedReadOnly = false;
    Box lockedBox;

private:
    std::atomic<ULONG> refs_{1};
};

class TextureImpl final : public IDirect3DTexture9 {
public:
    TextureImpl(DeviceImpl* device, UINT width, UINT height, UINT levels, DWORD usage,
                D3DFORMAT format, D3DPOOL pool);
    ~TextureImpl() override;

    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetDevice(IDirect3DDevice9** device) override;
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_TEXTURE; }
    DWORD GetLevelCount() override { return static_cast<DWORD>(levels.size()); }
    HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
    HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
    HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
    HRESULT UnlockRect(UINT level) override;

    SurfaceImpl* Level0() const { return levels.front().get(); }

    DeviceImpl* device;
    D3DPOOL pool;
    DWORD usage;
    D3DFORMAT format;
    std::vector<std::unique_ptr<SurfaceImpl>> levels;

private:
    std::atomic<ULONG> refs_{1};
};

// Holds one reference to a resource for as long as it lives.
template <typename T>
class Ref {
public:
    Ref() = default;
    explicit Ref(T* p) : p_(p) {
        if (p_ != nullptr)
            p_->AddRef();
    }
    Ref(const Ref& o) : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    ~Ref() {
        if (p_ != nullptr)
            p_->Release();
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
};

struct Vertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float u, v;
};
static_assert(sizeof(Vertex) == 28);

// The render states one draw depends on, resolved to the rasterizer's terms.
struct DrawState {
    bool alphaTest = false;
    uint8_t alphaFunc = D3DCMP_ALWAYS;
    uint8_t alphaRef = 0;
    bool blend = false;  // false: ONE/ZERO; true: SRCALPHA/INVSRCALPHA
    uint8_t cull = D3DCULL_CCW;
    bool zEnable = false;
    bool zWrite = true;
    uint8_t zFunc = D3DCMP_LESSEQUAL;
    bool stencil = false;
    uint8_t stencilFunc = D3DCMP_ALWAYS;
    uint8_t stencilFail = D3DSTENCILOP_KEEP;
    uint8_t stencilZFail = D3DSTENCILOP_KEEP;
    uint8_t stencilPass = D3DSTENCILOP_KEEP;
    uint8_t stencilRef = 0;
    uint8_t stencilMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    uint8_t colorOp = D3DTOP_MODULATE;
    uint8_t colorArg1 = D3DTA_TEXTURE;
    uint8_t colorArg2 = D3DTA_DIFFUSE;
    uint8_t alphaOp = D3DTOP_SELECTARG1;
    uint8_t alphaArg1 = D3DTA_TEXTURE;
    uint8_t alphaArg2 = D3DTA_DIFFUSE;
    uint8_t magFilter = D3DTEXF_POINT;
    uint8_t minFilter = D3DTEXF_POINT;
};

struct Triangle {
    Vertex v[3];
};

// An attribute as a plane over the screen, in pixels.
struct AttributePlane {
    double dx = 0;
    double dy = 0;
    double origin = 0;  // value at pixel (0, 0)
    double Row(int py) const { return origin + dy * py; }
};

// An edge in 1/256 of a pixel; a pixel is inside when its function is at least `bias`.
// The edge's bound on a row's pixels is floor((c - bias) / divisor) with c the function at
// the row's pixel 0; from one row to the next c grows by dx * 256, that is the quotient by
// stepQuotient and the remainder by stepRemainder, so rows are walked without dividing.
struct EdgeFunction {
    int64_t dx, dy, ax, ay;
    int64_t bias;
    int64_t divisor;  // |dy| * 256; 0 for a horizontal edge
    int64_t stepQuotient;
    int64_t stepRemainder;  // in [0, divisor)
};

// A triangle made ready for the rasterizer once per replay, so that bands share the work.
struct TriangleSetup {
    bool valid = false;  // false: culled, degenerate or out of range
    EdgeFunction edges[3];
    AttributePlane u, v, z;
    uint32_t color = 0;
    bool bilinear = false;
    Box bounds;
    bool alignedTexels = false;   // u steps exactly one texel per pixel along x, v along y
    bool texelsInside = false;    // every pixel's four filter texels lie inside the texture
    bool pairedWithNext = false;  // the next triangle has the same planes: drawn together
    Box pairBounds;               // bounds of this triangle and its pair
    // The pair is the two halves of an axis-aligned rectangle: its pixels are `rectangle`.
    bool pairIsRectangle = false;
    Box rectangle;
    // Whether the span kernels give this triangle's exact result, and their parameters (but
    // the per-row cover fields): the same for every band, so worked out once.
    bool fastOk = false;
    SpanParams fast;
};

enum class CommandKind : uint8_t { Clear, Draw };

// Its part in the depth cover comes from CoverStep (d3d_depth_cover.h).
struct Command : CoverStep {
    CommandKind kind = CommandKind::Draw;
    SurfaceImpl* target = nullptr;  // kept alive by targetRef
    SurfaceImpl* depth = nullptr;
    Ref<IDirect3DSurface9> targetRef;
    Ref<IDirect3DSurface9> depthRef;
    Ref<IDirect3DBaseTexture9> textureRef;
    SurfaceImpl* texture = nullptr;  // level 0 of the bound texture, or null (white)
    Box area;                        // viewport (draw) or rectangle (clear)
    // The triangles' bounds in the target, known when the draw is recorded. Here, away from
    // what the pool writes when it sets the triangles up, for the main thread to read.
    Box touched;
    DrawState state;
    // Clear
    DWORD clearFlags = 0;
    uint32_t clearColor = 0;
    uint32_t clearDepth = 0;
    uint8_t clearStencil = 0;
    // The rows of `area` (whole rows) are given back to the system: they read as 0 again.
    bool release = false;
    // Draw
    std::vector<Triangle> triangles;
    std::vector<TriangleSetup> setups;  // one per triangle, filled by PrepareCommand
    Box drawnBounds;                    // union of the valid setups' bounds
    Box sampleLimit;  // texels outside it are known to be rejected (empty: no limit)
    bool hasSampleLimit = false;
};

// Replays commands into their targets, in bands of rows spread over the worker threads.
// The result of every pixel depends only on that pixel and the commands, never on the bands.
void ReplayCommands(std::vector<Command>& commands, int threads);
// Sets a draw's triangles up before its bands run (they only read the result).
void PrepareCommand(Command& command);
// One command over rows [y0, y1) of its target (the reference order of work inside a band).
void ExecuteCommandRows(const Command& command, int y0, int y1);
// Point-filtered copy between colour surfaces.
void StretchCopy(const SurfaceImpl& source, const Box& sourceBox, SurfaceImpl& dest,
                 const Box& destBox);

// Integer colour arithmetic shared by every path.
inline uint32_t Mul255(uint32_t a, uint32_t b) {
    const uint32_t t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

struct TestControls {
    std::mutex lock;
    D3DTestFaults faults;
    bool stopOnInvalidCall = true;
    bool headlessPacing = false;
    std::function<void()> presentCallback;
    int threads = 0;
    std::atomic<bool> depthCover{true};
};
TestControls& Controls();

// The comparison of the alpha, stencil and depth tests (D3DCMP_*), shared by every path.
inline bool Compare(uint32_t func, uint32_t a, uint32_t b) {
    switch (func) {
        case D3DCMP_NEVER:
            return false;
        case D3DCMP_LESS:
            return a < b;
        case D3DCMP_EQUAL:
            return a == b;
        case D3DCMP_LESSEQUAL:
            return a <= b;
        case D3DCMP_GREATER:
            return a > b;
        case D3DCMP_NOTEQUAL:
            return a != b;
        case D3DCMP_GREATEREQUAL:
            return a >= b;
        default:
            return true;
    }
}

}  // namespace plat
