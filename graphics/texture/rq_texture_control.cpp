// The slot table: loads, creations, releases and the full-table reports.
#include "graphics/texture/rq_texture_control.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/file/g_file_log.h"
#include "base/file/g_file_mem.h"
#include "base/file/g_secret.h"
#include "base/file/scrambled_header.h"
#include "graphics/device/rq_gra_system.h"
#include "graphics/texture/color_filter.h"
#include "platform/core/debug_out.h"
#include "platform/d3d/d3dx9.h"
#include "platform/fs/path.h"
#include "platform/text/cp932.h"
#include "platform/win/win_user.h"
#include "system/main/rq_sys_main.h"

// Hands out Direct3D textures from a fixed table, so that a second request for the same picture
// and filter gets the texture already made and one more reference. A load or creation first sees
// that freeIndex_ points at a slot without a texture, then makes the texture, and only then files
// it through Store, which fills that slot and looks for the next free one. A release finds the
// slot by texture pointer and blanks it when the count runs out.
RQTextureControl g_TextureControl;

namespace {

// 画像ファイル「
constexpr const char* kMissingHead = "\x89\xe6\x91\x9c\x83\x74\x83\x40\x83\x43\x83\x8b\x81\x75";
// 」は存在しません。\r\n\r\n正常にインストールされていない可能性などがあるので、連絡をおねがいします。
constexpr const char* kMissingTail =
    "\x81\x76\x82\xcd\x91\xb6\x8d\xdd\x82\xb5\x82\xdc\x82\xb9\x82\xf1\x81\x42\x0d\x0a\x0d\x0a"
    "\x90\xb3\x8f\xed\x82\xc9\x83\x43\x83\x93\x83\x58\x83\x67\x81\x5b\x83\x8b\x82\xb3\x82\xea"
    "\x82\xc4\x82\xa2\x82\xc8\x82\xa2\x89\xc2\x94\x5c\x90\xab\x82\xc8\x82\xc7\x82\xaa\x82\xa0"
    "\x82\xe9\x82\xcc\x82\xc5\x81\x41\x98\x41\x97\x8d\x82\xf0\x82\xa8\x82\xcb\x82\xaa\x82\xa2"
    "\x82\xb5\x82\xdc\x82\xb7\x81\x42";
// すべてに空きはない
constexpr const char* kNoFreeSlot =
    "\x82\xb7\x82\xd7\x82\xc4\x82\xc9\x8b\xf3\x82\xab\x82\xcd\x82\xc8\x82\xa2";
constexpr const char* kSystemCaption = "SYSTEM";

// A null filter or a kind that changes no pixels counts as kind 0, which is also what Store leaves
// in the slot for them, so such requests share one unfiltered texture.
bool SameFilter(const TextureSlot& slot, const ColorFilterParams* filter) {
    int32_t kind = IsColorFilter(filter) ? filter->kind : 0;
    if (slot.filterKind != kind) {
        return false;
    }
    if (kind != FILTER_COLOR_SCALE) {
        return true;
    }
    // Exact comparison works because Store copies the gains unchanged; a red gain of 2.0 against
    // 2.5 means a separate texture.
    return slot.filterGains[0] == filter->red && slot.filterGains[1] == filter->green &&
           slot.filterGains[2] == filter->blue;
}

// The window title, the caption of the texture table's warnings.
std::string WindowTitle() {
    char title[256] = {};
    plat::GetWindowTextA(g_GraSystem.GetPresentParameters()->hDeviceWindow, title,
                         static_cast<int>(sizeof(title)));
    return title;
}

// The limit is written with a plain 20 for the scrambled header, and this stops the build if the
// two part. The rows take 16385 * 4096 = 67112960 bytes; 1048576 spare and the 20 make 68161556.
static_assert(kMaxPictureFileBytes - (1 + kMaxTextureSide * 4) * kMaxTextureSide - (1u << 20) ==
              ScrambledHeader::kSize);

// Whether the file is there and not empty, reading one byte of it.
bool IsFilePresent(const std::string& path) {
    GFileMem file;
    return file.LoadFromFileUpTo(path.c_str(), 1, GFileMem::Oversize::ReadPrefix) == FILE_OK &&
           file.GetBufferSize() > 0;
}

}  // namespace

RQTextureControl::~RQTextureControl() {
    ReleaseAll();
}

