// The five character render targets: made at start-up and around each device reset, drawn
// once a frame, and copied into a still picture when a character leaves.
#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "graphics/device/rq_gra_system.h"
#include "graphics/effect/rq_sys_draw_effect.h"
#include "graphics/effect/scene_common.h"
#include "graphics/layer/rq_2d_layer_control.h"
#include "graphics/texture/rq_texture_control.h"
#include "platform/core/clock.h"
#include "platform/core/crt_rand.h"
#include "platform/core/debug_out.h"
#include "platform/core/program.h"
#include "platform/win/win_user.h"
#include "system/data/rq_sys_save.h"

namespace {

// SetAnimatedCharacter writes the same 2048 as the source size of its layer, so the two have to
// change together.
constexpr uint32_t kTargetSide = 2048;
// 元をロックすることができません
constexpr const char* kSourceLockFailed =
    "\x8c\xb3\x82\xf0\x83\x8d\x83\x62\x83\x4e\x82\xb7\x82\xe9\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82"
    "\xab\x82\xdc\x82\xb9\x82\xf1";
// 先をロックすることができません
constexpr const char* kDestLockFailed =
    "\x90\xe6\x82\xf0\x83\x8d\x83\x62\x83\x4e\x82\xb7\x82\xe9\x82\xb1\x82\xc6\x82\xaa\x82\xc5\x82"
    "\xab\x82\xdc\x82\xb9\x82\xf1";

// Clears the pointer as well, so releasing twice does no harm and a null keptTarget_ tells
// CreateRenderTargets that it has work to do.
template <typename T>
void ReleaseRef(T*& p) {
    if (p != nullptr) {
        p->Release();
        p = nullptr;
    }
}

// The search stops at the end of the field, so a name that fills it without a terminator is taken
// whole. The view points into the record and must not outlive it.
std::string_view WaitPoseSet(const SaveRecord& rec, int position) {
    const auto& set = rec.waitPoseSet[position];
    const void* nul = std::memchr(set.data(), 0, set.size());
    const size_t n = nul != nullptr
                         ? static_cast<size_t>(static_cast<const char*>(nul) - set.data())
                         : set.size();
    return {set.data(), n};
}

// The snapshots outlive resets but not the texture table's ReleaseAll at shut-down: a program
// started again in the same process must not reuse a pointer the table has let go.
bool InTable(const plat::IDirect3DTexture9* texture) {
    // Addresses are only compared, never followed, so a pointer to a texture that is already gone
    // may be asked about.
    for (int i = 0; i < kTextureSlotCount; ++i) {
        if (g_TextureControl.GetSlot(i).texture == texture) {
            return true;
        }
    }
    return false;
}

// A capture, written only where it differs: a character covers a small part of its 2048 x 2048
// target, and the snapshot's pages that would only be written with the zeros they already hold
// then never take memory. A row the capture leaves empty is not written with zeros either: its
// pages go back to the system, so that a slot costs what its last character covers, not what
// every character captured in it ever covered.
class ChangedPixelCopy {
public:
    ChangedPixelCopy() = default;
    // A copy would carry the same pending stretch and clear it a second time, perhaps after the
    // picture was unlocked.
    ChangedPixelCopy(const ChangedPixelCopy&) = delete;
    ChangedPixelCopy& operator=(const ChangedPixelCopy&) = delete;
    // The last stretch of empty rows has no later row to flush it, so it is cleared here. The
    // object must therefore go out of scope while the destination is still locked.
    ~ChangedPixelCopy() { ZeroRun(); }

