// The device's drawing calls: they record commands (with their state, copied vertices and
// references) that Flush replays; copies and read-backs flush first and run at once.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <new>

#include "platform/core/program.h"
#include "platform/d3d/d3d_device.h"

namespace plat {

namespace {

uint8_t StageArg(DWORD arg) {
    return static_cast<uint8_t>(arg == D3DTA_CURRENT ? D3DTA_DIFFUSE : arg);
}

// Whether a texel of alpha 0 always makes the fragment fail the alpha test.
bool AlphaZeroRejected(const DrawState& s) {
    if (!s.alphaTest || Compare(s.alphaFunc, 0, s.alphaRef))
        return false;
    switch (s.alphaOp) {
        case D3DTOP_MODULATE:
            return s.alphaArg1 == D3DTA_TEXTURE || s.alphaArg2 == D3DTA_TEXTURE;
        case D3DTOP_SELECTARG1:
            return s.alphaArg1 == D3DTA_TEXTURE;
        case D3DTOP_SELECTARG2:
            return s.alphaArg2 == D3DTA_TEXTURE;
        default:
            return false;
    }
}

// Writes the cover of `c`'s depth surface out before `c` runs, and leaves the values in charge.
void ExpandCover(Command& c) {
    SurfaceImpl& d = *c.depth;
    c.expandArea = d.coverStale.Union(d.coverDirty);
    c.expandFirst = !c.expandArea.Empty();
    c.expandClear = d.coverClear;
    c.expandHasWrite = d.coverHasWrite;
    c.expandWritten = d.coverWritten;
    d.coverActive = false;
}

// What a draw whose tests always pass leaves in a depth-stencil value it writes.
uint32_t DepthStencilAfter(const DrawState& s, uint32_t z, uint32_t old) {
    uint32_t stencil = old >> 24;
    if (s.stencil && s.stencilPass != D3DSTENCILOP_KEEP) {
        const uint32_t value = s.stencilPass == D3DSTENCILOP_REPLACE ? s.stencilRef : 0;
        stencil = (stencil & ~uint32_t{s.stencilWriteMask}) | (value & s.stencilWriteMask);
    }
    const uint32_t depth = s.zEnable && s.zWrite ? z : (old & 0xFFFFFFu);
    return ((stencil & 0xFF) << 24) | depth;
}

// Keeps a draw on its depth surface's cover when its tests cannot fail and every pixel it
// writes ends with the one value the cover allows; otherwise the cover is written out first.
void PlaceOnCover(Command& c, const Box& touched) {
    SurfaceImpl& d = *c.depth;
    const DrawState& s = c.state;
    bool always = !s.stencil || s.stencilFunc == D3DCMP_ALWAYS;
    const float z0 = c.triangles.front().v[0].z;
    for (const Triangle& t : c.triangles) {
        for (const Vertex& v : t.v)
            always = always && v.z == z0;  // one depth over the whole draw
    }
    // The rasterizer's own rounding of a constant depth.
    const double zv = std::clamp(static_cast<double>(z0), 0.0, 1.0);
    const auto z = static_cast<uint32_t>(std::floor(zv * 16777215.0 + 0.5));
    if (s.zEnable) {
        always = always && (s.zFunc == D3DCMP_ALWAYS || (s.zFunc == D3DCMP_LESSEQUAL && z == 0) ||
                            (s.zFunc == D3DCMP_GREATEREQUAL && z == 0xFFFFFFu));
    }
    if (always) {
        const uint32_t fromClear = DepthStencilAfter(s, z, d.coverClear);
        if (fromClear == d.coverClear &&
            (!d.coverHasWrite || DepthStencilAfter(s, z, d.coverWritten) == d.coverWritten)) {
            c.onCover = true;  // changes no value
            return;
        }
        const uint32_t written = d.coverHasWrite ? d.coverWritten : fromClear;
        if (fromClear == written && DepthStencilAfter(s, z, written) == written) {
            d.coverHasWrite = true;
            d.coverWritten = written;
            d.coverDirty = d.coverDirty.Union(touched.Intersect(d.Whole()));
            c.onCover = true;
            c.coverSet = true;
            return;
        }
    }
    ExpandCover(c);
}

Box TriangleBounds(const Triangle& t) {
    float minX = t.v[0].x;
    float maxX = t.v[0].x;
    float minY = t.v[0].y;
    float maxY = t.v[0].y;
    for (const Vertex& v : t.v) {
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
    }
    auto clampToInt = [](float f) { return static_cast<int>(std::clamp(f, -1.0e7f, 1.0e7f)); };
    // Pixel centres are integers: a pixel px is touched only when minX <= px <= maxX.
    return Box{clampToInt(std::floor(minX)), clampToInt(std::floor(minY)),
               clampToInt(std::ceil(maxX)) + 1, clampToInt(std::ceil(maxY)) + 1};
}

bool Finite(const Vertex& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z) && std::isfinite(v.u) &&
           std::isfinite(v.v);
}

}  // namespace