// Counts textures, not references. A slot with only its reserved word set is not counted, though
// FirstFreeSlot does not offer it either.
int RQTextureControl::UsedSlotCount() const {
    int used = 0;
    for (const TextureSlot& slot : slots_) {
        used += slot.texture != nullptr ? 1 : 0;
    }
    return used;
}

int32_t RQTextureControl::FirstFreeSlot() const {
    for (int i = 0; i < kTextureSlotCount; ++i) {
        if (slots_[i].texture == nullptr && slots_[i].reserved == 0) {
            return i;
        }
    }
    return -1;
}

// Moves freeIndex_ to the lowest free slot. When there is none it puts up a message and leaves the
// index alone, so the caller must not store anything.
bool RQTextureControl::FindFreeSlot() {
    const int32_t free = FirstFreeSlot();
    if (free >= 0) {
        freeIndex_ = free;
        return true;
    }
    plat::MessageBoxA(nullptr, kNoFreeSlot, kSystemCaption, plat::MB_OK);
    return false;
}

// Writes the index and then one line for each live slot, such as "7:FONT_TEX", before the message
// box goes up, so the list is already written while the box waits.
void RQTextureControl::DumpFullTable() {
    GFileLog log;
    log.SetPath("LOC_OVER_LIST.txt");
    std::string line = "Index:";
    line += std::to_string(freeIndex_);
    log.AppendLine(line.c_str(), 1);
    for (int i = 0; i < kTextureSlotCount; ++i) {
        if (slots_[i].texture != nullptr) {
            line = std::to_string(i) + ":" + slots_[i].name;
            log.AppendLine(line.c_str(), 1);
        }
    }
    plat::MessageBoxA(nullptr, "LOC_OVER", kSystemCaption, plat::MB_OK);
}

// Takes over the caller's reference to the texture as the slot's count of 1. The slot at
// freeIndex_ must hold no texture, since it is overwritten without a release.
void RQTextureControl::Store(plat::IDirect3DTexture9* texture, const char* name,
                             const ColorFilterParams* filter) {
    TextureSlot& slot = slots_[freeIndex_];
    slot = TextureSlot{};
    slot.texture = texture;
    slot.name = name != nullptr ? name : "";
    slot.refCount = 1;
    if (IsColorFilter(filter)) {
        slot.filterKind = filter->kind;
        if (filter->kind == FILTER_COLOR_SCALE) {
            slot.filterGains = {filter->red, filter->green, filter->blue};
        }
    }
    // Taking the last free slot shows the full-table message here, although this texture is
    // stored. The index then stays on the slot just filled, which is why the loading and creating
    // methods test that slot first.
    FindFreeSlot();
}

// Returns a texture not yet in the table, or null. Only a ".gax" that cannot be loaded or is empty
// leads on to the ".png"; one that is too large or does not decode ends the load. The device must
// not be null, which LoadTexture checks.
plat::IDirect3DTexture9* RQTextureControl::LoadPicture(plat::IDirect3DDevice9* device,
                                                       const std::string& base) {
    plat::IDirect3DTexture9* texture = nullptr;
    GFileMem scrambled;
    const std::string gax = base + ".gax";
    const FileResult loaded = scrambled.LoadFromFileUpTo(gax.c_str(), kMaxPictureFileBytes);
    if (loaded == FILE_TOO_LARGE) {
        std::string line = "picture: " + gax + " is larger than a picture can be (" +
                           std::to_string(kMaxPictureFileBytes) +
                           " bytes at most); make it again with scramble_tool gax\n";
        std::replace(line.begin(), line.end(), '\\', '/');
        plat::OutputDebugStringA(line.c_str());
        return nullptr;
    }
    if (loaded == FILE_OK && scrambled.GetBufferSize() > 0) {
        // A ".gax" that is there but does not decode is a damaged install, not a missing one:
        // the ".png" beside it is not a substitute.
        GFileMem plain;
        GSecretFile secret;
        if (secret.Unscramble(&scrambled, &plain) != FILE_OK || plain.GetBufferSize() == 0) {
            return nullptr;
        }
        if (plat::FAILED(plat::D3DXCreateTextureFromFileInMemory(
                device, plain.GetBuffer(), plain.GetBufferSize(), &texture))) {
            return nullptr;
        }
        return texture;
    }
    plat::D3DCAPS9 caps;
    device->GetDeviceCaps(&caps);
    // Our loader keeps a picture's own size for both choices.
    const plat::UINT size = (caps.TextureCaps & plat::D3DPTEXTURECAPS_POW2) != 0
                                ? plat::D3DX_DEFAULT_NONPOW2
                                : plat::D3DX_DEFAULT;
    std::string png = base + ".png";
    if (plat::FAILED(plat::D3DXCreateTextureFromFileExA(
            device, png.c_str(), size, size, 1, 0, plat::D3DFMT_UNKNOWN, plat::D3DPOOL_MANAGED,
            plat::D3DX_DEFAULT, plat::D3DX_DEFAULT, 0, nullptr, nullptr, &texture))) {
        return nullptr;
    }
    return texture;
}