    // Expects the rows from top to bottom. Empty rows are only noted: if rows 0 to 2 are empty,
    // row 3 is drawn and row 4 is empty, then rows 0 to 2 are cleared when row 4 opens a new
    // stretch.
    void Row(uint8_t* dest, const uint8_t* source, size_t bytes) {
        if (IsZero(source, bytes)) {
            // Rows left empty one after another make one stretch, whose whole pages go back.
            if (dest != runEnd_) {
                // This row does not continue the stretch, so the old one is cleared first. For the
                // first empty row there is none yet, and both ends are null.
                ZeroRun();
                runBegin_ = dest;
            }
            runEnd_ = dest + bytes;
            return;
        }
        // A row of 8192 bytes is compared in eight pieces. Reading a piece that already matches
        // does not dirty its page, which writing it would.
        for (size_t at = 0; at < bytes; at += kChunk) {
            const size_t n = std::min(kChunk, bytes - at);
            if (std::memcmp(dest + at, source + at, n) != 0) {
                std::memcpy(dest + at, source + at, n);
            }
        }
    }

private:
    static constexpr size_t kChunk = 1024;

    static bool IsZero(const uint8_t* p, size_t bytes) {
        static constexpr std::array<uint8_t, kChunk> kZeros{};
        for (size_t at = 0; at < bytes; at += kChunk) {
            // The last piece may be shorter than kChunk; min keeps the comparison inside the row.
            if (std::memcmp(p + at, kZeros.data(), std::min(kChunk, bytes - at)) != 0) {
                return false;
            }
        }
        return true;
    }

    void ZeroRun() {
        plat::ZeroAndGiveBack(reinterpret_cast<char*>(runBegin_), reinterpret_cast<char*>(runEnd_));
        // Forgets the stretch, so the destructor cannot clear rows that have been drawn since.
        runBegin_ = runEnd_ = nullptr;
    }

    uint8_t* runBegin_ = nullptr;
    uint8_t* runEnd_ = nullptr;
};

}  // namespace

plat::IDirect3DTexture9* RQSysDrawEffect::GetRenderTargetTexture(int slot) const {
    return slot >= 0 && slot < kTargetSlots ? targets_[slot].render : nullptr;
}

plat::IDirect3DTexture9* RQSysDrawEffect::GetSnapshotTexture(int slot) const {
    return slot >= 0 && slot < kTargetSlots ? targets_[slot].snapshot : nullptr;
}

// A slot out of range gives 0, the same value as a pose that is due at once.
uint32_t RQSysDrawEffect::GetNextWaitPoseTime(int slot) const {
    return slot >= 0 && slot < kTargetSlots ? nextWaitPose_[slot] : 0;
}

// keptTarget_ stands for the whole set: while it is held a second call does nothing, and
// ReleaseRenderTargets makes the next call build everything again.
void RQSysDrawEffect::CreateRenderTargets() {
    plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
    if (keptTarget_ != nullptr || device == nullptr) {
        return;
    }
    // Each of these calls adds a reference to the device's own surface. ReleaseRenderTargets has
    // to give both back before a reset, which fails while they are held.
    device->GetRenderTarget(0, &keptTarget_);
    device->GetDepthStencilSurface(&keptDepth_);
    for (CharacterTarget& t : targets_) {
        // A depth surface must be at least as large as the target it is used with, so each
        // character target gets one of its own size.
        device->CreateDepthStencilSurface(kTargetSide, kTargetSide, plat::D3DFMT_D24S8,
                                          plat::D3DMULTISAMPLE_NONE, 0, plat::TRUE, &t.depth,
                                          nullptr);
        // A snapshot still in the table is reused with its picture, which is how a character that
        // is fading out survives a device reset.
        if (t.snapshot == nullptr || !InTable(t.snapshot)) {
            t.snapshot =
                g_TextureControl.CreateTexture(device, kTargetSide, kTargetSide, kRenderTexName);
        }
        // A render target cannot be locked directly; its pixels are first read into this copy in
        // system memory.
        t.system =
            g_TextureControl.CreateSystemTexture(device, kTargetSide, kTargetSide, kRenderTexName);
        if (t.system != nullptr) {
            t.system->GetSurfaceLevel(0, &t.systemSurface);
        }
        t.render = g_TextureControl.CreateRenderTargetTexture(device, kTargetSide, kTargetSide);
        if (t.render != nullptr) {
            t.render->GetSurfaceLevel(0, &t.renderSurface);
        }
    }
}