DrawState DeviceImpl::ResolveState() const {
    const auto& rs = renderStates_;
    DrawState s;
    s.alphaTest = rs[D3DRS_ALPHATESTENABLE] != 0;
    s.alphaFunc = static_cast<uint8_t>(rs[D3DRS_ALPHAFUNC]);
    s.alphaRef = static_cast<uint8_t>(rs[D3DRS_ALPHAREF] & 0xFF);
    s.blend = rs[D3DRS_ALPHABLENDENABLE] != 0 && rs[D3DRS_SRCBLEND] == D3DBLEND_SRCALPHA &&
              rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA;
    s.cull = static_cast<uint8_t>(rs[D3DRS_CULLMODE]);
    s.zEnable = rs[D3DRS_ZENABLE] != 0;
    s.zWrite = rs[D3DRS_ZWRITEENABLE] != 0;
    s.zFunc = static_cast<uint8_t>(rs[D3DRS_ZFUNC]);
    s.stencil = rs[D3DRS_STENCILENABLE] != 0;
    s.stencilFunc = static_cast<uint8_t>(rs[D3DRS_STENCILFUNC]);
    s.stencilFail = static_cast<uint8_t>(rs[D3DRS_STENCILFAIL]);
    s.stencilZFail = static_cast<uint8_t>(rs[D3DRS_STENCILZFAIL]);
    s.stencilPass = static_cast<uint8_t>(rs[D3DRS_STENCILPASS]);
    s.stencilRef = static_cast<uint8_t>(rs[D3DRS_STENCILREF] & 0xFF);
    s.stencilMask = static_cast<uint8_t>(rs[D3DRS_STENCILMASK] & 0xFF);
    s.stencilWriteMask = static_cast<uint8_t>(rs[D3DRS_STENCILWRITEMASK] & 0xFF);
    const auto& st = stageStates_[0];
    s.colorOp = static_cast<uint8_t>(st[D3DTSS_COLOROP]);
    s.colorArg1 = StageArg(st[D3DTSS_COLORARG1]);
    s.colorArg2 = StageArg(st[D3DTSS_COLORARG2]);
    s.alphaOp = static_cast<uint8_t>(st[D3DTSS_ALPHAOP]);
    s.alphaArg1 = StageArg(st[D3DTSS_ALPHAARG1]);
    s.alphaArg2 = StageArg(st[D3DTSS_ALPHAARG2]);
    s.magFilter = static_cast<uint8_t>(samplerStates_[D3DSAMP_MAGFILTER]);
    s.minFilter = static_cast<uint8_t>(samplerStates_[D3DSAMP_MINFILTER]);
    return s;
}