// The table is searched first, so a hit needs neither the device nor a file. With showMissing the
// warning covers every failure to get a picture, a null device, a refused name and a damaged file
// included, but not an empty name or a full table.
plat::IDirect3DTexture9* RQTextureControl::LoadTexture(plat::IDirect3DDevice9* device,
                                                       const char* name, bool showMissing,
                                                       const ColorFilterParams* filter) {
    if (name == nullptr || name[0] == '\0') {
        return nullptr;
    }
    for (TextureSlot& slot : slots_) {
        // The comparison ignores case, so "Face" and "face" share a slot. Named textures from the
        // creating methods are in the same table and match here too.
        if (slot.texture != nullptr && !slot.name.empty() &&
            plat::lstrcmpiA(slot.name.c_str(), name) == 0 && SameFilter(slot, filter)) {
            ++slot.refCount;
            return slot.texture;
        }
    }
    // Never replace a live slot: with the table full the load fails.
    if (slots_[freeIndex_].texture != nullptr && !FindFreeSlot()) {
        return nullptr;
    }
    plat::IDirect3DTexture9* texture = nullptr;
    if (device != nullptr && plat::IsSafeRelativeName(name)) {
        texture = LoadPicture(device, std::string(g_SysMain.GetExeDir()) + "cg\\" + name);
    }
    if (texture == nullptr) {
        if (showMissing) {
            std::string text = std::string(kMissingHead) + name + kMissingTail;
            plat::MessageBoxA(nullptr, text.c_str(), WindowTitle().c_str(), plat::MB_ICONWARNING);
        }
        return nullptr;
    }
    Store(texture, name, filter);
    // Runs only on the first load, as a hit above returns pixels already filtered. A second pass
    // would spoil them: a negative of 0xC8 is 0x37, and its negative is 0xC8 again.
    ApplyColorFilter(texture, filter);
    return texture;
}

bool RQTextureControl::ImageExists(const char* name) {
    if (name == nullptr || name[0] == '\0' || !plat::IsSafeRelativeName(name)) {
        return false;
    }
    std::string base = std::string(g_SysMain.GetExeDir()) + "cg\\" + name;
    // A name with ".psb" anywhere in it already carries its extension and is tested as it stands;
    // other names get the two picture extensions.
    if (std::string_view(name).find(".psb") != std::string_view::npos) {
        return IsFilePresent(base);
    }
    return IsFilePresent(base + ".png") || IsFilePresent(base + ".gax");
}

// Makes a new texture even if the name is already in the table. Unlike the other creating methods
// it searches with FirstFreeSlot, so a full table gives the written list in place of
// FindFreeSlot's message.
plat::IDirect3DTexture9* RQTextureControl::CreateTexture(plat::IDirect3DDevice9* device,
                                                         uint32_t width, uint32_t height,
                                                         const char* name) {
    if (slots_[freeIndex_].texture != nullptr) {
        // A release leaves the free index where it was, so after the table has been full the
        // index can point at a live slot while others are free again: only a full table is
        // reported.
        const int32_t free = FirstFreeSlot();
        if (free < 0) {
            DumpFullTable();
            return nullptr;
        }
        freeIndex_ = free;
    }
    plat::IDirect3DTexture9* texture = nullptr;
    if (device == nullptr ||
        plat::FAILED(device->CreateTexture(width, height, 1, 0, plat::D3DFMT_A8R8G8B8,
                                           plat::D3DPOOL_MANAGED, &texture, nullptr))) {
        return nullptr;
    }
    Store(texture, name != nullptr ? name : kFontTexName, nullptr);
    return texture;
}