// Lets go of what cannot live through a device reset. The snapshots are left alone, as layers may
// still be showing them.
void RQSysDrawEffect::ReleaseRenderTargets() {
    ReleaseRef(keptTarget_);
    ReleaseRef(keptDepth_);
    for (CharacterTarget& t : targets_) {
        ReleaseRef(t.depth);
        ReleaseRef(t.systemSurface);
        ReleaseRef(t.renderSurface);
        // Keeps the old address, for comparison only, so RebindCharacterTarget can recognise a
        // layer that showed this target.
        t.released = t.render;
        if (t.render != nullptr) {
            g_TextureControl.ReleaseTextureForced(t.render);
            t.render = nullptr;
        }
        if (t.system != nullptr) {
            g_TextureControl.ReleaseTextureForced(t.system);
            t.system = nullptr;
        }
    }
}

// To be called once the targets exist again after a reset. A layer with a still picture of its own
// keeps its texture.
void RQSysDrawEffect::RebindCharacterTarget(int position) {
    const int slot = AnimatedSlot(position);
    if (slot < 0) {
        return;
    }
    LayerRecord* r = g_2DLayerControl.GetLayer(scene::CharacterLayer(slot));
    if (r == nullptr || r->inUse == 0) {
        return;
    }
    // A layer without a player that showed the old target would keep a released texture.
    const bool showedTarget = r->texture != nullptr && r->texture == targets_[slot].released;
    if (r->emotePlayer != nullptr || showedTarget) {
        r->texture = targets_[slot].render;
    }
}

// Gives -1 both for position 5, silently, and for a position outside 0-5, with a line, so callers
// need only test for a negative slot.
int RQSysDrawEffect::AnimatedSlot(int position) const {
    const int slot = GetSlot(position);
    if (slot < 0) {
        scene::Refuse("character position", position, "0-5");
        return -1;
    }
    return slot < kTargetSlots ? slot : -1;
}

// The position is not checked here: callers pass 0-4 only. True means the target was cleared, and
// drawn if there is a player. The character's surfaces then stay bound on the device, so whoever
// needs the earlier ones must put them back.
bool RQSysDrawEffect::RenderSlot(int position, bool withWaitPose) {
    const int slot = GetSlot(position);
    const int32_t layer = scene::CharacterLayer(slot);
    LayerRecord* r = g_2DLayerControl.GetLayer(layer);
    CharacterTarget& t = targets_[slot];
    plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
    if (r == nullptr || r->inUse == 0 || device == nullptr || t.renderSurface == nullptr ||
        t.depth == nullptr) {
        return false;
    }
    // Without a player there is work only if the layer shows this very target, which then has to
    // be emptied of its last frame.
    if (r->emotePlayer == nullptr && (r->texture == nullptr || r->texture != t.render)) {
        return false;
    }
    device->SetRenderTarget(0, t.renderSurface);
    device->SetDepthStencilSurface(t.depth);
    // Clear acts on whatever is bound, so it follows the two calls above. Transparent black lets
    // the scene show around the character and gives CopyToSnapshot rows of plain zeros to skip.
    device->Clear(0, nullptr, plat::D3DCLEAR_TARGET | plat::D3DCLEAR_ZBUFFER, 0x00000000, 1.0f, 0);
    if (r->emotePlayer == nullptr) {
        return true;
    }
    if (withWaitPose) {
        SaveRecord& rec = *g_SysSave.GetCurrentRecord();
        // At least 2, so that half below is at least 1 and can serve as a divisor.
        const int32_t interval = std::max(rec.waitPoseDelay[position], 2);
        const uint32_t now = plat::timeGetTime();
        uint32_t& next = nextWaitPose_[slot];
        // The signed difference stays right when the millisecond clock wraps: with next at
        // 0xFFFFFFFB and now at 5 it is 10, so the pose is due.
        if (next == 0 || static_cast<int32_t>(now - next) > 0) {
            g_2DLayerControl.ApplyRandomWaitPose(layer, WaitPoseSet(rec, position), interval);
            const auto half = static_cast<uint32_t>(interval / 2);
            // With an interval of 1000 the next pose comes 500 to 999 ms from now, before the
            // movement just started has run its 1000 ms. The character thus keeps moving without a
            // pause.
            next = now + half + static_cast<uint32_t>(plat::rand()) % half;
        }
    }
    r->emotePlayer->Draw();
    return true;
}