void DeviceImpl::Back(SurfaceImpl& surface, const Box& area) {
    const Box want = area.Intersect(surface.Whole());
    const Box old = surface.backed;
    if (old.Covers(want))
        return;
    const Box grown = old.Union(want);
    surface.backed = grown;
    if (surface.unbacked == 0)
        return;  // the zero pages already read as the content
    // The grown box less the old one: whole rows above and below it, the sides beside it.
    std::array<Box, 4> parts{};
    if (old.Empty()) {
        parts[0] = grown;
    } else {
        parts = {Box{grown.x0, grown.y0, grown.x1, old.y0},
                 Box{grown.x0, old.y1, grown.x1, grown.y1}, Box{grown.x0, old.y0, old.x0, old.y1},
                 Box{old.x1, old.y0, grown.x1, old.y1}};
    }
    for (const Box& part : parts) {
        if (part.Empty())
            continue;
        Command& c = QueueAreaClear(surface, part);
        if (surface.IsDepth()) {
            c.depth = &surface;
            c.clearFlags = D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
            c.clearDepth = surface.unbacked & 0x00FFFFFFu;
            c.clearStencil = static_cast<uint8_t>(surface.unbacked >> 24);
        } else {
            c.clearFlags = D3DCLEAR_TARGET;
            c.clearColor = surface.unbacked;
        }
    }
}

Command& DeviceImpl::QueueAreaClear(SurfaceImpl& surface, const Box& area) {
    Command& c = commands_.emplace_back();
    c.kind = CommandKind::Clear;
    c.target = &surface;
    c.targetRef = Ref<IDirect3DSurface9>(&surface);
    c.area = area;
    return c;
}

void DeviceImpl::Unback(SurfaceImpl& surface, const Box& drawn) {
    // Below this, giving the pages back and faulting them in again is not worth it.
    constexpr int64_t kLeastReleased = int64_t{1} << 20;
    const Box old = surface.backed;
    // The back buffer is read whole at each Present, which would back it again at once.
    if (old.Empty() || surface.role == SurfaceRole::BackBuffer)
        return;
    const Box kept =
        drawn.Empty() ? Box{}
                      : Box{old.x0, std::max(old.y0, drawn.y0), old.x1, std::min(old.y1, drawn.y1)};
    const int keptRows = kept.Empty() ? 0 : kept.y1 - kept.y0;
    const int64_t released =
        int64_t{old.y1 - old.y0 - keptRows} * surface.width * int64_t{sizeof(uint32_t)};
    if (released < kLeastReleased)
        return;
    const int width = static_cast<int>(surface.width);
    const std::array<Box, 2> parts =
        kept.Empty()
            ? std::array<Box, 2>{Box{0, old.y0, width, old.y1}, Box{}}
            : std::array<Box, 2>{Box{0, old.y0, width, kept.y0}, Box{0, kept.y1, width, old.y1}};
    for (const Box& part : parts) {
        if (part.Empty())
            continue;
        Command& c = QueueAreaClear(surface, part);
        c.clearFlags = D3DCLEAR_TARGET;
        c.release = true;
    }
    surface.backed = kept;
}