// Direct3D allows render targets only in the default pool, whose textures must be released before
// the device can be reset. The shared name is what makes Release spare them unless forced.
plat::IDirect3DTexture9* RQTextureControl::CreateRenderTargetTexture(plat::IDirect3DDevice9* device,
                                                                     uint32_t width,
                                                                     uint32_t height) {
    if (slots_[freeIndex_].texture != nullptr && !FindFreeSlot()) {
        return nullptr;
    }
    plat::IDirect3DTexture9* texture = nullptr;
    if (device == nullptr ||
        plat::FAILED(device->CreateTexture(width, height, 1, plat::D3DUSAGE_RENDERTARGET,
                                           plat::D3DFMT_A8R8G8B8, plat::D3DPOOL_DEFAULT, &texture,
                                           nullptr))) {
        return nullptr;
    }
    Store(texture, kRenderTexName, nullptr);
    return texture;
}

// A null name is stored as an empty one, so LoadTexture can never match it, whereas CreateTexture
// turns null into "FONT_TEX". System-memory textures can be locked but not drawn from directly.
plat::IDirect3DTexture9* RQTextureControl::CreateSystemTexture(plat::IDirect3DDevice9* device,
                                                               uint32_t width, uint32_t height,
                                                               const char* name) {
    if (slots_[freeIndex_].texture != nullptr && !FindFreeSlot()) {
        return nullptr;
    }
    plat::IDirect3DTexture9* texture = nullptr;
    if (device == nullptr || plat::FAILED(plat::D3DXCreateTexture(
                                 device, width, height, plat::D3DX_DEFAULT, 0,
                                 plat::D3DFMT_A8R8G8B8, plat::D3DPOOL_SYSTEMMEM, &texture))) {
        return nullptr;
    }
    Store(texture, name, nullptr);
    return texture;
}

// A null argument would match the first empty slot, so the caller must rule it out, as Release
// does.
int RQTextureControl::FindSlot(plat::IDirect3DTexture9* texture) const {
    for (int i = 0; i < kTextureSlotCount; ++i) {
        if (slots_[i].texture == texture) {
            return i;
        }
    }
    return -1;
}

// A texture that is not in the table is ignored, not released. Being forced only skips the name
// test: it still drops a single reference.
void RQTextureControl::Release(plat::IDirect3DTexture9* texture, bool forced) {
    if (texture == nullptr) {
        return;
    }
    int index = FindSlot(texture);
    if (index < 0) {
        return;
    }
    TextureSlot& slot = slots_[index];
    if (!forced && plat::lstrcmpiA(slot.name.c_str(), kRenderTexName) == 0) {
        return;
    }
    // LoadTexture raises only this count, not the texture's own, so the table owes Direct3D a
    // single Release. A picture loaded three times goes 3, 2, 1 and is freed by the third call.
    if (--slot.refCount <= 0) {
        slot.texture->Release();
        slot = TextureSlot{};
    }
}

void RQTextureControl::ReleaseTexture(plat::IDirect3DTexture9* texture) {
    Release(texture, false);
}

void RQTextureControl::ReleaseTextureForced(plat::IDirect3DTexture9* texture) {
    Release(texture, true);
}

// Ignores the counts and frees render targets too, so pointers handed out earlier must not be used
// afterwards. Blank slots make a second call, such as the destructor's, harmless.
void RQTextureControl::ReleaseAll() {
    for (TextureSlot& slot : slots_) {
        if (slot.texture != nullptr) {
            slot.texture->Release();
        }
        slot = TextureSlot{};
    }
    freeIndex_ = 0;
}

// Changes the pixels themselves and keeps no mark of it, so each call filters again. LoadTexture's
// slot is what remembers the filter.
void RQTextureControl::ApplyColorFilter(plat::IDirect3DTexture9* texture,
                                        const ColorFilterParams* filter) {
    if (texture == nullptr || !IsColorFilter(filter)) {
        return;
    }
    const plat::DWORD levels = texture->GetLevelCount();
    for (plat::DWORD level = 0; level < levels; ++level) {
        plat::D3DSURFACE_DESC desc;
        plat::D3DLOCKED_RECT locked;
        if (plat::FAILED(texture->GetLevelDesc(level, &desc)) ||
            plat::FAILED(texture->LockRect(level, &locked, nullptr, plat::D3DLOCK_NOSYSLOCK))) {
            continue;  // a texture that cannot be locked stays unfiltered
        }
        // The rows are stepped by the locked pitch, which may be larger than the width times four.
        FilterTexturePixels(static_cast<uint8_t*>(locked.pBits), locked.Pitch, desc.Width,
                            desc.Height, *filter);
        texture->UnlockRect(level);
    }
}