void RQSysDrawEffect::RenderCharacters() {
    for (int position = 0; position < kTargetSlots; ++position) {
        RenderSlot(position, true);
    }
}

// Draws the character once more and copies the result into the slot's snapshot. The surfaces bound
// before are put back, so it can be called in the middle of other drawing.
void RQSysDrawEffect::CaptureCharacter(int position) {
    const int slot = AnimatedSlot(position);
    plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
    if (slot < 0 || device == nullptr || targets_[slot].renderSurface == nullptr) {
        return;
    }
    // The target may still hold an older frame, or another character's: draw it now.
    plat::IDirect3DSurface9* target = nullptr;
    plat::IDirect3DSurface9* depth = nullptr;
    device->GetRenderTarget(0, &target);
    device->GetDepthStencilSurface(&depth);
    // This fails when a scene is already open. The drawing then goes into that scene, and ending
    // it is left to whoever began it.
    const bool opened = plat::SUCCEEDED(device->BeginScene());
    // No wait pose here: a capture must neither start a new movement nor shift the timer.
    RenderSlot(position, false);
    if (opened) {
        device->EndScene();
    }
    // Bound again before the references are dropped, so the surfaces cannot vanish in between.
    device->SetRenderTarget(0, target);
    device->SetDepthStencilSurface(depth);
    ReleaseRef(target);
    ReleaseRef(depth);
    CopyToSnapshot(slot);
}

// Goes from the render target to system memory and from there into the snapshot. Each failure
// returns before the snapshot is written, so the previous picture stays.
void RQSysDrawEffect::CopyToSnapshot(int slot) {
    CharacterTarget& t = targets_[slot];
    plat::IDirect3DDevice9* device = g_GraSystem.GetDevice();
    if (t.systemSurface == nullptr || t.system == nullptr || t.snapshot == nullptr) {
        return;
    }
    if (plat::FAILED(device->GetRenderTargetData(t.renderSurface, t.systemSurface))) {
        plat::OutputDebugStringA(
            "character: the render target could not be read; the "
            "captured picture keeps its previous contents\n");
        return;
    }
    plat::D3DLOCKED_RECT source;
    if (plat::FAILED(t.system->LockRect(0, &source, nullptr, plat::D3DLOCK_READONLY))) {
        plat::MessageBoxA(nullptr, kSourceLockFailed, "SYSTEM", plat::MB_OK);
        return;
    }
    plat::D3DLOCKED_RECT dest;
    if (plat::FAILED(t.snapshot->LockRect(0, &dest, nullptr, plat::D3DLOCK_NOSYSLOCK))) {
        // The source is already locked at this point and has to be released on this way out too,
        // or the next capture could not lock it.
        t.system->UnlockRect(0);
        plat::MessageBoxA(nullptr, kDestLockFailed, "SYSTEM", plat::MB_OK);
        return;
    }
    plat::D3DSURFACE_DESC sourceDesc;
    plat::D3DSURFACE_DESC destDesc;
    t.systemSurface->GetDesc(&sourceDesc);
    t.snapshot->GetLevelDesc(0, &destDesc);
    // The smaller of both sizes, so that neither picture is read or written past its edge.
    const uint32_t w = std::min(sourceDesc.Width, destDesc.Width);
    const uint32_t h = std::min(sourceDesc.Height, destDesc.Height);
    {
        // The inner scope makes the destructor clear the last empty rows before the unlock below,
        // after which the pointer is no longer valid.
        ChangedPixelCopy copy;
        for (uint32_t y = 0; y < h; ++y) {
            copy.Row(static_cast<uint8_t*>(dest.pBits) + size_t{y} * destDesc.Width * 4,
                     static_cast<const uint8_t*>(source.pBits) + size_t{y} * source.Pitch,
                     size_t{w} * 4);
        }
    }
    t.snapshot->UnlockRect(0);
    t.system->UnlockRect(0);
}