HRESULT DeviceImpl::Clear(DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color, float z,
                          DWORD stencil) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if ((flags & ~(D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 || flags == 0) {
        return InvalidCall("Clear flags");
    }
    if ((count == 0) != (rects == nullptr))
        return D3DERR_INVALIDCALL;
    if (!std::isfinite(z) || z < 0.0f || z > 1.0f)
        return D3DERR_INVALIDCALL;
    auto* target = static_cast<SurfaceImpl*>(renderTarget_.get());
    auto* depth = static_cast<SurfaceImpl*>(depthStencil_.get());
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0 && depth == nullptr)
        return D3DERR_INVALIDCALL;
    if (target == nullptr)
        return D3DERR_INVALIDCALL;
    if (DrawingSuspended())
        return D3D_OK;

    const Box view{static_cast<int>(viewport_.X), static_cast<int>(viewport_.Y),
                   static_cast<int>(viewport_.X + viewport_.Width),
                   static_cast<int>(viewport_.Y + viewport_.Height)};
    std::vector<Box> boxes;
    if (count == 0) {
        boxes.push_back(view);
    } else {
        for (DWORD i = 0; i < count; ++i)
            boxes.push_back(
                Box{rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2}.Intersect(view));
    }
    const uint32_t colour = target->HasAlpha() ? color : (color | 0xFF000000u);
    const uint32_t depthValue =
        static_cast<uint32_t>(std::lround(static_cast<double>(z) * 16777215.0));
    const uint32_t depthStencilValue = (static_cast<uint32_t>(stencil & 0xFF) << 24) | depthValue;

    for (const Box& requested : boxes) {
        if (requested.Empty())
            continue;
        Command command;
        command.kind = CommandKind::Clear;
        command.target = target;
        command.targetRef = renderTarget_;
        command.clearColor = colour;
        command.clearDepth = depthValue;
        command.clearStencil = static_cast<uint8_t>(stencil & 0xFF);
        command.area = requested;
        DWORD doFlags = flags;
        // Shortcut: a whole-surface clear to the value the surface was last cleared to needs to
        // touch only what was drawn since.
        if (flags & D3DCLEAR_TARGET) {
            ContentTrack& t = target->track;
            const bool whole = requested.x0 == 0 && requested.y0 == 0 &&
                               requested.x1 == static_cast<int>(target->width) &&
                               requested.y1 == static_cast<int>(target->height);
            Box area = requested;
            if (whole && t.known && t.value == colour)
                area = t.dirty.Intersect(requested);
            if (whole) {
                // What was drawn since the last whole clear is known only while `t` is.
                if (colour == 0 && t.known)
                    Unback(*target, t.dirty);
                // Memory never written reads as the new colour from now on.
                area = area.Intersect(target->backed);
                target->unbacked = colour;
                t = ContentTrack{true, colour, Box{}};
            } else {
                Back(*target, area);
                if (!(t.known && t.value == colour))
                    t.dirty = t.dirty.Union(requested);
            }
            if (!area.Empty()) {
                Command c = command;
                c.clearFlags = D3DCLEAR_TARGET;
                c.area = area;
                commands_.push_back(std::move(c));
            }
            doFlags &= ~D3DCLEAR_TARGET;
        }
        if (doFlags != 0) {
            ContentTrack& t = depth->track;
            const bool both = (doFlags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) ==
                              (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
            const Box depthBox = requested.Intersect(depth->Whole());
            const bool whole = depthBox.x0 == 0 && depthBox.y0 == 0 &&
                               depthBox.x1 == static_cast<int>(depth->width) &&
                               depthBox.y1 == static_cast<int>(depth->height);
            // What a pixel holding v holds after this clear.
            uint32_t keep = 0;
            uint32_t set = 0;
            if (doFlags & D3DCLEAR_ZBUFFER) {
                set |= depthValue;
            } else {
                keep |= 0x00FFFFFFu;
            }
            if (doFlags & D3DCLEAR_STENCIL) {
                set |= static_cast<uint32_t>(stencil & 0xFF) << 24;
            } else {
                keep |= 0xFF000000u;
            }
            // Shortcut: pixels known to hold what the clear would write need no writing, so a
            // depth-only clear between frames touches only what the frame drew.
            const bool unchanged = t.known && ((t.value & keep) | set) == t.value;
            Box area = depthBox;
            if (unchanged)
                area = t.dirty.Intersect(depthBox);
            const bool cover = both && whole && Controls().depthCover;
            Command c = command;
            c.clearFlags = doFlags;
            c.depth = depth;
            c.depthRef = depthStencil_;
            c.area = area;
            if (cover) {
                // The whole surface becomes one value: only the cover's bits are reset.
                if (!depth->coverActive) {
                    if (depth->coverBits.empty())
                        depth->coverBits.assign(depth->CoverWords() * depth->height, 0);
                    depth->coverStale =
                        t.known && t.value == depthStencilValue ? t.dirty : depth->Whole();
                } else if (depth->coverClear != depthStencilValue) {
                    depth->coverStale = depth->Whole();  // its pixels hold the old value
                }
                depth->coverActive = true;
                depth->coverClear = depthStencilValue;
                depth->coverHasWrite = false;
                if (!depth->coverDirty.Empty()) {
                    c.coverReset = true;
                    c.area = depth->coverDirty;
                    depth->coverDirty = Box{};
                    commands_.push_back(std::move(c));
                }
            } else {
                if (depth->coverActive) {
                    ExpandCover(c);
                    Back(*depth, c.expandArea);
                }
                if (whole) {
                    // Memory never written reads as the cleared value from now on.
                    area = area.Intersect(depth->backed);
                    depth->unbacked = (depth->unbacked & keep) | set;
                } else {
                    Back(*depth, area);
                }
                c.area = area;
                if (!area.Empty() || c.expandFirst)
                    commands_.push_back(std::move(c));
            }
            if (both && whole) {
                t = ContentTrack{true, depthStencilValue, Box{}};
            } else if (t.known && whole) {
                t.value = (t.value & keep) | set;  // inside `dirty` the pixels stay unknown
            } else if (t.known && !unchanged) {
                t.dirty = t.dirty.Union(depthBox);
            }
        }
    }
    return D3D_OK;
}

HRESULT DeviceImpl::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitiveCount, const void* data,
                                    UINT stride) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (type != D3DPT_TRIANGLEFAN && type != D3DPT_TRIANGLELIST)
        return InvalidCall("primitive type");
    if (stride != sizeof(Vertex) || fvf_ != (D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1)) {
        return InvalidCall("vertex layout");
    }
    if (data == nullptr || primitiveCount == 0 || primitiveCount > 1000000)
        return D3DERR_INVALIDCALL;
    if (!inScene_)
        return D3DERR_INVALIDCALL;
    const bool blendOn = renderStates_[D3DRS_ALPHABLENDENABLE] != 0;
    const DWORD src = renderStates_[D3DRS_SRCBLEND];
    const DWORD dst = renderStates_[D3DRS_DESTBLEND];
    if (blendOn && !(src == D3DBLEND_SRCALPHA && dst == D3DBLEND_INVSRCALPHA) &&
        !(src == D3DBLEND_ONE && dst == D3DBLEND_ZERO)) {
        return InvalidCall("blend factors");
    }
    if (DrawingSuspended())
        return D3D_OK;
    auto* target = static_cast<SurfaceImpl*>(renderTarget_.get());
    if (target == nullptr)
        return D3DERR_INVALIDCALL;
    // Direct3D leaves reading the target being drawn undefined; here the bands of the target
    // that other threads are writing would be read, so the picture would depend on the thread
    // count.
    if (texture_ && static_cast<TextureImpl*>(texture_.get())->Level0() == target)
        return InvalidCall("texture drawn onto itself");

    // The caller's vertices, which need not be aligned, copied into the triangles as read.
    auto vertex = [data](size_t k) {
        Vertex v;
        std::memcpy(&v, static_cast<const uint8_t*>(data) + k * sizeof(Vertex), sizeof v);
        return v;
    };

    Command command;
    if (!spare_.empty()) {
        command = std::move(spare_.back());
        spare_.pop_back();
    }
    command.kind = CommandKind::Draw;
    command.target = target;
    // Commands are released together: one reference per run of commands on the same
    // resource keeps it alive, where one each would cost an atomic add and release a draw.
    const Command* previous = commands_.empty() ? nullptr : &commands_.back();
    if (previous == nullptr || previous->target != target)
        command.targetRef = renderTarget_;
    command.state = ResolveState();
    command.area = Box{static_cast<int>(viewport_.X), static_cast<int>(viewport_.Y),
                       static_cast<int>(viewport_.X + viewport_.Width),
                       static_cast<int>(viewport_.Y + viewport_.Height)};
    auto* depth = static_cast<SurfaceImpl*>(depthStencil_.get());
    if (depth != nullptr && (command.state.zEnable || command.state.stencil)) {
        command.depth = depth;
        if (previous == nullptr || previous->depth != depth)
            command.depthRef = depthStencil_;
    }
    if (texture_) {
        command.texture = static_cast<TextureImpl*>(texture_.get())->Level0();
        if (previous == nullptr || previous->texture != command.texture)
            command.textureRef = texture_;
    }
    try {
        command.triangles.reserve(primitiveCount);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;  // a million triangles is a large buffer; no exception crosses
    }
    Box touched;
    for (UINT i = 0; i < primitiveCount; ++i) {
        Triangle t;
        if (type == D3DPT_TRIANGLEFAN) {
            t.v[0] = vertex(0);
            t.v[1] = vertex(i + 1);
            t.v[2] = vertex(i + 2);
        } else {
            t.v[0] = vertex(size_t{i} * 3);
            t.v[1] = vertex(size_t{i} * 3 + 1);
            t.v[2] = vertex(size_t{i} * 3 + 2);
        }
        if (!Finite(t.v[0]) || !Finite(t.v[1]) || !Finite(t.v[2]))
            continue;
        const Box bounds = TriangleBounds(t).Intersect(command.area).Intersect(target->Whole());
        if (bounds.Empty())
            continue;
        touched = touched.Union(bounds);
        command.triangles.push_back(t);
    }
    if (command.triangles.empty())
        return D3D_OK;

    // Texels known to be the clear value with alpha 0 are rejected by such an alpha test, so a
    // draw from a render target needs to look only near what was drawn into it.
    if (command.texture != nullptr && command.texture->IsRenderTarget() &&
        command.texture->track.known && (command.texture->track.value >> 24) == 0 &&
        command.texture->HasAlpha() && AlphaZeroRejected(command.state)) {
        const Box& d = command.texture->track.dirty;
        const Box grown{d.x0 - 1, d.y0 - 1, d.x1 + 1, d.y1 + 1};
        const int tw = static_cast<int>(command.texture->width);
        const int th = static_cast<int>(command.texture->height);
        if (d.Empty()) {
            return D3D_OK;  // every texel is rejected: nothing can be drawn
        }
        // A sample starting on the last column or row reads the first (wrapping): the limit
        // holds only if those are clear. Past the far edges no sample starts.
        if (grown.x0 > 0 && grown.y0 > 0) {
            command.sampleLimit =
                Box{grown.x0, grown.y0, std::min(grown.x1, tw), std::min(grown.y1, th)};
            command.hasSampleLimit = true;
        }
    }

    command.touched = touched;
    if (command.depth != nullptr && command.depth->coverActive)
        PlaceOnCover(command, touched);
    // The memory this draw reads and writes is backed before it runs.
    Back(*target, touched);
    if (command.depth != nullptr) {
        if (command.expandFirst)
            Back(*command.depth, command.expandArea);
        if (!command.onCover)
            Back(*command.depth, touched);
    }
    if (command.texture != nullptr && command.texture->unbacked != 0)
        Back(*command.texture, command.texture->Whole());
    target->track.dirty = target->track.dirty.Union(touched);
    if (command.depth != nullptr) {
        const DrawState& s = command.state;
        const bool writesDepth = s.zEnable && s.zWrite;
        const bool writesStencil = s.stencil && (s.stencilFail != D3DSTENCILOP_KEEP ||
                                                 s.stencilZFail != D3DSTENCILOP_KEEP ||
                                                 s.stencilPass != D3DSTENCILOP_KEEP);
        if (writesDepth || writesStencil)
            command.depth->track.dirty = command.depth->track.dirty.Union(touched);
    }
    commands_.push_back(std::move(command));
    return D3D_OK;
}

void DeviceImpl::Flush() {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (commands_.empty())
        return;
    ReplayCommands(commands_, D3DWorkerThreads());
    // Only draws take spares, so only draws are kept: no more than the most a flush has seen.
    for (Command& c : commands_) {
        if (c.kind != CommandKind::Draw)
            continue;
        std::vector<Triangle> triangles = std::move(c.triangles);
        std::vector<TriangleSetup> setups = std::move(c.setups);
        triangles.clear();
        setups.clear();
        c = Command{};  // releases what the command held
        c.triangles = std::move(triangles);
        c.setups = std::move(setups);
        spare_.push_back(std::move(c));
    }
    commands_.clear();
}

HRESULT DeviceImpl::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    {
        std::lock_guard<std::mutex> controls(Controls().lock);
        if (Controls().faults.failGetRenderTargetData)
            return D3DERR_INVALIDCALL;
    }
    auto* src = static_cast<SurfaceImpl*>(renderTarget);
    auto* dst = static_cast<SurfaceImpl*>(dest);
    if (src == nullptr || dst == nullptr || !src->IsRenderTarget() ||
        dst->pool != D3DPOOL_SYSTEMMEM || src->width != dst->width || src->height != dst->height ||
        dst->IsDepth() || dst->locked) {
        return D3DERR_INVALIDCALL;
    }
    // Only what either surface ever wrote is copied: outside both, the destination's memory
    // is still unwritten and takes the source's unbacked value as its own.
    Box copied = src->backed.Union(dst->backed);
    if (!src->ReadsAsMemory(copied))
        Back(*src, copied);
    Flush();
    if (src->unbacked == 0) {
        // The destination's rows beyond the source's hold zeros after the copy: they go back
        // to the system instead of being written, or each read-back would keep the rows of
        // every earlier one.
        const Box kept = dst->backed.Empty() || src->backed.Empty()
                             ? src->backed
                             : Box{copied.x0, src->backed.y0, copied.x1, src->backed.y1};
        const size_t row = size_t{dst->width} * sizeof(uint32_t);
        char* base = reinterpret_cast<char*>(dst->pixels.get());
        auto release = [&](int y0, int y1) {
            if (y0 < y1)
                ZeroAndGiveBack(base + size_t(y0) * row, base + size_t(y1) * row);
        };
        const Box old = dst->backed;
        if (kept.Empty()) {
            release(old.y0, old.y1);
        } else {
            release(old.y0, std::min(old.y1, kept.y0));
            release(std::max(old.y0, kept.y1), old.y1);
        }
        copied = kept;
    }
    for (int y = copied.y0; y < copied.y1; ++y) {
        const size_t row = static_cast<size_t>(y) * src->width + static_cast<size_t>(copied.x0);
        std::memcpy(dst->pixels.get() + row, src->pixels.get() + row,
                    static_cast<size_t>(copied.x1 - copied.x0) * sizeof(uint32_t));
    }
    dst->backed = copied;
    dst->unbacked = src->unbacked;
    dst->MarkWritten(dst->Whole());
    return D3D_OK;
}

HRESULT DeviceImpl::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect,
                                IDirect3DSurface9* dest, const RECT* destRect,
                                D3DTEXTUREFILTERTYPE filter) {
    std::lock_guard<std::recursive_mutex> guard(lock_);
    if (filter != D3DTEXF_NONE && filter != D3DTEXF_POINT)
        return InvalidCall("StretchRect filter");
    auto* src = static_cast<SurfaceImpl*>(source);
    auto* dst = static_cast<SurfaceImpl*>(dest);
    if (src == nullptr || dst == nullptr || src == dst || src->IsDepth() || dst->IsDepth() ||
        !dst->IsRenderTarget() || src->pool != D3DPOOL_DEFAULT || src->locked || dst->locked) {
        return D3DERR_INVALIDCALL;
    }
    auto toBox = [](const RECT* r, const SurfaceImpl* s) {
        return r == nullptr ? s->Whole() : Box{r->left, r->top, r->right, r->bottom};
    };
    const Box sb = toBox(sourceRect, src);
    const Box db = toBox(destRect, dst);
    if (sb.Empty() || db.Empty() || sb.Intersect(src->Whole()).x1 != sb.x1 || sb.x0 < 0 ||
        sb.y0 < 0 || sb.x1 > static_cast<int>(src->width) ||
        sb.y1 > static_cast<int>(src->height) || db.x0 < 0 || db.y0 < 0 ||
        db.x1 > static_cast<int>(dst->width) || db.y1 > static_cast<int>(dst->height)) {
        return D3DERR_INVALIDCALL;
    }
    if (DrawingSuspended())
        return D3D_OK;
    if (!src->ReadsAsMemory(sb))
        Back(*src, sb);
    Back(*dst, db);
    Flush();
    StretchCopy(*src, sb, *dst, db);
    dst->MarkWritten(db);
    return D3D_OK;
}

}  // namespace plat
